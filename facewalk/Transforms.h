#pragma once
// Transforms of the walk, column-major as SketchUp keeps them (translation in elements 12 to 14,
// lengths in inches): A x B applies B first.
#include "platform/sketchup/SUApi.h"

#include <array>

namespace facewalk {

using FloatMatrix = std::array<float, 16>;

inline constexpr FloatMatrix float_identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
inline constexpr SUTransformation identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
inline constexpr SUTransformation all_zero = {};
// Inches to the renderer's centimetres.
inline constexpr double centimetres_per_inch = 2.54;

// The node matrix in the renderer's axes: SketchUp's first two axes exchanged, the translation
// in centimetres.
FloatMatrix ToNodeMatrix(const FloatMatrix& w);
// A x B, each element summed in double precision and rounded to float.
FloatMatrix MultiplyTransform(const FloatMatrix& a, const SUTransformation& b);
SUTransformation MultiplyTransformD(const SUTransformation& a, const SUTransformation& b);
// The cofactor matrix of the upper-left 3 x 3 part of `m` applied to `n`, scaled to unit
// length ((0, 0, 0) when it has none). Unlike the inverse transpose, it keeps the determinant's
// sign, so a mirroring transform turns normals to the other side.
SUVector3D TransformNormal(const SUTransformation& m, const SUVector3D& n);

} // namespace facewalk

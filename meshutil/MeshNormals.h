#pragma once
// Vertex and corner normals of polygon meshes (points, counts of corners per face, indices of the
// corners, faces one after another). Only the first three corners of a face decide its normal;
// faces of fewer than 3 corners have none but still advance the corner position. Indices must lie
// below the point count and the counts must add up to the index count; nothing is checked.
#include <cstdint>
#include <span>

#include "meshutil/RawVector.h"
#include "meshutil/VectorTypes.h"
#include "meshutil/kernels/NormalKernels.h"

namespace mu {

// One normal per vertex into `out`: the normalized sum of the unnormalized normals of the faces
// that use the vertex, once per corner. flip exchanges the second and third corner of every face.
// A vertex that no face of 3 or more corners uses comes out (NaN, NaN, NaN). Always true.
bool generateNormalsPoly(RawVector<float3>& out, std::span<const float3> points,
                         std::span<const int32_t> counts, std::span<const int32_t> indices, bool flip);

// One normal per corner into `out`: the normalized unweighted sum of the unit normals of the faces
// around the corner's vertex that meet the corner's own face at less than `smooth_angle` degrees
// (within a margin of 0.001 in cosine). Corners of faces of fewer than 3 corners come out NaN.
void generateNormalsWithSmoothAngle(RawVector<float3>& out, std::span<const float3> points,
                                    std::span<const int32_t> counts, std::span<const int32_t> indices,
                                    float smooth_angle, bool flip);

} // namespace mu

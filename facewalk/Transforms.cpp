#include "facewalk/Transforms.h"

#include <cmath>

namespace facewalk {

FloatMatrix ToNodeMatrix(const FloatMatrix& w)
{
    const float cm = float(centimetres_per_inch);
    return {w[5], w[4], w[6],  w[7],  w[1],       w[0],       w[2],       w[3],
            w[9], w[8], w[10], w[11], w[13] * cm, w[12] * cm, w[14] * cm, w[15]};
}

FloatMatrix MultiplyTransform(const FloatMatrix& a, const SUTransformation& b)
{
    FloatMatrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += double(a[k * 4 + r]) * b.values[c * 4 + k];
            out[c * 4 + r] = float(sum);
        }
    return out;
}

SUTransformation MultiplyTransformD(const SUTransformation& a, const SUTransformation& b)
{
    SUTransformation out = all_zero;
    SUTransformationMultiply(&a, &b, &out);
    return out;
}

SUVector3D TransformNormal(const SUTransformation& m, const SUVector3D& n)
{
    // Element (row i, column j) of the 3 x 3 part; the cyclic form of a 3 x 3 cofactor carries its
    // sign (-1)^(i+j).
    auto at = [&](int i, int j) { return m.values[(j % 3) * 4 + i % 3]; };
    auto cofactor = [&](int i, int j) {
        return at(i + 1, j + 1) * at(i + 2, j + 2) - at(i + 1, j + 2) * at(i + 2, j + 1);
    };
    const double in[3] = {n.x, n.y, n.z};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = cofactor(i, 0) * in[0] + cofactor(i, 1) * in[1] + cofactor(i, 2) * in[2];
    const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length == 0)
        return {0, 0, 0};
    return {out[0] / length, out[1] / length, out[2] / length};
}

} // namespace facewalk

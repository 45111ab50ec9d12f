// Transformations in the C API's layout: column-major 4 x 4, translation at values 12..14.
#include "platform/sketchup/Model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace su {

SUTransformation identity()
{
    SUTransformation t{};
    t.values[0] = t.values[5] = t.values[10] = t.values[15] = 1.0;
    return t;
}

SUTransformation translation(double x, double y, double z)
{
    SUTransformation t = identity();
    t.values[12] = x;
    t.values[13] = y;
    t.values[14] = z;
    return t;
}

// Builds the matrix by Rodrigues' formula, a right-handed turn about a line through the origin.
// The axis may have any length but zero, since it is normalised first. With axis (0, 0, 2) and a
// quarter turn, c is 0 and s is 1, so values[1] becomes 1 and values[4] becomes -1: x turns into
// y, and y into -x.
SUTransformation rotation(SUVector3D axis, double radians)
{
    double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length == 0)
        throw std::invalid_argument("su::rotation: zero axis");
    double x = axis.x / length, y = axis.y / length, z = axis.z / length;
    double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    SUTransformation t = identity();
    // Column-major: column j holds the image of axis j.
    t.values[0] = c + x * x * k;
    t.values[1] = y * x * k + z * s;
    t.values[2] = z * x * k - y * s;
    t.values[4] = x * y * k - z * s;
    t.values[5] = c + y * y * k;
    t.values[6] = z * y * k + x * s;
    t.values[8] = x * z * k + y * s;
    t.values[9] = y * z * k - x * s;
    t.values[10] = c + z * z * k;
    return t;
}

SUTransformation scaling(double sx, double sy, double sz)
{
    SUTransformation t = identity();
    t.values[0] = sx;
    t.values[5] = sy;
    t.values[10] = sz;
    return t;
}

// b acts first: multiply(translation(5, 0, 0), scaling(2, 2, 2)) takes (1, 0, 0) to (7, 0, 0),
// while the swapped arguments take it to (12, 0, 0).
SUTransformation multiply(const SUTransformation& a, const SUTransformation& b)
{
    // Column-major storage: element (row r, column c) is values[c * 4 + r]; a after b is a * b.
    SUTransformation out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.values[k * 4 + r] * b.values[c * 4 + k];
            out.values[c * 4 + r] = sum;
        }
    return out;
}

std::optional<SUTransformation> inverse(const SUTransformation& t)
{
    // Gauss-Jordan with partial pivoting on [M | I]; the storage order does not matter for
    // inversion, since (M^T)^-1 = (M^-1)^T.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = t.values[r * 4 + c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    // The largest entry sets what counts as a zero pivot, so the test follows the matrix's own
    // magnitude. scaling(1e-15, 1, 1) has scale 1 and is refused as singular.
    double scale = 0;
    for (double v : t.values)
        scale = std::max(scale, std::abs(v));
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        // The negated comparison refuses a NaN pivot too, and the zero matrix fails because 0 > 0
        // is false.
        if (!(std::abs(a[pivot][col]) > 1e-14 * scale))
            return std::nullopt;
        std::swap(a[pivot], a[col]);
        // p, like f below, has to be a copy: the loop that uses it overwrites the element it came
        // from.
        double p = a[col][col];
        for (double& v : a[col])
            v /= p;
        for (int r = 0; r < 4; ++r)
            if (r != col && a[r][col] != 0) {
                double f = a[r][col];
                for (int c = 0; c < 8; ++c)
                    a[r][c] -= f * a[col][c];
            }
    }
    SUTransformation out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.values[r * 4 + c] = a[r][c + 4];
    return out;
}

// The division by w serves matrices that keep a scale in values[15]: with 2 there and the rest
// identity, (4, 0, 0) becomes (2, 0, 0). When w is 0 the coordinates come back undivided.
SUPoint3D transformPoint(const SUTransformation& t, SUPoint3D p)
{
    const double* m = t.values;
    double x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    double y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    double z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (w != 1.0 && w != 0.0)
        return {x / w, y / w, z / w};
    return {x, y, z};
}

} // namespace su

/*
 * Computes normals for polygon meshes by summing face normals over shared vertices, either one per
 * vertex or one per corner with an angle limit. Both variants walk the faces with a running corner
 * position and normalize the sums at the end. The per-vertex sum takes raw cross products, so a
 * face with a larger leading triangle weighs more, while the per-corner sum takes unit normals and
 * weighs faces equally.
 */
#include "meshutil/MeshNormals.h"

#include <cmath>

#include "meshutil/ConnectionData.h"
#include "meshutil/kernels/Kernels.h"

namespace mu {

namespace {

// Unnormalized normal of the face whose first corner is at `o`, from its first three corners.
inline float3 faceNormal(const float3* points, const int32_t* indices, int32_t o, bool flip)
{
    float3 p0 = points[indices[o]];
    float3 p1 = points[indices[o + (flip ? 2 : 1)]];
    float3 p2 = points[indices[o + (flip ? 1 : 2)]];
    float3 e1 = p1 - p0, e2 = p2 - p0;
    // The length of this cross product is twice the area of the triangle p0, p1, p2. Corners
    // (0,0,0), (1,0,0), (0,1,0) give (0,0,1), and with flip (0,0,-1).
    return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

} // namespace

bool generateNormalsPoly(RawVector<float3>& out, std::span<const float3> points,
                         std::span<const int32_t> counts, std::span<const int32_t> indices, bool flip)
{
    out.resizeDiscard(points.size());
    // The face loop adds into these elements, so they must start at zero.
    out.zeroclear();
    float3* sums = out.data();
    int32_t position = 0;
    const int32_t* idx = indices.data();
    for (int32_t count : counts) {
        if (count >= 3) {
            float3 n = faceNormal(points.data(), idx, position, flip);
            for (int32_t k = 0; k < count; ++k) {
                float3& s = sums[idx[position + k]];
                s.x += n.x;
                s.y += n.y;
                s.z += n.z;
            }
        }
        position += count;
    }
    normalize(sums, int(out.size()));
    return true;
}

void generateNormalsWithSmoothAngle(RawVector<float3>& out, std::span<const float3> points,
                                    std::span<const int32_t> counts, std::span<const int32_t> indices,
                                    float smooth_angle, bool flip)
{
    ConnectionData connection;
    connection.build(indices, counts, points, false);

    RawVector<float3> faceNormals(counts.size());
    faceNormals.zeroclear();
    float3* fn = faceNormals.data();
    int32_t position = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        if (counts[f] >= 3)
            fn[f] = faceNormal(points.data(), indices.data(), position, flip);
        position += counts[f];
    }
    // Unit length makes the dot products below cosines that can be held against the threshold.
    normalize(fn, int(faceNormals.size()));

    out.resizeDiscard(indices.size());
    out.zeroclear();
    float3* dst = out.data();
    // The margin lets a face's own normal (self-product 1) and neighbours within about 2.56
    // degrees in even at an angle of 0.
    const float threshold = cosf(smooth_angle * 0.017453292f) - 0.001f;
    position = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        int32_t count = counts[f];
        if (count >= 3) {
            float3 nf = fn[f];
            for (int32_t k = 0; k < count; ++k) {
                int32_t v = indices[position + k];
                int32_t first = connection.incidence_offsets[v];
                int32_t last = first + connection.incidence_counts[v];
                float3 sum{0, 0, 0};
                for (int32_t slot = first; slot < last; ++slot) {
                    float3 ng = fn[connection.incidence_faces[slot]];
                    // Neighbours are tested against the corner's own face, not the growing sum, so
                    // the order of the faces doesn't decide which are included. Faces of fewer
                    // than 3 corners hold NaN here and fail the comparison, so they add nothing.
                    if ((nf.x * ng.x + nf.y * ng.y) + nf.z * ng.z > threshold)
                        sum = sum + ng;
                }
                dst[position + k] = sum;
            }
        }
        position += count;
    }
    normalize(dst, int(out.size()));
}

} // namespace mu

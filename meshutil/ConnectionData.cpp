#include "meshutil/ConnectionData.h"

#include "platform/os/Parallel.h"

namespace mu {

namespace {

// Two passes over the corners with a prefix sum in between; `vertexOf` maps a stored index to the
// vertex whose list the incidence goes into.
template <class VertexOf>
void buildIncidences(ConnectionData& c, std::span<const int32_t> indices, std::span<const int32_t> counts,
                     size_t vertex_count, VertexOf vertex_of)
{
    c.incidence_offsets.resizeDiscard(vertex_count);
    c.incidence_counts.resizeDiscard(vertex_count);
    c.incidence_faces.resizeDiscard(indices.size());
    c.incidence_corners.resizeDiscard(indices.size());
    c.incidence_counts.zeroclear();

    int32_t position = 0;
    for (int32_t count : counts) {
        for (int32_t k = 0; k < count; ++k)
            ++c.incidence_counts[vertex_of(indices[position + k])];
        position += count;
    }
    int32_t sum = 0;
    for (size_t v = 0; v < vertex_count; ++v) {
        c.incidence_offsets[v] = sum;
        sum += c.incidence_counts[v];
    }
    c.incidence_counts.zeroclear();

    position = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        int32_t count = counts[f];
        for (int32_t k = 0; k < count; ++k) {
            int32_t v = vertex_of(indices[position + k]);
            int32_t slot = c.incidence_offsets[v] + c.incidence_counts[v]++;
            c.incidence_faces[slot] = int32_t(f);
            c.incidence_corners[slot] = position + k;
        }
        position += count;
    }
}

} // namespace

void ConnectionData::build(std::span<const int32_t> indices, std::span<const int32_t> counts,
                           std::span<const float3> points, bool weld)
{
    if (weld) {
        buildWeldMap(points);
        buildWelded(indices, counts, points);
    } else {
        buildFromIndices(indices, counts, points);
    }
}

void ConnectionData::buildFromIndices(std::span<const int32_t> indices, std::span<const int32_t> counts,
                                      std::span<const float3> points)
{
    buildIncidences(*this, indices, counts, points.size(), [](int32_t i) { return i; });
}

void ConnectionData::buildWelded(std::span<const int32_t> indices, std::span<const int32_t> counts,
                                 std::span<const float3> points)
{
    const int32_t* target = weld_target.data();
    buildIncidences(*this, indices, counts, points.size(), [target](int32_t i) { return target[i]; });
}

void ConnectionData::buildWeldMap(std::span<const float3> points)
{
    size_t n = points.size();
    weld_target.resizeDiscard(n);
    weld_counts.resizeDiscard(n);
    weld_offsets.resizeDiscard(n);
    weld_members.resizeDiscard(n);
    if (n == 1) {
        weld_target[0] = 0;
    } else if (n > 1) {
        // Quadratic in the vertex count, so spread over the pool; each iteration writes only its
        // own element.
        int32_t* target = weld_target.data();
        const float3* p = points.data();
        os::parallelFor(size_t(0), n, [target, p](size_t v) {
            size_t u = 0;
            while (u < v && !(p[u].x == p[v].x && p[u].y == p[v].y && p[u].z == p[v].z))
                ++u;
            target[v] = int32_t(u);
        });
    }

    weld_counts.zeroclear();
    for (size_t v = 0; v < n; ++v)
        ++weld_counts[weld_target[v]];
    int32_t sum = 0;
    for (size_t v = 0; v < n; ++v) {
        weld_offsets[v] = sum;
        sum += weld_counts[v];
    }
    weld_counts.zeroclear();
    for (size_t v = 0; v < n; ++v) {
        int32_t t = weld_target[v];
        weld_members[weld_offsets[t] + weld_counts[t]++] = int32_t(v);
    }
}

} // namespace mu

#pragma once
// Vertex-to-face connection of a polygon mesh given as points, counts (corners per face) and
// indices (vertex of each corner, faces one after another).
#include <cstdint>
#include <span>

#include "meshutil/RawVector.h"
#include "meshutil/VectorTypes.h"

namespace mu {

// For every vertex, the faces and corner positions that use it (an incidence per corner, so a
// face that uses a vertex twice lists it twice), optionally after welding vertices of equal
// position. Indices must lie below the point count and the counts must add up to the index
// count; nothing is checked.
struct ConnectionData {
    PlainRawVector<int32_t> incidence_counts;  // per vertex: corners that reference it
    PlainRawVector<int32_t> incidence_offsets; // per vertex: its first slot in the two lists
    PlainRawVector<int32_t> incidence_faces;   // per slot: face, vertices in order
    PlainRawVector<int32_t> incidence_corners; // per slot: corner position
    PlainRawVector<int32_t> weld_target;       // per vertex: smallest vertex of equal position
    PlainRawVector<int32_t> weld_counts;       // per target: vertices welded onto it
    PlainRawVector<int32_t> weld_offsets;      // exclusive prefix sums of weld_counts
    PlainRawVector<int32_t> weld_members;      // vertices grouped by target, ascending

    // With weld false buildFromIndices; with weld true buildWeldMap and then buildWelded.
    void build(std::span<const int32_t> indices, std::span<const int32_t> counts,
               std::span<const float3> points, bool weld);
    // The incidence lists of the vertices as indexed; `points` gives only the vertex count.
    void buildFromIndices(std::span<const int32_t> indices, std::span<const int32_t> counts,
                          std::span<const float3> points);
    // The four weld arrays; positions are compared exactly, in parallel.
    void buildWeldMap(std::span<const float3> points);
    // The incidence lists with every index replaced by its weld target (buildWeldMap first).
    void buildWelded(std::span<const int32_t> indices, std::span<const int32_t> counts,
                     std::span<const float3> points);
};

} // namespace mu

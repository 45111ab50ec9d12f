/*
 * Turns a polygon mesh into vertex and index arrays in which corners share a vertex only when
 * their attributes agree, cut into splits. splitAndReindex comes first and fills new_points,
 * new_indices, new_counts and splits; triangulate then fills the topology lists from them, and
 * buildSubmeshes copies those lists into result_indices and records the ranges. The later steps
 * read the data in the order the earlier ones wrote it, split by split, so the orders must stay in
 * step.
 */
#include "meshutil/MeshRefiner.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace mu {

MeshRefiner::MeshRefiner() = default;

MeshRefiner::~MeshRefiner()
{
    // The attribute objects own nothing; their storage goes as a whole.
    for (IAttribute* attribute : attributes)
        attribute->~IAttribute();
}

// The address follows from attributes.size(), so the same slot comes back until an object is added
// to attributes. The block is allocated once at full capacity rather than grown, which keeps
// pointers to earlier attributes valid.
void* MeshRefiner::attributeSlot()
{
    if (!m_attribute_storage)
        m_attribute_storage = std::make_unique<AttributeSlot[]>(kMaxAttributes);
    if (attributes.size() >= size_t(kMaxAttributes))
        throw std::length_error("MeshRefiner: too many attributes");
    return &m_attribute_storage[attributes.size()];
}

bool MeshRefiner::isKept(int32_t count) const
{
    return (count >= 3 && emit_triangles) || (count == 2 && emit_lines) || (count == 1 && emit_points);
}

void MeshRefiner::buildConnection()
{
    if (points.size() != connection.incidence_counts.size())
        connection.buildFromIndices(indices, counts, points);
}

void MeshRefiner::splitAndReindex()
{
    buildConnection();

    const size_t indexCount = indices.size();
    new_points.reserve(indexCount);
    new_indices.reserve(indexCount);
    for (IAttribute* attribute : attributes)
        attribute->prepare(int32_t(points.size()), int32_t(indexCount));
    // Slots are addressed by corner number, hence one per index; -1 means that no vertex has been
    // emitted for it in the current split.
    old_to_new.resizeDiscard(indexCount);
    for (int32_t& slot : old_to_new)
        slot = -1;
    new_counts.reserve(counts.size());

    Split current{};
    // Ends the current split at what has been emitted so far and starts the next one there. The
    // slots are cleared because a face must not reuse a vertex of an earlier split: submesh
    // indices are stored relative to their own split's first vertex.
    auto closeSplit = [&] {
        current.vertex_count = int32_t(new_points.size()) - current.vertex_offset;
        current.index_count = int32_t(new_indices.size()) - current.index_offset;
        splits.push_back(current);
        Split next{};
        next.vertex_offset = current.vertex_offset + current.vertex_count;
        next.index_offset = current.index_offset + current.index_count;
        next.face_offset = current.face_offset + current.face_count;
        current = next;
        for (int32_t& slot : old_to_new)
            slot = -1;
    };

    const int32_t* incidenceCorners = connection.incidence_corners.data();
    const int32_t* incidenceOffsets = connection.incidence_offsets.data();
    int32_t position = 0;
    for (int32_t c : counts) {
        if (c <= 0)
            continue; // not kept, and moves the corner position by nothing
        const int32_t o = position;
        position += c;
        if (!isKept(c))
            continue;
        // The face is counted as if all its corners needed new vertices, since sharing is not
        // known yet. With a limit of 6 and 4 vertices present, a triangle gives 4 + 3 = 7 and
        // opens a new split even if it could reuse two of them. A limit of 0 or less turns
        // splitting off.
        if (split_limit > 0 && int64_t(new_points.size()) - current.vertex_offset + c > int64_t(split_limit))
            closeSplit();
        for (int32_t k = 0; k < c; ++k) {
            int32_t v = indices[o + k];
            // The first corner listed for v stands for the vertex, so all corners of v meet in one
            // slot. The slot remembers only the vertex emitted last: with attribute values A, B, A
            // on three corners, the third is compared with B's vertex and emits again.
            int32_t& slot = old_to_new[incidenceCorners[incidenceOffsets[v]]];
            int32_t vertex = slot;
            if (vertex != -1) {
                for (IAttribute* attribute : attributes) {
                    if (!attribute->compare(vertex, o + k)) {
                        vertex = -1;
                        break;
                    }
                }
            }
            if (vertex == -1) {
                vertex = int32_t(new_points.size());
                slot = vertex;
                new_points.push_back(points[v]);
                new_to_old.push_back(v);
                // Emitting once per new point keeps the attribute data in step with new_points,
                // whose numbering compare is given.
                for (IAttribute* attribute : attributes)
                    attribute->emit(o + k);
            }
            new_indices.push_back(vertex);
        }
        new_counts.push_back(c);
        ++current.face_count;
        if (c >= 3)
            current.triangle_index_count += 3 * (c - 2);
        else if (c == 2)
            current.line_index_count += 2;
        else
            current.point_count += 1;
    }
    // Runs even when no face was kept, so splits has at least one entry afterwards.
    closeSplit();
}

// Cuts each polygon into a fan around its first corner: a quad 0 1 2 3 gives 0 1 2 and 0 2 3, or
// with flip 0 2 1 and 0 3 2. The lists are sized from the split totals and filled from new_counts,
// so both must come from the same splitAndReindex pass.
void MeshRefiner::triangulate(bool flip)
{
    size_t triangles = 0, lines = 0, pointCount = 0;
    for (const Split& split : splits) {
        triangles += size_t(split.triangle_index_count);
        lines += size_t(split.line_index_count);
        pointCount += size_t(split.point_count);
    }
    triangle_indices.resizeDiscard(triangles);
    line_indices.resizeDiscard(lines);
    point_indices.resizeDiscard(pointCount);

    int32_t* t = triangle_indices.data();
    int32_t* l = line_indices.data();
    int32_t* p = point_indices.data();
    const int32_t* w = new_indices.data();
    for (int32_t c : new_counts) {
        if (c >= 3) {
            for (int32_t j = 0; j + 2 < c; ++j) {
                *t++ = w[0];
                *t++ = w[flip ? j + 2 : j + 1];
                *t++ = w[flip ? j + 1 : j + 2];
            }
        } else if (c == 2) {
            *l++ = w[0];
            *l++ = w[1];
        } else {
            *p++ = w[0];
        }
        w += c;
    }
}

namespace {

struct Cursors {
    const int32_t* triangles;
    const int32_t* lines;
    const int32_t* points;
    int32_t* out;
    int32_t written = 0;
};

// Copies `count` indices from `from`, each made relative to the split's first vertex.
void copyRelative(int32_t* to, const int32_t*& from, int32_t count, int32_t base)
{
    for (int32_t i = 0; i < count; ++i)
        to[i] = from[i] - base;
    from += count;
}

} // namespace

// Groups each split's triangles by material, then appends its lines and points with material 0. A
// first pass counts indices per group, which fixes the offsets before the second pass copies.
// Triangles with ids 7, 3, 7 form group 7 at offset 0 with 6 indices and group 3 at offset 6 with
// 3; the third triangle lands at 3. material_ids is read by position among the kept faces.
void MeshRefiner::buildSubmeshes(std::span<const int32_t> material_ids, bool packed)
{
    if (material_ids.empty()) {
        buildDefaultSubmeshes();
        return;
    }
    submeshes.clear();
    result_indices.resizeDiscard(triangle_indices.size() + line_indices.size() + point_indices.size());
    Cursors cur{triangle_indices.data(), line_indices.data(), point_indices.data(), result_indices.data()};

    struct Group {
        int32_t material_id;
        int32_t index_count;
        int32_t index_offset;
        int32_t written;
    };
    std::vector<Group> groups;
    std::vector<int32_t> faceGroup;
    std::unordered_map<int32_t, size_t> groupOfKey;

    int32_t F = 0;
    for (size_t s = 0; s < splits.size(); ++s) {
        Split& split = splits[s];
        const int32_t e = split.vertex_offset;
        const int32_t* faceCounts = new_counts.data() + split.face_offset;
        if (split.triangle_index_count > 0) {
            groups.clear();
            groupOfKey.clear();
            faceGroup.assign(size_t(split.face_count), -1);
            for (int32_t i = 0; i < split.face_count; ++i) {
                int32_t c = faceCounts[i];
                if (c < 3)
                    continue;
                // A short id list reads as id 0 rather than past its end.
                size_t at = size_t(F + i);
                int32_t id = at < material_ids.size() ? material_ids[at] : 0;
                if (id < 0)
                    id = 0;
                // Packed ids hold the group key above the low 16 bits and the material within
                // them: 131077 = 2 * 65536 + 5 gives key 2 and material 5.
                int32_t key = packed ? (id >> 16) : id;
                auto [it, added] = groupOfKey.try_emplace(key, groups.size());
                if (added)
                    groups.push_back({0, 0, 0, 0});
                Group& group = groups[it->second];
                group.index_count += 3 * (c - 2);
                group.material_id = packed ? (id & 0xFFFF) : id;
                faceGroup[size_t(i)] = int32_t(it->second);
            }
            int32_t offset = cur.written;
            for (Group& group : groups) {
                group.index_offset = offset;
                offset += group.index_count;
            }
            for (int32_t i = 0; i < split.face_count; ++i) {
                int32_t c = faceCounts[i];
                if (c < 3)
                    continue;
                Group& group = groups[size_t(faceGroup[size_t(i)])];
                int32_t n = 3 * (c - 2);
                copyRelative(cur.out + group.index_offset + group.written, cur.triangles, n, e);
                group.written += n;
            }
            for (const Group& group : groups) {
                if (group.index_count <= 0)
                    continue;
                submeshes.push_back({2, 0, 0, group.index_count, group.index_offset, group.material_id});
                ++split.submesh_count;
            }
            cur.written = offset;
        }
        if (split.line_index_count > 0) {
            copyRelative(cur.out + cur.written, cur.lines, split.line_index_count, e);
            submeshes.push_back({1, 0, 0, split.line_index_count, cur.written, 0});
            cur.written += split.line_index_count;
            ++split.submesh_count;
        }
        if (split.point_count > 0) {
            copyRelative(cur.out + cur.written, cur.points, split.point_count, e);
            submeshes.push_back({0, 0, 0, split.point_count, cur.written, 0});
            cur.written += split.point_count;
            ++split.submesh_count;
        }
        F += split.face_count;
    }
    linkSubmeshes();
}

// Without material ids a split gets at most one submesh per topology, in the order triangles,
// lines, points, all with material 0.
void MeshRefiner::buildDefaultSubmeshes()
{
    submeshes.clear();
    result_indices.resizeDiscard(triangle_indices.size() + line_indices.size() + point_indices.size());
    Cursors cur{triangle_indices.data(), line_indices.data(), point_indices.data(), result_indices.data()};
    for (Split& split : splits) {
        const int32_t e = split.vertex_offset;
        struct {
            int32_t topology;
            int32_t count;
            const int32_t*& from;
        } lists[] = {{2, split.triangle_index_count, cur.triangles},
                     {1, split.line_index_count, cur.lines},
                     {0, split.point_count, cur.points}};
        for (auto& list : lists) {
            if (list.count <= 0)
                continue;
            copyRelative(cur.out + cur.written, list.from, list.count, e);
            submeshes.push_back({list.topology, 0, 0, list.count, cur.written, 0});
            cur.written += list.count;
            ++split.submesh_count;
        }
    }
    linkSubmeshes();
}

// submeshes was filled split by split, so a running sum finds each split's range: counts 2 and 1
// give offsets 0 and 2.
void MeshRefiner::linkSubmeshes()
{
    int32_t sum = 0;
    for (size_t s = 0; s < splits.size(); ++s) {
        Split& split = splits[s];
        split.submesh_offset = sum;
        for (int32_t i = 0; i < split.submesh_count; ++i) {
            Submesh& submesh = submeshes[size_t(sum + i)];
            submesh.split_index = int32_t(s);
            submesh.submesh_index = i;
        }
        sum += split.submesh_count;
    }
}

} // namespace mu

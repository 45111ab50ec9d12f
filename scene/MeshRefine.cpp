// Mesh refinement: the steps that rebuild a mesh for the renderer, in the order refine runs them.
#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <vector>

#include "meshutil/Log.h"
#include "meshutil/Math.h"
#include "meshutil/MeshNormals.h"
#include "meshutil/MeshRefiner.h"
#include "meshutil/kernels/Kernels.h"
#include "meshutil/kernels/NormalKernels.h"
#include "scene/Mesh.h"

namespace ms {

namespace {

// Turns an edited mesh into renderer data in place, driven by refine at the end. It first checks
// that indices, faces, weights and frames fit together, because the later steps index arrays
// without testing. Steps that add vertices or faces extend each attribute alongside, judging from
// its size whether it is per vertex or per corner. The mesh then either keeps its vertices and
// loses attributes that do not match, or goes through the refiner, whose maps from new vertices to
// old ones carry the remaining arrays over. Sizes from before a step decide how arrays are read,
// so they are saved before anything grows.
constexpr uint32_t kPackedMaterialIds = MeshFlags::packed_material_ids;

bool hasFlag(const RefineSettings& s, uint32_t flag) { return (s.flags & flag) != 0; }

// Corners per face, copied so that the mesh's own counts may grow meanwhile. A mesh without counts
// is a triangle list: its faces are taken three indices at a time (trailing indices belong to no
// face).
class FaceCounts {
public:
    explicit FaceCounts(const Mesh& mesh)
    {
        // Seven indices without counts make two faces of 3, and the seventh index is in neither.
        if (mesh.counts.empty())
            m_counts.assign(mesh.indices.size() / 3, 3);
        else
            m_counts.assign(mesh.counts.begin(), mesh.counts.end());
    }
    // The span points into this object, so the FaceCounts must outlive whoever holds it; reindex
    // keeps one alive beside the refiner.
    std::span<const int32_t> span() const { return m_counts; }
    size_t faceCount() const { return m_counts.size(); }

    // fn(first corner position, corner count) for every face in order.
    template <class Fn>
    void forEach(Fn&& fn) const
    {
        // The running position is 64 bits wide so that adding up corner counts does not overflow
        // an int32_t.
        int64_t position = 0;
        for (int32_t c : m_counts) {
            fn(size_t(position), c);
            position += c;
        }
    }

private:
    std::vector<int32_t> m_counts;
};

template <class T>
std::span<const T> spanOf(const mu::RawVector<T>& v)
{
    return std::span<const T>(v.cdata(), v.size());
}

// Replaces `a` by a[source[j]] for each j (an empty list empties it).
template <class T>
void gather(mu::RawVector<T>& a, const int32_t* source, size_t n)
{
    // Written to a new array because source may repeat or reorder elements: {10, 20, 30} through
    // {2, 0, 2} gives {30, 10, 30}. It also leaves the storage of a viewed array untouched. The
    // source positions are not checked and must lie inside a.
    mu::RawVector<T> out(n);
    T* dst = out.data();
    const T* src = a.cdata();
    for (size_t j = 0; j < n; ++j)
        dst[j] = src[source[j]];
    a.swap(out);
}

template <class T>
void gather(mu::RawVector<T>& a, const mu::PlainRawVector<int32_t>& source)
{
    gather(a, source.data(), source.size());
}

// A per-vertex array becomes per corner over the first `corner_count` indices.
template <class T>
bool expandToPerIndex(mu::RawVector<T>& a, size_t point_count, const mu::RawVector<int32_t>& indices,
                      size_t corner_count)
{
    // An array that is already per corner, or empty, is left alone unless its size happens to
    // equal the point count.
    if (a.size() != point_count)
        return false;
    gather(a, indices.cdata(), corner_count);
    return true;
}

// Appends, for each face of 3 or more corners, its corner values in reverse corner order; only
// for an array of one value per corner of the first `corner_count` corners.
template <class T>
size_t appendReversedFaces(mu::RawVector<T>& a, size_t corner_count, const FaceCounts& faces,
                           bool only_polygons)
{
    if (a.size() != corner_count)
        return 0;
    // The first pass only measures, so the array is resized once and the data pointer stays valid
    // while the second pass writes.
    size_t added = 0;
    faces.forEach([&](size_t, int32_t c) {
        if (c >= 3 || !only_polygons)
            added += size_t(std::max(c, 0));
    });
    a.resize(corner_count + added);
    T* data = a.data();
    size_t out = corner_count;
    faces.forEach([&](size_t o, int32_t c) {
        if (c < 3 && only_polygons)
            return;
        // A triangle with values a, b, c gets c, b, a appended. The order must match the way
        // mirror and makeDoubleSided append their indices, or values would land on the wrong
        // corners.
        for (int32_t k = c - 1; k >= 0; --k)
            data[out++] = data[o + size_t(k)];
    });
    return added;
}

float dot3(const mu::float3& a, const mu::float3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// Moves each point by twice its signed distance to the plane; n must have unit length. With n =
// (1, 0, 0) and d = 1, x = 3 lies 2 in front and lands on 3 - 4 = -1.
void mirrorPoints(mu::float3* p, size_t count, const mu::float3& n, float d)
{
    for (size_t i = 0; i < count; ++i)
        p[i] = p[i] - n * (2.0f * (dot3(p[i], n) - d));
}

// Directions have no position, so the plane's distance plays no part: only the component along n
// changes sign.
void mirrorVectors(mu::float3* v, size_t count, const mu::float3& n)
{
    for (size_t i = 0; i < count; ++i)
        v[i] = v[i] - n * (2.0f * dot3(v[i], n));
}

void mirrorTangents(mu::float4* v, size_t count, const mu::float3& n)
{
    for (size_t i = 0; i < count; ++i) {
        mu::float3 t{v[i].x, v[i].y, v[i].z};
        t = t - n * (2.0f * dot3(t, n));
        v[i] = {t.x, t.y, t.z, v[i].w};
    }
}

void normalizeWeights(Weights1* w, size_t count)
{
    float s = 0;
    for (size_t i = 0; i < count; ++i)
        s += w[i].weight;
    // A zero or NaN sum leaves the weights as they are, where dividing would spread infinities or
    // NaN. Weights {1, 1, 2} become {0.25, 0.25, 0.5}.
    if (s != 0 && !std::isnan(s)) {
        float r = 1.0f / s;
        for (size_t i = 0; i < count; ++i)
            w[i].weight *= r;
    }
}

// Mirroring of one attribute array: per vertex the copies take their originals' values, per
// corner every face's values are appended in reverse. Returns the first appended element, or
// the size when nothing was appended.
template <class T>
size_t mirrorAttribute(mu::RawVector<T>& a, size_t v0, size_t i0, const std::vector<int32_t>& copy_of,
                       const FaceCounts& faces)
{
    if (a.size() == v0) {
        // With every vertex on the plane there are no copies, and v0 is also the array's size, so
        // the caller finds nothing to mirror.
        if (copy_of.empty())
            return v0;
        a.resize(v0 + copy_of.size());
        T* data = a.data();
        // Reads only the first v0 elements, the originals, while writing behind them.
        for (size_t j = 0; j < copy_of.size(); ++j)
            data[v0 + j] = data[copy_of[j]];
        return v0;
    }
    if (a.size() == i0) {
        // Passes false so that faces of one or two corners are included, as they are in the
        // indices that mirror appends.
        appendReversedFaces(a, i0, faces, false);
        return i0;
    }
    // Callers mirror size minus this value elements, which is zero for an array that was not
    // extended.
    return a.size();
}

void warnInvalidAttribute(const char* name)
{
    mu::logWarning("Mesh::refine(): invalid attribute (%s)\n", name);
}

// Drops a per-vertex attribute whose size is not the vertex count; `name` names it in the warning.
template <class T>
void checkPerVertex(mu::RawVector<T>& a, size_t v0, const char* name)
{
    if (!a.empty() && a.size() != v0) {
        warnInvalidAttribute(name);
        a.resize(0);
    }
}

// True when every part that refinement reads at vertex, corner or face positions fits the mesh.
bool isRefinable(const Mesh& m)
{
    // Normals, tangents, colors, velocities and uv channels are not tested here: one of a wrong
    // size does not make refine reject the mesh.
    const size_t v0 = m.points.size();
    const size_t i0 = m.indices.size();
    // Later steps use indices as array positions without a test of their own, so one bad index
    // rejects the mesh.
    for (int32_t i : m.indices)
        if (i < 0 || size_t(i) >= v0)
            return false;
    size_t faces;
    if (!m.counts.empty()) {
        // Summed in 64 bits, and negative counts are refused first, so neither overflow nor
        // cancelling terms can make a bad list match.
        int64_t sum = 0;
        for (int32_t c : m.counts) {
            if (c < 0)
                return false;
            sum += c;
        }
        if (uint64_t(sum) != i0)
            return false;
        faces = m.counts.size();
    } else {
        // Refined meshes keep their line and point indices after the triangles.
        bool keepVertices = hasFlag(m.refine_settings, RefineFlags::keep_vertices);
        // Eight indices without counts are refused here, but pass with keep_vertices as two
        // triangles and two trailing indices.
        if (!keepVertices && i0 % 3 != 0)
            return false;
        faces = i0 / 3;
    }
    if (!m.material_ids.empty() && m.material_ids.size() != faces)
        return false;
    // A missing bone or one without weights passes; the steps that read weights compare the size
    // again.
    for (const BoneDataPtr& bone : m.bones)
        if (bone && !bone->weights.empty() && bone->weights.size() != v0)
            return false;
    for (const BlendShapeDataPtr& shape : m.blendshapes) {
        if (!shape)
            continue;
        for (const BlendShapeFrameDataPtr& frame : shape->frames) {
            if (!frame)
                continue;
            for (size_t size : {frame->points.size(), frame->normals.size(), frame->tangents.size()})
                if (size != 0 && size != v0)
                    return false;
        }
    }
    return true;
}

// Tangents of the triangles of each split over that split's vertices: after re-indexing the
// indices of a split count from the split's first vertex.
void generateTangentsPerSplit(Mesh& m, const mu::MeshRefiner& refiner)
{
    if (!hasFlag(m.refine_settings, RefineFlags::gen_tangents))
        return;
    // Runs after reindex has replaced the arrays, so normals and uvs must by now have one value
    // per new vertex.
    const size_t v = m.points.size();
    if (m.normals.size() != v || m.m_uv[0].size() != v)
        return;
    m.tangents.resizeDiscard(v);
    mu::float4* dst = m.tangents.data();
    for (const mu::MeshRefiner::Split& split : refiner.splits) {
        if (split.vertex_count <= 0)
            continue;
        // The triangle submeshes of a split are consecutive in the index list.
        int32_t first = -1, count = 0;
        // Submeshes of other topologies are left out, and the index counts of the triangle ones
        // add up to a single range starting at first.
        for (int32_t s = 0; s < split.submesh_count; ++s) {
            const auto& sub = refiner.submeshes[size_t(split.submesh_offset + s)];
            if (sub.topology != 2)
                continue;
            if (first < 0)
                first = sub.index_offset;
            count += sub.index_count;
        }
        const int32_t* idx = first < 0 ? nullptr : m.indices.cdata() + first;
        // The vertex pointers are moved to the split's first vertex to suit its local indices:
        // with a vertex_offset of 1000, index 0 means vertex 1000.
        const size_t o = size_t(split.vertex_offset);
        mu::generateTangentsTriangles(dst + o, m.points.cdata() + o, m.m_uv[0].cdata() + o,
                                      m.normals.cdata() + o, idx, count / 3, split.vertex_count);
    }
}

void reindex(Mesh& m)
{
    RefineSettings& settings = m.refine_settings;
    // The old sizes are kept for the whole function. Once points and indices are replaced, they
    // are the only way to tell whether a remaining array was per vertex or per corner.
    const size_t v0 = m.points.size();
    const size_t i0 = m.indices.size();
    const FaceCounts faces(m);

    mu::MeshRefiner refiner;
    // Without the split flag the limit is set beyond any vertex count an int can express.
    refiner.split_limit = hasFlag(settings, RefineFlags::split) ? settings.split_limit : INT_MAX;
    // The refiner reads the mesh's arrays through spans, so they must not change before its
    // results have been built.
    refiner.counts = faces.span();
    refiner.indices = spanOf(m.indices);
    refiner.points = spanOf(m.points);
    refiner.buildConnection();

    mu::PlainRawVector<mu::float3> normalOut;
    mu::PlainRawVector<mu::float2> uvOut[Mesh::kUVChannels];
    mu::PlainRawVector<mu::float4> colorOut;
    // A remap gives, for each new vertex, the corner whose value it takes. One is filled for each
    // attribute registered below.
    mu::PlainRawVector<int32_t> normalRemap, uvRemap[Mesh::kUVChannels], colorRemap;
    const bool normalsPerCorner = m.normals.size() == i0;
    bool uvPerCorner[Mesh::kUVChannels];
    const bool colorsPerCorner = m.colors.size() == i0;
    if (normalsPerCorner)
        refiner.addExpandedAttribute(spanOf(m.normals), normalOut, normalRemap);
    for (int ch = 0; ch < Mesh::kUVChannels; ++ch) {
        uvPerCorner[ch] = m.m_uv[ch].size() == i0;
        if (uvPerCorner[ch])
            refiner.addExpandedAttribute(spanOf(m.m_uv[ch]), uvOut[ch], uvRemap[ch]);
    }
    if (colorsPerCorner)
        refiner.addExpandedAttribute(spanOf(m.colors), colorOut, colorRemap);

    refiner.splitAndReindex();
    refiner.triangulate(hasFlag(settings, RefineFlags::flip_faces));
    // The refiner numbers only the faces it keeps; faces without corners get no id there, so
    // the ids of the later faces stay with their faces.
    std::vector<int32_t> keptIds;
    std::span<const int32_t> materialIds = spanOf(m.material_ids);
    const std::span<const int32_t> faceSpan = faces.span();
    // With counts {3, 0, 3} and ids {7, 8, 9} the refiner sees two faces, and the kept ids are {7,
    // 9}. Passing the full list would give the second triangle id 8.
    if (!materialIds.empty() && std::find(faceSpan.begin(), faceSpan.end(), 0) != faceSpan.end()) {
        for (size_t f = 0; f < faceSpan.size(); ++f)
            if (faceSpan[f] > 0)
                keptIds.push_back(materialIds[f]);
        // keptIds is declared outside this block because the span refers to its storage until
        // buildSubmeshes has run.
        materialIds = keptIds;
    }
    refiner.buildSubmeshes(materialIds, (m.mesh_data_flags & kPackedMaterialIds) != 0);

    // From here on the mesh holds the new vertices, while the arrays not yet gathered still follow
    // the old ones.
    m.points.assign(refiner.new_points.data(), refiner.new_points.size());
    m.counts.assign(refiner.new_counts.data(), refiner.new_counts.size());
    m.indices.assign(refiner.result_indices.data(), refiner.result_indices.size());

    m.submeshes.resize(refiner.submeshes.size());
    SubmeshData* sub = m.submeshes.data();
    for (size_t s = 0; s < refiner.submeshes.size(); ++s) {
        const auto& from = refiner.submeshes[s];
        sub[s] = {from.index_count, from.index_offset, from.topology, from.material_id};
    }

    // Gives the input vertex of each new vertex. A vertex that was divided appears several times,
    // so per-vertex values are repeated for its parts.
    const mu::PlainRawVector<int32_t>& newToOld = refiner.new_to_old;
    // Every registered attribute records the same corner for each output vertex.
    const mu::PlainRawVector<int32_t>* cornerOf = normalsPerCorner  ? &normalRemap
                                                  : colorsPerCorner ? &colorRemap
                                                                    : nullptr;
    // Uv channels are searched only when neither normals nor colors are per corner. If none
    // qualifies, cornerOf stays null and per-corner tangents cannot be carried over.
    for (int ch = 0; !cornerOf && ch < Mesh::kUVChannels; ++ch)
        if (uvPerCorner[ch])
            cornerOf = &uvRemap[ch];

    // Per-corner arrays through their corners, per-vertex arrays through their input vertices;
    // an array of any other size cannot follow the new vertices and is dropped.
    auto gatherAttribute = [&](auto& array, bool per_corner, const mu::PlainRawVector<int32_t>& remap,
                               const char* name) {
        if (array.empty())
            return;
        if (per_corner) {
            gather(array, remap);
        } else if (array.size() == v0) {
            gather(array, newToOld);
        } else {
            warnInvalidAttribute(name);
            array.resize(0);
        }
    };
    gatherAttribute(m.normals, normalsPerCorner, normalRemap, "normals");
    for (int ch = 0; ch < Mesh::kUVChannels; ++ch)
        gatherAttribute(m.m_uv[ch], uvPerCorner[ch], uvRemap[ch], "m_uv[i]");
    gatherAttribute(m.colors, colorsPerCorner, colorRemap, "colors");

    // Tangents follow the vertices like the other attributes (regeneration may replace them).
    if (!m.tangents.empty()) {
        // Tangents are not registered with the refiner, so they cause no vertices of their own and
        // borrow the corners of another attribute.
        if (m.tangents.size() == i0 && cornerOf)
            gather(m.tangents, *cornerOf);
        else if (m.tangents.size() == v0)
            gather(m.tangents, newToOld);
        else {
            warnInvalidAttribute("tangents");
            m.tangents.resize(0);
        }
    }
    // Has to follow the gathering of points, normals and uvs, which it reads by new vertex.
    generateTangentsPerSplit(m, refiner);

    if (m.velocities.size() == v0)
        gather(m.velocities, newToOld);
    if (m.skin_weights4.size() == v0)
        gather(m.skin_weights4, newToOld);

    // Counts and offsets follow the new vertices even when no vertex has a weight, so that
    // they never keep the old vertex count.
    if ((!m.skin_weights.empty() || !m.skin_counts.empty()) && m.skin_counts.size() == v0 &&
        m.skin_offsets.size() == v0) {
        // The assignment makes a view, and detach turns it into a real copy. Without that, writing
        // the new offsets would overwrite the old ones still needed to find each vertex's weights.
        mu::RawVector<int32_t> oldOffsets = m.skin_offsets;
        oldOffsets.detach();
        gather(m.skin_counts, newToOld);
        const size_t n = newToOld.size();
        m.skin_offsets.resizeDiscard(n);
        int32_t* offsets = m.skin_offsets.data();
        const uint8_t* counts = m.skin_counts.cdata();
        int64_t total = 0;
        bool consistent = true;
        // Offsets are the running sum of the counts. Old counts {2, 1} with newToOld {1, 0, 1}
        // give counts {1, 2, 1}, offsets {0, 1, 3} and a total of 4.
        for (size_t j = 0; j < n; ++j) {
            offsets[j] = int32_t(total);
            total += counts[j];
            // The old range is checked before anything is copied, so a bad offset clears the skin
            // records below instead of reading outside skin_weights.
            int64_t from = oldOffsets[size_t(newToOld[j])];
            if (from < 0 || from + counts[j] > int64_t(m.skin_weights.size()))
                consistent = false;
        }
        if (consistent) {
            mu::RawVector<Weights1> weights{};
            weights.resizeDiscard(size_t(total));
            Weights1* out = weights.data();
            for (size_t j = 0; j < n; ++j) {
                // Copies a vertex's weights as one block, so they keep their order; vertices
                // divided from one original each get their own copy.
                const Weights1* from = m.skin_weights.cdata() + oldOffsets[size_t(newToOld[j])];
                std::copy(from, from + counts[j], out + offsets[j]);
            }
            m.skin_weights.swap(weights);
            m.skin_weight_total = int32_t(total);
        } else {
            m.skin_counts.resize(0);
            m.skin_offsets.resize(0);
            m.skin_weights.resize(0);
            m.skin_weight_total = 0;
        }
    }

    // Bone weights are per vertex too.
    for (const BoneDataPtr& bone : m.bones)
        if (bone && bone->weights.size() == v0)
            gather(bone->weights, newToOld);

    for (const BlendShapeDataPtr& shape : m.blendshapes) {
        if (!shape)
            continue;
        // Puts the frames in ascending weight. Frames of equal weight may come out in either
        // order.
        std::sort(shape->frames.begin(), shape->frames.end(),
                  [](const BlendShapeFrameDataPtr& a, const BlendShapeFrameDataPtr& b) {
                      return a->weight < b->weight;
                  });
        for (const BlendShapeFrameDataPtr& frame : shape->frames) {
            if (frame->points.size() == v0)
                gather(frame->points, newToOld);
            if (frame->normals.size() == v0)
                gather(frame->normals, newToOld);
            if (frame->tangents.size() == v0)
                gather(frame->tangents, newToOld);
        }
    }

    // The faces are triangles now and the submeshes carry the material ids, so both lists would
    // describe faces that no longer exist.
    m.counts.resize(0);
    m.material_ids.resize(0);
}

} // namespace

void Mesh::mirror(const mu::float3& n, float d)
{
    const size_t v0 = points.size();
    const size_t i0 = indices.size();
    // Copies the corner counts before the mesh's own list is doubled below, so that the loops
    // visit the original faces only.
    const FaceCounts faces(*this);

    std::vector<int32_t> map(v0), copyOf;
    for (size_t j = 0; j < v0; ++j) {
        // Vertices within 1e-4 of the plane are shared by both halves, which closes the seam. For
        // n = (1, 0, 0), d = 0 and x values 0, 0, 1, 1, map becomes {0, 1, 4, 5} and copyOf {2,
        // 3}.
        if (std::fabs(dot3(points[j], n) - d) >= 1e-4f) {
            map[j] = int32_t(v0 + copyOf.size());
            copyOf.push_back(int32_t(j));
        } else {
            map[j] = int32_t(j);
        }
    }

    const bool inSpace = hasFlag(refine_settings, RefineFlags::mirror_in_space);
    // The points go into the mirror space, are reflected there, and all of them, originals and
    // copies, come back through the inverse.
    if (inSpace && v0)
        mu::mulPoints(refine_settings.mirror_space, points.data(), points.data(), int(v0));
    points.resize(v0 + copyOf.size());
    mu::float3* p = points.data();
    for (size_t j = 0; j < copyOf.size(); ++j)
        p[v0 + j] = p[copyOf[j]];
    mirrorPoints(p + v0, copyOf.size(), n, d);
    if (inSpace && !points.empty()) {
        mu::float4x4 back = mu::invert(refine_settings.mirror_space);
        mu::mulPoints(back, points.data(), points.data(), int(points.size()));
    }

    if (!counts.empty()) {
        const size_t f0 = counts.size();
        counts.resize(2 * f0);
        // Taken after the resize, which may have moved the array.
        int32_t* c = counts.data();
        std::copy(c, c + f0, c + f0);
    }
    {
        size_t added = 0;
        faces.forEach([&](size_t, int32_t c) { added += size_t(std::max(c, 0)); });
        indices.resize(i0 + added);
        int32_t* idx = indices.data();
        size_t out = i0;
        // Reflection turns a face's winding round, and listing the corners backwards restores it.
        // With the map above, face 0, 1, 3, 2 gains the counterpart 4, 5, 1, 0.
        faces.forEach([&](size_t o, int32_t c) {
            for (int32_t k = c - 1; k >= 0; --k)
                idx[out++] = map[size_t(idx[o + size_t(k)])];
        });
    }

    // from marks where the copies begin, so the originals keep their direction and only appended
    // values are reflected.
    size_t from = mirrorAttribute(normals, v0, i0, copyOf, faces);
    mirrorVectors(normals.data() + from, normals.size() - from, n);
    from = mirrorAttribute(tangents, v0, i0, copyOf, faces);
    mirrorTangents(tangents.data() + from, tangents.size() - from, n);
    // Uvs and colors have no direction in space, so their copies are taken unchanged.
    for (auto& uv : m_uv)
        mirrorAttribute(uv, v0, i0, copyOf, faces);
    mirrorAttribute(colors, v0, i0, copyOf, faces);
    if (velocities.size() == v0) {
        mirrorAttribute(velocities, v0, i0, copyOf, faces);
        mirrorVectors(velocities.data() + v0, velocities.size() - v0, n);
    }

    // Repeats the ids in face order, matching the doubled face list.
    if (!material_ids.empty()) {
        const size_t m0 = material_ids.size();
        material_ids.resize(2 * m0);
        int32_t* ids = material_ids.data();
        std::copy(ids, ids + m0, ids + m0);
    }

    // A copied vertex follows the same bones with the same weights as its original. Without copies
    // the record is not touched.
    for (const BoneDataPtr& bone : bones) {
        if (!bone || bone->weights.size() != v0 || copyOf.empty())
            continue;
        bone->weights.resize(v0 + copyOf.size());
        float* w = bone->weights.data();
        for (size_t j = 0; j < copyOf.size(); ++j)
            w[v0 + j] = w[copyOf[j]];
    }

    for (const BlendShapeDataPtr& shape : blendshapes) {
        if (!shape)
            continue;
        for (const BlendShapeFrameDataPtr& frame : shape->frames) {
            if (!frame)
                continue;
            if (frame->points.size() == v0 && v0) {
                mirrorAttribute(frame->points, v0, i0, copyOf, faces);
                // Frame points are reflected as vectors, without the plane distance, because they
                // are treated as offsets and not positions.
                mirrorVectors(frame->points.data() + v0, frame->points.size() - v0, n);
            }
            from = mirrorAttribute(frame->normals, v0, i0, copyOf, faces);
            mirrorVectors(frame->normals.data() + from, frame->normals.size() - from, n);
            from = mirrorAttribute(frame->tangents, v0, i0, copyOf, faces);
            mirrorVectors(frame->tangents.data() + from, frame->tangents.size() - from, n);
        }
    }
}

void Mesh::setupBoneWeights4()
{
    const size_t v0 = points.size();
    skin_weights4.resizeDiscard(v0);
    // Vertices with fewer than four bones keep zero weights and bone index 0 in the unused slots.
    skin_weights4.zeroclear();
    Weights4* out = skin_weights4.data();
    std::vector<Weights1> pairs;
    for (size_t i = 0; i < v0; ++i) {
        pairs.clear();
        for (size_t b = 0; b < bones.size(); ++b) {
            const BoneDataPtr& bone = bones[b];
            // Comparing with > 0 also leaves out negative and NaN weights.
            if (bone && bone->weights.size() == v0 && bone->weights[i] > 0)
                pairs.push_back({bone->weights[i], int32_t(b)});
        }
        // Sorting is needed only when something must be dropped; with four or fewer the bones stay
        // in list order. Of equal weights, the earlier bone is kept.
        if (pairs.size() > 4)
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const Weights1& a, const Weights1& b) { return a.weight > b.weight; });
        size_t n = std::min<size_t>(pairs.size(), 4);
        for (size_t k = 0; k < n; ++k) {
            out[i].weights[k] = pairs[k].weight;
            out[i].indices[k] = pairs[k].index;
        }
        float sum = ((out[i].weights[0] + out[i].weights[1]) + out[i].weights[2]) + out[i].weights[3];
        // Dropping bones lowers the sum, so the rest are scaled back to 1: 0.4, 0.3, 0.1, 0.1, 0.1
        // keeps four with sum 0.9 and the first becomes about 0.444. A vertex without weights
        // stays all zero.
        if (sum != 0 && !std::isnan(sum)) {
            float r = 1.0f / sum;
            for (float& w : out[i].weights)
                w *= r;
        }
    }
}

void Mesh::setupBoneWeightsVariable()
{
    const size_t v0 = points.size();
    skin_offsets.resizeDiscard(v0);
    skin_counts.resizeDiscard(v0);
    int32_t* offsets = skin_offsets.data();
    uint8_t* countsOut = skin_counts.data();
    // A missing bone, or one whose weights do not match the points, counts as weight 0 for each
    // vertex.
    auto weightOf = [&](size_t b, size_t i) {
        const BoneDataPtr& bone = bones[b];
        return bone && bone->weights.size() == v0 ? bone->weights[i] : 0.0f;
    };
    int32_t total = 0;
    // Counts first, so that the weights can be allocated once. Counts of 2, 0 and 3 give offsets
    // 0, 2, 2 and a total of 5.
    for (size_t i = 0; i < v0; ++i) {
        int n = 0;
        // Stops at 255, the largest count a uint8_t holds. Beyond that, bones earlier in the list
        // are the ones counted.
        for (size_t b = 0; b < bones.size() && n < 255; ++b)
            if (weightOf(b, i) > 0)
                ++n;
        countsOut[i] = uint8_t(n);
        offsets[i] = total;
        total += n;
    }
    skin_weights.resizeDiscard(size_t(total));
    skin_weights.zeroclear();
    Weights1* w = skin_weights.data();
    for (size_t i = 0; i < v0; ++i) {
        Weights1* first = w + offsets[i];
        int n = 0;
        // Applies the same test and limit as the counting pass, so a vertex never writes into the
        // next one's block.
        for (size_t b = 0; b < bones.size() && n < countsOut[i]; ++b) {
            float weight = weightOf(b, i);
            if (weight > 0)
                first[n++] = {weight, int32_t(b)};
        }
        normalizeWeights(first, size_t(n));
        // Heaviest bone first; equal weights stay in bone order.
        std::stable_sort(first, first + n,
                         [](const Weights1& a, const Weights1& b) { return a.weight > b.weight; });
    }
}

void Mesh::makeDoubleSided()
{
    const size_t v0 = points.size();
    const size_t i0 = indices.size();
    const FaceCounts faces(*this);
    const size_t f0 = faces.faceCount();

    size_t added = 0, addedFaces = 0;
    // Faces of one or two corners have no back side and are not copied.
    faces.forEach([&](size_t, int32_t c) {
        if (c >= 3) {
            added += size_t(c);
            ++addedFaces;
        }
    });
    indices.resize(i0 + added);
    int32_t* idx = indices.data();
    size_t out = i0;
    faces.forEach([&](size_t o, int32_t c) {
        if (c < 3)
            return;
        // The back face uses the same vertices in reverse: 0, 1, 2 gains 2, 1, 0. No points are
        // added.
        for (int32_t k = c - 1; k >= 0; --k)
            idx[out++] = idx[o + size_t(k)];
    });
    if (!counts.empty()) {
        size_t at = counts.size();
        counts.resize(at + addedFaces);
        int32_t* c = counts.data();
        // Reads stay within the first f0 entries while writes start behind them, so a new face is
        // never copied again.
        for (size_t f = 0; f < f0; ++f)
            if (c[f] >= 3)
                c[at++] = c[f];
    }
    // Must select the same faces in the same order as the counts above, or ids would shift to
    // other faces.
    if (material_ids.size() == f0 && f0) {
        std::span<const int32_t> fc = faces.span();
        size_t at = f0;
        material_ids.resize(f0 + addedFaces);
        int32_t* ids = material_ids.data();
        for (size_t f = 0; f < f0; ++f)
            if (fc[f] >= 3)
                ids[at++] = ids[f];
    }

    // Front and back share their vertices but need opposite normals, which one value per vertex
    // cannot hold. The first i0 indices are still the original corners, so they can drive the
    // expansion.
    expandToPerIndex(normals, v0, indices, i0);
    if (appendReversedFaces(normals, i0, faces, true)) {
        mu::float3* nrm = normals.data();
        for (size_t k = i0; k < normals.size(); ++k)
            nrm[k] = -nrm[k];
    }
    // Tangents are expanded for the same reason; the fourth component is kept while the direction
    // is reversed.
    expandToPerIndex(tangents, v0, indices, i0);
    if (appendReversedFaces(tangents, i0, faces, true)) {
        mu::float4* t = tangents.data();
        for (size_t k = i0; k < tangents.size(); ++k)
            t[k] = {-t[k].x, -t[k].y, -t[k].z, t[k].w};
    }
    // Per-vertex uvs and colors need no work, since both sides look the same up through the shared
    // vertices.
    for (auto& uv : m_uv)
        appendReversedFaces(uv, i0, faces, true);
    appendReversedFaces(colors, i0, faces, true);
}

void Mesh::generateTangents()
{
    // Serves the keep_vertices path, where indices count from the mesh's first vertex; re-indexed
    // meshes use the per-split variant.
    if (!hasFlag(refine_settings, RefineFlags::gen_tangents))
        return;
    const size_t v = points.size();
    if (normals.size() != v || m_uv[0].size() != v)
        return;
    tangents.resizeDiscard(v);
    mu::generateTangentsTriangles(tangents.data(), points.cdata(), m_uv[0].cdata(), normals.cdata(),
                                  indices.cdata(), int(indices.size()) / 3, int(v));
}

void Mesh::refine()
{
    if (isConstant())
        return;
    // Tested before the first change, so a rejected mesh keeps its settings as well as its data.
    if (!isRefinable(*this)) {
        mu::logWarning("Mesh::refine(): invalid mesh\n");
        return;
    }
    RefineSettings& s = refine_settings;

    if (hasFlag(s, RefineFlags::invert_u) && !m_uv[0].empty())
        mu::invertU(m_uv[0].data(), m_uv[0].size());
    if (hasFlag(s, RefineFlags::invert_v) && !m_uv[0].empty())
        mu::invertV(m_uv[0].data(), m_uv[0].size());

    // The order matters: transform2 acts on points already moved by transform1, and the mirror
    // planes below apply to the result of both.
    if (hasFlag(s, RefineFlags::apply_transform1))
        applyMatrix(s.transform1);
    if (hasFlag(s, RefineFlags::apply_transform2))
        applyMatrix(s.transform2);

    // Each mirror works on the output of the one before. A vertex off both planes ends up four
    // times with mirror_x and mirror_y together.
    if (hasFlag(s, RefineFlags::mirror_x))
        mirror({1, 0, 0}, 0);
    if (hasFlag(s, RefineFlags::mirror_y))
        mirror({0, 1, 0}, 0);
    if (hasFlag(s, RefineFlags::mirror_z))
        mirror({0, 0, 1}, 0);

    // Comes after mirroring, so that added vertices have bone weights, and before re-indexing,
    // which carries the skin records to the new vertices.
    if (!bones.empty()) {
        if (s.max_bone_influence == 4) {
            setupBoneWeights4();
        } else if (s.max_bone_influence == 255) {
            setupBoneWeightsVariable();
        } else {
            mu::logWarning("Mesh::refine(): max_bone_influence is %d\n", s.max_bone_influence);
            // With any other limit no skin records can be built, so the mesh goes on without bones
            // instead of failing.
            bones.clear();
            skeleton_root.clear();
        }
    }

    const bool keepVertices = hasFlag(s, RefineFlags::keep_vertices);
    // The two flags cancel out when both are set. Normals are computed from the faces as they
    // stand here, and flip_faces takes effect only later, during triangulation.
    const bool flip = hasFlag(s, RefineFlags::flip_faces) != hasFlag(s, RefineFlags::flip_normals);
    const bool angle = hasFlag(s, RefineFlags::gen_normals_angle);
    // An angle of 180 degrees or more leaves no edge to keep sharp, so it is handled as plain
    // smooth normals.
    if (hasFlag(s, RefineFlags::gen_normals) || (angle && s.smoothing_angle >= 180)) {
        if (!counts.empty()) {
            mu::generateNormalsPoly(normals, spanOf(points), spanOf(counts), spanOf(indices), flip);
        } else {
            normals.resizeDiscard(points.size());
            mu::generateNormalsTriangles(normals.data(), points.cdata(), indices.cdata(),
                                         int(indices.size()) / 3, int(points.size()));
        }
    } else if (angle && !keepVertices) {
        // Smaller angles are applied only when vertices may be divided; with keep_vertices the
        // existing normals stay.
        const FaceCounts faces(*this);
        mu::generateNormalsWithSmoothAngle(normals, spanOf(points), faces.span(), spanOf(indices),
                                           s.smoothing_angle, flip);
    }

    // Follows normal generation, because the back faces take the negated normals of the front.
    if (hasFlag(s, RefineFlags::double_sided))
        makeDoubleSided();

    // Vertices keep their number and order here, so an attribute that is not per vertex has no
    // place and is emptied with a warning.
    if (keepVertices) {
        generateTangents();
        const size_t v0 = points.size();
        checkPerVertex(normals, v0, "normals");
        checkPerVertex(tangents, v0, "tangents");
        for (auto& uv : m_uv)
            checkPerVertex(uv, v0, "m_uv[i]");
        checkPerVertex(colors, v0, "colors");
        checkPerVertex(velocities, v0, "velocities");
        for (const BlendShapeDataPtr& shape : blendshapes) {
            if (!shape)
                continue;
            for (const BlendShapeFrameDataPtr& frame : shape->frames) {
                checkPerVertex(frame->points, v0, "bs_frame.points");
                checkPerVertex(frame->normals, v0, "bs_frame.normals");
                checkPerVertex(frame->tangents, v0, "bs_frame.tangents");
            }
        }
    } else {
        reindex(*this);
    }

    // s refers to this object, so its flags must not be read after this. The reset keeps a second
    // refine from transforming or mirroring again, and keep_vertices makes it accept trailing line
    // and point indices.
    refine_settings = RefineSettings{};
    refine_settings.flags = RefineFlags::keep_vertices;
    // serialize writes by these bits, which must reflect the arrays that refinement has emptied or
    // filled.
    setupDataFlags();
}

} // namespace ms

// Comparing, combining and reshaping meshes: diff, strip, merge, lerp, append, applyMatrix,
// bounds, hash and checksum.
#include <cmath>
#include <cstring>

#include "meshutil/Math.h"
#include "meshutil/kernels/Kernels.h"
#include "scene/Mesh.h"

namespace ms {

namespace {

// Treats a mesh as a set of arrays walked in matching pairs: small templates visit the vertex and
// topology arrays, and the methods pass in what to do with each pair. strip empties what equals a
// base and records the outcome in two flag bits, and merge reads the unchanged bit to decide how
// much to take back. Assigning one array to another makes a view, so a merged mesh leans on its
// base's storage until it is detached. append depends on counts saved before its arrays grow.
// Vertex data is compared within the tolerance below, topology exactly.
constexpr float kEpsilon = 1e-4f;

// Same size, and every component differs by less than the tolerance.
template <class T>
bool nearEqualArrays(const mu::RawVector<T>& a, const mu::RawVector<T>& b)
{
    // The sizes are compared first, so the kernel never reads past the end of the shorter array.
    return a.size() == b.size() && mu::nearEqual(a.cdata(), b.cdata(), int(a.size()), kEpsilon);
}

// Calls fn(array, other's array) for the thirteen vertex-data arrays of two meshes, in the fixed
// order points, normals, tangents, colors, velocities, uv 0 to 7.
template <class M1, class M2, class Fn>
void forVertexArrays(M1& a, M2& b, Fn&& fn)
{
    fn(a.points, b.points);
    fn(a.normals, b.normals);
    fn(a.tangents, b.tangents);
    fn(a.colors, b.colors);
    fn(a.velocities, b.velocities);
    for (int i = 0; i < Mesh::kUVChannels; ++i)
        fn(a.m_uv[i], b.m_uv[i]);
}

// The three topology arrays: counts, indices, material_ids.
template <class M1, class M2, class Fn>
void forTopologyArrays(M1& a, M2& b, Fn&& fn)
{
    fn(a.counts, b.counts);
    fn(a.indices, b.indices);
    fn(a.material_ids, b.material_ids);
}

// All sixteen arrays, vertex data first.
template <class M1, class M2, class Fn>
void forAllArrays(M1& a, M2& b, Fn&& fn)
{
    forVertexArrays(a, b, fn);
    forTopologyArrays(a, b, fn);
}

// Makes `dst` hold n elements that the caller overwrites. Copying the old contents is needed only
// when dst is itself one of the sources.
template <class T>
T* prepareOutput(mu::RawVector<T>& dst, size_t n, const mu::RawVector<T>& a, const mu::RawVector<T>& b)
{
    if (&dst == &a || &dst == &b)
        dst.resize(n);
    else
        dst.resizeDiscard(n);
    return dst.data();
}

// Interpolates an attribute over a's elements, reading as many of b's; when b's array has fewer
// elements the values of a are kept, since reading a's count of elements from b would run past
// its end.
template <class T, class Kernel>
void lerpAttribute(mu::RawVector<T>& dst, const mu::RawVector<T>& a, const mu::RawVector<T>& b, float t,
                   Kernel&& kernel)
{
    // With 100 elements in a and 60 in b, the result is a's 100 values whatever t is; with 120 in
    // b, the first 100 are blended. An empty a gives an empty result.
    if (b.size() < a.size()) {
        dst = a;
        return;
    }
    size_t n = a.size();
    // Must run before a.cdata() and b.cdata() are taken: when dst is one of them, resizing can
    // move its storage and an earlier pointer would dangle.
    T* out = prepareOutput(dst, n, a, b);
    if (n)
        kernel(out, a.cdata(), b.cdata(), int(n), t);
}

uint64_t last8Bytes(const void* data, size_t bytes)
{
    // A single int32_t, for example, is too short to sample and counts as 0.
    if (bytes < 8)
        return 0;
    // Copied rather than read through a uint64_t pointer because the address need not be aligned:
    // three float3 points take 36 bytes, so the read starts at byte 28.
    uint64_t v;
    std::memcpy(&v, static_cast<const char*>(data) + bytes - 8, 8);
    return v;
}

template <class T>
uint64_t last8Bytes(const mu::RawVector<T>& v)
{
    return last8Bytes(v.cdata(), v.size() * sizeof(T));
}

template <class T>
uint64_t sumWords(const mu::RawVector<T>& v)
{
    return v.empty() ? 0 : mu::sumInt32(v.cdata(), v.size() * sizeof(T));
}

uint64_t sumWords(const std::string& s) { return mu::sumInt32(s.data(), s.size()); }

uint32_t floatBits(float v)
{
    // Takes the bit pattern, so 1.0f counts as 0x3f800000 and fractions are not lost as they would
    // be in a numeric conversion.
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Appends n elements, zero-filling nothing; returns where they go.
template <class T>
T* grow(mu::RawVector<T>& v, size_t n)
{
    size_t old = v.size();
    // Growing may move the storage, so the returned pointer is taken afterwards, and pointers the
    // caller took earlier are stale.
    v.resize(old + n);
    return v.data() + old;
}

template <class T>
void appendElements(mu::RawVector<T>& dst, const mu::RawVector<T>& src)
{
    // src must not show dst's storage, since growing dst could free what src points at. append
    // rules this out through viewsArraysOf.
    size_t n = src.size();
    if (n)
        std::memcpy(static_cast<void*>(grow(dst, n)), src.cdata(), n * sizeof(T));
}

// Resizes to n; elements beyond the old size become zero.
template <class T>
void resizeZeroed(mu::RawVector<T>& v, size_t n)
{
    size_t old = v.size();
    v.resize(n);
    if (n > old)
        std::memset(static_cast<void*>(v.data() + old), 0, (n - old) * sizeof(T));
}

// Element k := values[indices[k]]; an index outside the values gives a zero element.
template <class T>
void expandOverIndices(T* out, const T* values, size_t value_count, const int32_t* idx, size_t count)
{
    // With values {a, b, c} and indices {2, 0, 7} the output is {c, a, zero}.
    for (size_t k = 0; k < count; ++k) {
        int32_t i = idx[k];
        if (i >= 0 && size_t(i) < value_count)
            out[k] = values[i];
        else
            std::memset(static_cast<void*>(&out[k]), 0, sizeof(T));
    }
}

// True when one of other's arrays views storage that the same array of m owns (other is a clone
// of m that was not detached, or was merged from it): growing m's array would free what other
// shows.
bool viewsArraysOf(const Mesh& other, const Mesh& m)
{
    bool shared = false;
    forAllArrays(other, m, [&](const auto& o, const auto& mine) {
        // Addresses are compared as integers because the language does not define an order between
        // pointers into unrelated arrays.
        const auto p = reinterpret_cast<uintptr_t>(o.cdata());
        const auto first = reinterpret_cast<uintptr_t>(mine.cdata());
        // Measured by capacity, not size: other may still show elements that m's array gave up
        // when it was shortened after the clone.
        const uintptr_t bytes = mine.capacity() * sizeof(*mine.cdata());
        // An array that m only views is passed over, because growing it copies the elements out
        // and leaves their source alone.
        shared = shared || (!o.empty() && !mine.isView() && first && p >= first && p < first + bytes);
    });
    return shared;
}

// Sizes against which appendAttribute tells per-vertex data from per-index data. They are stored
// because points and indices have already grown by the time the attributes are handled.
struct AppendCounts {
    size_t V0, I0; // this mesh's points and indices before the append
    size_t Vo, Io; // other's points and indices
    size_t V, I;   // this mesh's points and indices after the append
};

// Lines up one attribute of the joined mesh, per vertex or per index. `own_indices` are this
// mesh's indices (the first I0 are its own), `other_indices` other's.
template <class T>
void appendAttribute(mu::RawVector<T>& dst, const mu::RawVector<T>& src, const AppendCounts& c,
                     const int32_t* own_indices, const int32_t* other_indices)
{
    // The sizes of the two arrays select the case, and the order of the tests lets per vertex win
    // a tie. Take V0 = 4, I0 = 6, Vo = 5, Io = 9: sizes 4 and 5 join to 9 per-vertex elements, 6
    // and 9 to 15 per-index ones, and a missing side is filled with zeros. When one side is per
    // vertex and the other per index, the per-vertex side is expanded, since the reverse would
    // lose values. A pair that fits no case leaves dst as it was.
    const size_t d = dst.size();
    const size_t s = src.size();
    if (d == 0 && s == 0)
        return;
    if (d == c.V0 && d != 0 && s == 0) {
        resizeZeroed(dst, c.V);
    } else if ((d == 0 || d == c.V0) && s == c.Vo) {
        resizeZeroed(dst, c.V0);
        appendElements(dst, src);
    } else if ((d == 0 || d == c.I0) && s == 0) {
        resizeZeroed(dst, c.I);
    } else if ((d == 0 || d == c.I0) && s == c.Io) {
        resizeZeroed(dst, c.I0);
        appendElements(dst, src);
    } else if (d == c.V0 && s == c.Io) {
        // Built in a separate array because dst is read at random positions while the result is
        // written. With the sizes above, dst's 4 values become 6 and src's 9 follow.
        mu::RawVector<T> expanded(c.I0 + c.Io);
        expandOverIndices(expanded.data(), dst.cdata(), d, own_indices, c.I0);
        if (s)
            std::memcpy(static_cast<void*>(expanded.data() + c.I0), src.cdata(), s * sizeof(T));
        dst = std::move(expanded);
    } else if (d == c.I0 && s == c.Vo) {
        // Uses other's indices without the point offset, because src is still numbered by other's
        // own vertices.
        expandOverIndices(grow(dst, c.Io), src.cdata(), s, other_indices, c.Io);
    }
}

} // namespace

bool Mesh::diff(const Entity& e1, const Entity& e2)
{
    if (!Transform::diff(e1, e2))
        return false;
    // A static cast checks nothing at run time, so both entities must be meshes by this point.
    const auto& a = static_cast<const Mesh&>(e1);
    const auto& b = static_cast<const Mesh&>(e2);

    // Kept apart from the vertex result so that a mesh that only deforms still reports its
    // topology as unchanged.
    bool topology_same = true;
    forTopologyArrays(a, b, [&](const auto& x, const auto& y) { topology_same = topology_same && x == y; });
    setBit(mesh_data_flags, MeshFlags::topology_unchanged, topology_same);

    bool all_same = topology_same && a.refine_settings == b.refine_settings;
    forVertexArrays(a, b,
                    [&](const auto& x, const auto& y) { all_same = all_same && nearEqualArrays(x, y); });
    setBit(mesh_data_flags, MeshFlags::unchanged, all_same);
    return true;
}

bool Mesh::strip(const Entity& base)
{
    if (!Transform::strip(base))
        return false;
    const auto& b = static_cast<const Mesh&>(base);

    // Each array is handled on its own, so one that matches is emptied even when others differ.
    // Two empty arrays match as well.
    bool topology_same = true;
    forTopologyArrays(*this, b, [&](auto& mine, const auto& theirs) {
        if (mine == theirs)
            mine.clear();
        else
            topology_same = false;
    });
    setBit(mesh_data_flags, MeshFlags::topology_unchanged, topology_same);

    bool all_dropped = topology_same;
    forVertexArrays(*this, b, [&](auto& mine, const auto& theirs) {
        if (nearEqualArrays(mine, theirs))
            mine.clear();
        else
            all_dropped = false;
    });
    // Different settings keep this bit clear even if every array was dropped. merge then fills the
    // empty arrays from the base but leaves this mesh's settings alone.
    setBit(mesh_data_flags, MeshFlags::unchanged, all_dropped && refine_settings == b.refine_settings);
    return true;
}

bool Mesh::merge(const Entity& base)
{
    if (!Transform::merge(base))
        return false;
    const auto& b = static_cast<const Mesh&>(base);
    // With the bit set, the base replaces the settings, bounds, arrays, submeshes, bones and blend
    // shapes. Otherwise an array that still has elements is a real change and is kept.
    if (mesh_data_flags & MeshFlags::unchanged) {
        refine_settings = b.refine_settings;
        bounds = b.bounds;
        forAllArrays(*this, b, [](auto& mine, const auto& theirs) { mine = theirs; });
        submeshes = b.submeshes;
        skeleton_root = b.skeleton_root;
        // Copies the handles only: both meshes then share the bone records, and the blend shapes
        // below likewise.
        bones = b.bones;
        blendshapes = b.blendshapes;
    } else {
        forAllArrays(*this, b, [](auto& mine, const auto& theirs) {
            if (mine.empty())
                mine = theirs;
        });
    }
    return true;
}

bool Mesh::lerp(const Entity& e1, const Entity& e2, float t)
{
    if (!Transform::lerp(e1, e2, t))
        return false;
    const auto& a = static_cast<const Mesh&>(e1);
    const auto& b = static_cast<const Mesh&>(e2);
    // Elements are paired by position, so the counts must agree. Faces and indices are not written
    // here; this mesh keeps the ones it already has.
    if (a.points.size() != b.points.size() || a.indices.size() != b.indices.size())
        return false;

    // Generic over the element type, so one lambda serves float2, float3 and float4 arrays.
    // Normals and tangents go through kernels of their own.
    auto plain = [](auto* dst, const auto* x, const auto* y, int n, float tt) { mu::lerp(dst, x, y, n, tt); };
    lerpAttribute(points, a.points, b.points, t, plain);
    for (int i = 0; i < kUVChannels; ++i)
        lerpAttribute(m_uv[i], a.m_uv[i], b.m_uv[i], t, plain);
    lerpAttribute(colors, a.colors, b.colors, t, plain);
    lerpAttribute(velocities, a.velocities, b.velocities, t, plain);
    lerpAttribute(normals, a.normals, b.normals, t,
                  [](mu::float3* dst, const mu::float3* x, const mu::float3* y, int n, float tt) {
                      mu::lerpNormals(dst, x, y, n, tt);
                  });
    lerpAttribute(tangents, a.tangents, b.tangents, t,
                  [](mu::float4* dst, const mu::float4* x, const mu::float4* y, int n, float tt) {
                      mu::lerpTangents(dst, x, y, n, tt);
                  });
    // The points have just changed, so bounds left from before would not fit them.
    updateBounds();
    return true;
}

void Mesh::updateBounds()
{
    // These zeros stand when there are no points, giving a zero box at the origin. Otherwise, x
    // from -1 to 3 gives center 1 and extent 2.
    mu::float3 lo = {0, 0, 0}, hi = {0, 0, 0};
    if (!points.empty())
        mu::minMax(points.cdata(), int(points.size()), lo, hi);
    for (int i = 0; i < 3; ++i) {
        bounds.center[i] = (lo[i] + hi[i]) * 0.5f;
        bounds.extents[i] = std::fabs(hi[i] - lo[i]) * 0.5f;
    }
}

uint64_t Mesh::hash() const
{
    // Samples only the tail of each array, so the cost does not grow with the element count. A
    // change further forward leaves the value the same; checksumGeom reads whole arrays instead.
    uint64_t ret = Transform::hash();
    forAllArrays(*this, *this, [&](const auto& v, const auto&) { ret += last8Bytes(v); });
    for (const BoneDataPtr& bone : bones)
        ret += last8Bytes(bone->weights);
    for (const BlendShapeDataPtr& shape : blendshapes) {
        for (const BlendShapeFrameDataPtr& frame : shape->frames) {
            ret += last8Bytes(frame->points);
            ret += last8Bytes(frame->normals);
            ret += last8Bytes(frame->tangents);
        }
    }
    return ret;
}

uint64_t Mesh::checksumGeom() const
{
    // Settings that depend on a flag are added only while that flag is set: a new smoothing_angle
    // without gen_normals_angle leaves the sum alone. unit_scale and max_bone_influence count
    // regardless.
    const RefineSettings& r = refine_settings;
    uint64_t ret = 0;
    ret += r.flags;
    // The cast makes a limit of -1 add 4294967295; widened as a signed value it would subtract 1.
    if (r.flags & RefineFlags::split)
        ret += uint32_t(r.split_limit);
    ret += floatBits(r.unit_scale);
    ret += uint32_t(r.max_bone_influence);
    if (r.flags & RefineFlags::gen_normals_angle)
        ret += floatBits(r.smoothing_angle);
    if (r.flags & (RefineFlags::aux_value_a | RefineFlags::aux_value_b))
        ret += floatBits(r.aux_value);
    if (r.flags & RefineFlags::apply_transform1)
        ret += mu::sumInt32(&r.transform1, sizeof(r.transform1));
    if (r.flags & RefineFlags::apply_transform2)
        ret += mu::sumInt32(&r.transform2, sizeof(r.transform2));
    if (r.flags & RefineFlags::mirror_in_space)
        ret += mu::sumInt32(&r.mirror_space, sizeof(r.mirror_space));

    forAllArrays(*this, *this, [&](const auto& v, const auto&) { ret += sumWords(v); });
    ret += sumWords(skeleton_root);
    for (const BoneDataPtr& bone : bones) {
        ret += sumWords(bone->name);
        ret += mu::sumInt32(&bone->bind_matrix, sizeof(bone->bind_matrix));
        ret += sumWords(bone->weights);
    }
    for (const BlendShapeDataPtr& shape : blendshapes) {
        ret += sumWords(shape->name);
        ret += floatBits(shape->weight);
        for (const BlendShapeFrameDataPtr& frame : shape->frames) {
            ret += floatBits(frame->weight);
            ret += sumWords(frame->points);
            ret += sumWords(frame->normals);
            ret += sumWords(frame->tangents);
        }
    }
    return ret;
}

uint64_t Mesh::vertexCount() const { return points.size(); }

void Mesh::append(const Mesh& other)
{
    // viewsArraysOf is needed besides the identity test because a different Mesh object can still
    // show this one's storage.
    if (&other == this || viewsArraysOf(other, *this)) {
        // Appending reads other's arrays while this mesh's grow (and may move); work from a
        // detached copy.
        EntityPtr copy = other.clone(true);
        // Goes one level deep: the copy is another object that owns its arrays, so the test above
        // fails for it.
        append(static_cast<const Mesh&>(*copy));
        return;
    }
    AppendCounts c;
    c.V0 = points.size();
    c.I0 = indices.size();
    const size_t F0 = counts.size();
    c.Vo = other.points.size();
    c.Io = other.indices.size();

    appendElements(points, other.points);
    appendElements(counts, other.counts);
    appendElements(indices, other.indices);
    c.V = points.size();
    c.I = indices.size();
    if (c.Io) {
        // Added as unsigned: an index that overflows wraps instead of being undefined.
        int32_t* idx = indices.data() + c.I0;
        // With 4 points already here, other's triangle 0, 1, 2 becomes 4, 5, 6.
        const uint32_t offset = uint32_t(c.V0);
        for (size_t k = 0; k < c.Io; ++k)
            idx[k] = int32_t(uint32_t(idx[k]) + offset);
    }

    // Ids must stay lined up with the faces. Two faces without ids joined to faces with ids {5, 7}
    // give {0, 0, 5, 7}; in the opposite case other's faces get 0.
    if (!other.material_ids.empty()) {
        resizeZeroed(material_ids, F0);
        appendElements(material_ids, other.material_ids);
    } else if (!material_ids.empty()) {
        resizeZeroed(material_ids, counts.size());
    }

    // Taken after indices has grown, since growth may have moved it. Its first I0 entries still
    // hold this mesh's own values.
    const int32_t* own_indices = indices.cdata();
    const int32_t* other_indices = other.indices.cdata();
    appendAttribute(normals, other.normals, c, own_indices, other_indices);
    appendAttribute(tangents, other.tangents, c, own_indices, other_indices);
    for (int i = 0; i < kUVChannels; ++i)
        appendAttribute(m_uv[i], other.m_uv[i], c, own_indices, other_indices);
    appendAttribute(colors, other.colors, c, own_indices, other_indices);
    appendAttribute(velocities, other.velocities, c, own_indices, other_indices);

    // Weights and blend-shape frames have one entry per old vertex and would no longer match the
    // points. Clearing the lists releases this mesh's handles and does not touch the records.
    skeleton_root.clear();
    bones.clear();
    blendshapes.clear();
    skin_weights4.clear();
    skin_counts.clear();
    skin_offsets.clear();
    skin_weights.clear();
}

void Mesh::applyMatrix(const mu::float4x4& m)
{
    // Returning early also spares viewed arrays the copy that data() would make.
    if (mu::NearEqual(m, mu::float4x4::identity(), kEpsilon))
        return;
    if (!points.empty()) {
        mu::float3* p = points.data();
        mu::mulPoints(m, p, p, int(points.size()));
    }
    if (!normals.empty()) {
        mu::float3* n = normals.data();
        mu::mulVectors(m, n, n, int(normals.size()));
        // A scale in m changes the length of the normals, so they are brought back to unit length.
        // Velocities below keep the scaled length, because their size carries meaning.
        mu::normalize(n, int(normals.size()));
    }
    if (!velocities.empty()) {
        mu::float3* v = velocities.data();
        mu::mulVectors(m, v, v, int(velocities.size()));
    }
}

TransformedBounds TransformedMeshBounds(MeshPtr mesh, const mu::float4x4& m)
{
    TransformedBounds ret;
    if (!mesh)
        return ret;
    const size_t n = mesh->points.size();
    if (n == 0)
        return ret;
    const mu::float3* points = mesh->points.data();
    for (size_t i = 0; i < n; ++i) {
        const float x = points[i].x, y = points[i].y, z = points[i].z;
        // Elements 12 to 14 hold the translation and 3, 7, 11 and 15 produce w. For a matrix
        // without perspective those four are 0, 0, 0, 1, so w is 1 and the division changes
        // nothing.
        const float w = ((x * m[3] + m[7] * y) + z * m[11]) + m[15];
        const mu::float3 p = {
            (((m[4] * y + x * m[0]) + z * m[8]) + m[12]) / w,
            (((x * m[1] + m[5] * y) + z * m[9]) + m[13]) / w,
            (((x * m[2] + m[6] * y) + z * m[10]) + m[14]) / w,
        };
        // The first point seeds both corners. Starting from the zero defaults would pull the
        // origin into the box: points with x from 5 to 7 would report a minimum of 0.
        if (i == 0) {
            ret.max = ret.min = p;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (p[k] > ret.max[k])
                ret.max[k] = p[k];
            if (p[k] < ret.min[k])
                ret.min[k] = p[k];
        }
    }
    ret.valid = true;
    return ret;
}

} // namespace ms

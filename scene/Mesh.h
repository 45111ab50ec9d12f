#pragma once
// The polygon-mesh entity, type code 4: a transform with vertex arrays, polygon faces, per-face
// material ids, eight uv channels, optional bones and blend shapes, the settings that refinement
// follows, the submeshes it produces, and bounds.
//
// Arrays are mu::RawVector: owned, or views into a stream buffer (after a read from a
// mu::MemoryStream) or into another mesh (after clone or merge). An attribute array (normals,
// tangents, colors, velocities, uv channels) is per vertex when its size equals that of `points`
// and per index when it equals that of `indices`; a size equal to both counts as per vertex.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meshutil/RawVector.h"
#include "meshutil/VectorTypes.h"
#include "scene/Transform.h"

namespace ms {

class Mesh;
using MeshPtr = std::shared_ptr<Mesh>;

// Bits of RefineSettings::flags.
struct RefineFlags {
    static constexpr uint32_t keep_vertices = 1u << 0;
    static constexpr uint32_t split = 1u << 1;
    static constexpr uint32_t apply_transform1 = 1u << 2;
    static constexpr uint32_t apply_transform2 = 1u << 3;
    static constexpr uint32_t flip_faces = 1u << 6;
    static constexpr uint32_t invert_u = 1u << 7;
    static constexpr uint32_t invert_v = 1u << 8;
    static constexpr uint32_t gen_normals = 1u << 9;
    static constexpr uint32_t gen_normals_angle = 1u << 10;
    static constexpr uint32_t flip_normals = 1u << 11;
    static constexpr uint32_t gen_tangents = 1u << 12;
    static constexpr uint32_t mirror_x = 1u << 13;
    static constexpr uint32_t mirror_y = 1u << 14;
    static constexpr uint32_t mirror_z = 1u << 15;
    static constexpr uint32_t mirror_in_space = 1u << 19;
    static constexpr uint32_t double_sided = 1u << 20;
    // Either bit puts aux_value into the binary form.
    static constexpr uint32_t aux_value_a = 1u << 23;
    static constexpr uint32_t aux_value_b = 1u << 24;
};

// How refinement rebuilds a mesh for the renderer. All fields are 4-byte values without gaps;
// records are compared bit for bit.
struct RefineSettings {
    uint32_t flags = 0;
    int32_t split_limit = -1;
    int32_t max_bone_influence = 255; // 4 or 255
    float unit_scale = 1.0f;
    float smoothing_angle = 0.0f; // degrees, for gen_normals_angle
    float aux_value = 15.0f;
    mu::float4x4 transform1 = mu::float4x4::identity();
    mu::float4x4 transform2 = mu::float4x4::identity();
    mu::float4x4 mirror_space = mu::float4x4::identity();

    bool operator==(const RefineSettings& other) const; // bit for bit
};
static_assert(sizeof(RefineSettings) == 6 * 4 + 3 * 64);

// Index range of one material, made by refinement. Also its 16-byte binary form.
struct SubmeshData {
    int32_t index_count = 0;
    int32_t index_offset = 0;
    int32_t topology = 0; // 2 = triangle list
    int32_t material_id = 0;
};
static_assert(sizeof(SubmeshData) == 16);

// Center, then extents (half sizes).
struct Bounds {
    mu::float3 center = {0, 0, 0};
    mu::float3 extents = {0, 0, 0};

    bool operator==(const Bounds&) const = default;
};
static_assert(sizeof(Bounds) == 24);

// Four weights and the four bones they belong to, per vertex (refinement output).
struct Weights4 {
    float weights[4];
    int32_t indices[4];
};
static_assert(sizeof(Weights4) == 32);

// One weight and its bone (refinement output).
struct Weights1 {
    float weight;
    int32_t index;
};
static_assert(sizeof(Weights1) == 8);

// A skinning bone. Pooled and shared between meshes.
struct BoneData {
    std::string name; // a bone read with an empty name is dropped
    mu::float4x4 bind_matrix = mu::float4x4::identity();
    mu::RawVector<float> weights; // one per vertex

    // Empties the name, identity matrix, no weights (storage kept).
    void clear();
};
using BoneDataPtr = std::shared_ptr<BoneData>;

// One frame of a blend shape. Pooled and shared.
struct BlendShapeFrameData {
    float weight = 0;
    mu::RawVector<mu::float3> points;
    mu::RawVector<mu::float3> normals;
    mu::RawVector<mu::float3> tangents; // three components, unlike the mesh's tangents

    // Weight 0, arrays emptied (storage kept).
    void clear();
};
using BlendShapeFrameDataPtr = std::shared_ptr<BlendShapeFrameData>;

// A blend shape with its frames in order. Pooled and shared.
struct BlendShapeData {
    std::string name;
    float weight = 0;
    std::vector<BlendShapeFrameDataPtr> frames;

    // Empties the name and the frames (releasing them), weight 0.
    void clear();
};
using BlendShapeDataPtr = std::shared_ptr<BlendShapeData>;

// Bits of Mesh::mesh_data_flags.
struct MeshFlags {
    static constexpr uint32_t unchanged = 1u << 0;          // set by diff and strip only
    static constexpr uint32_t topology_unchanged = 1u << 1; // set by diff and strip only
    static constexpr uint32_t has_refine_settings = 1u << 2;
    static constexpr uint32_t has_indices = 1u << 3;
    static constexpr uint32_t has_counts = 1u << 4;
    static constexpr uint32_t has_points = 1u << 5;
    static constexpr uint32_t has_normals = 1u << 6;
    static constexpr uint32_t has_tangents = 1u << 7;
    static constexpr uint32_t has_colors = 1u << 10;
    static constexpr uint32_t has_velocities = 1u << 11;
    static constexpr uint32_t has_material_ids = 1u << 12;
    // Material ids hold a group key in their upper 16 bits. Never set here; kept while material
    // ids exist.
    static constexpr uint32_t packed_material_ids = 1u << 13;
    static constexpr uint32_t has_skeleton_root = 1u << 14;
    static constexpr uint32_t has_bones = 1u << 15;
    static constexpr uint32_t has_blendshape_list = 1u << 16;
    // Blend shapes exist: puts a (second) refine-settings record after the blend-shape list.
    static constexpr uint32_t has_blendshapes = 1u << 17;
    static constexpr uint32_t has_submeshes = 1u << 18;
    static constexpr uint32_t has_bounds = 1u << 19;
    static constexpr uint32_t has_uv0 = 1u << 24; // channel k: has_uv0 << k
};

class Mesh : public Transform {
public:
    static constexpr int kUVChannels = 8;

    uint32_t mesh_data_flags = 0;
    RefineSettings refine_settings;

    mu::RawVector<mu::float3> points;
    mu::RawVector<mu::float3> normals;
    mu::RawVector<mu::float4> tangents;
    mu::RawVector<mu::float4> colors;
    mu::RawVector<mu::float3> velocities;
    mu::RawVector<int32_t> counts;       // corners of each face
    mu::RawVector<int32_t> indices;      // vertex index of each corner, face after face
    mu::RawVector<int32_t> material_ids; // one per face
    mu::RawVector<mu::float2> m_uv[kUVChannels];

    std::string skeleton_root;
    std::vector<BoneDataPtr> bones;
    std::vector<BlendShapeDataPtr> blendshapes;

    mu::RawVector<SubmeshData> submeshes;
    Bounds bounds;

    // Refinement output: never written, read, compared, hashed or checksummed.
    mu::RawVector<Weights4> skin_weights4;
    mu::RawVector<uint8_t> skin_counts;
    mu::RawVector<int32_t> skin_offsets;
    mu::RawVector<Weights1> skin_weights;
    int32_t skin_weight_total = 0;

    Mesh() = default;
    // Copies fields by value and arrays as views of the source's (see clone).
    Mesh(const Mesh&) = default;
    Mesh& operator=(const Mesh&) = default;
    Mesh(Mesh&&) = default;
    Mesh& operator=(Mesh&&) = default;
    ~Mesh() override;

    EntityType getType() const override;
    bool isGeometry() const override;
    // Writes as mesh_data_flags stands: callers run setupDataFlags first.
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    // Every view becomes owned storage, including bone weights, blend-shape frames and the
    // user-property payloads. Records shared with other meshes are changed in place.
    void detach() override;
    void setupDataFlags() override;
    bool isUnchanged() const override;
    bool isTopologyUnchanged() const override;
    // Sets bits 0 and 1 from a comparison of e1 and e2; this mesh's arrays are not touched.
    bool diff(const Entity& e1, const Entity& e2) override;
    // Drops each array that equals the base's; sets bits 0 and 1 accordingly.
    bool strip(const Entity& base) override;
    // Empty arrays (all of them when bit 0 is set) become views of the base's.
    bool merge(const Entity& base) override;
    // Interpolates the vertex data of e1 and e2, which must have equal point and index counts;
    // an attribute of which e2 has fewer elements than e1 keeps e1's values.
    bool lerp(const Entity& e1, const Entity& e2, float t) override;
    void updateBounds() override;
    void clear() override;
    // Bytes of owned array storage, what a cleared mesh keeps for its next use (its pool caps it).
    size_t retainedBytes() const;
    uint64_t hash() const override;
    uint64_t checksumGeom() const override;
    uint64_t vertexCount() const override;
    EntityPtr clone(bool detach = false) const override;

    // Joins `other` onto this mesh: points, faces and material ids concatenated, other's indices
    // offset by this mesh's point count, attributes lined up (per vertex or per index); bones,
    // blend shapes and derived skinning are dropped.
    void append(const Mesh& other);
    // Transforms points, normals (renormalised) and velocities by m; nothing for a matrix within
    // 1e-4 of the identity. Viewed arrays are detached first, so their sources never change.
    void applyMatrix(const mu::float4x4& m);

    // Rebuilds the mesh in place for the renderer as refine_settings ask (uv flips, transforms,
    // mirroring, skinning records, normals, double-sided faces, then either an attribute check
    // with keep_vertices or re-indexing into triangle submeshes, and tangents), then resets the
    // settings to their defaults with keep_vertices set. Does nothing for a constant entity. A
    // mesh whose indices, counts, material ids, bone weights or blend-shape frames do not fit
    // together is left unchanged, with a warning. Warnings go through mu::logWarning.
    void refine();
    // Steps of refine. mirror appends a mirrored copy across the plane (n, d); the two skinning
    // steps build skin_weights4, or skin_counts, skin_offsets and skin_weights, from the bones;
    // makeDoubleSided appends a reversed copy of every face of 3 or more corners;
    // generateTangents runs with gen_tangents when normals and uv channel 0 are per vertex.
    void mirror(const mu::float3& plane_normal, float plane_distance);
    void setupBoneWeights4();
    void setupBoneWeightsVariable();
    void makeDoubleSided();
    void generateTangents();
};

// Bounds of a mesh's points under a placement, with the perspective divide.
struct TransformedBounds {
    mu::float3 max = {0, 0, 0};
    mu::float3 min = {0, 0, 0};
    bool valid = false; // at least one point was seen; the corners mean nothing otherwise
};

// Bounds of `mesh`'s points under m (w divided out). An empty handle or a mesh without points
// gives an invalid result. Viewed points are first copied into the mesh's own storage, so the
// mesh must not be used by another thread meanwhile.
TransformedBounds TransformedMeshBounds(MeshPtr mesh, const mu::float4x4& m);

} // namespace ms

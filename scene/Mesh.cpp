/*
 * Turns a mesh into a flagged binary record and back, and manages the arrays it owns or borrows.
 * setupDataFlags derives the bits of the optional parts, serialize writes the flags and then those
 * parts, and deserialize follows the same order, so a change to one must be made in the other.
 * Arrays may be views of foreign memory until detach copies them. clear empties the mesh for
 * reuse, and retainedBytes tells how much storage its direct arrays still own.
 */
#include "scene/Mesh.h"

#include <algorithm>
#include <cstring>

#include "scene/Pool.h"
#include "scene/Serialization.h"

namespace ms {

namespace {

// Smallest records on the wire, for checking list counts against what a stream holds.
constexpr uint64_t kMinBoneBytes = 4 + 64 + 4;
// Name length, weight and frame count. With 24 bytes left, a count of 3 shapes would need 36 and
// cannot be true.
constexpr uint64_t kMinBlendShapeBytes = 4 + 4 + 4;
constexpr uint64_t kMinFrameBytes = 4 + 3 * 4;

// The refine-settings record: flags, max_bone_influence, unit_scale, then the fields that the
// flags call for.
void writeRefineSettings(std::ostream& os, const RefineSettings& r)
{
    // The flags go first because they decide which of the later fields follow.
    writeValue(os, r.flags);
    writeValue(os, r.max_bone_influence);
    writeValue(os, r.unit_scale);
    if (r.flags & RefineFlags::split)
        writeValue(os, r.split_limit);
    if (r.flags & RefineFlags::gen_normals_angle)
        writeValue(os, r.smoothing_angle);
    if (r.flags & RefineFlags::apply_transform1)
        writeValue(os, r.transform1);
    if (r.flags & RefineFlags::apply_transform2)
        writeValue(os, r.transform2);
    if (r.flags & RefineFlags::mirror_in_space)
        writeValue(os, r.mirror_space);
    // Both aux bits share one field, so it is written once even when both are set.
    if (r.flags & (RefineFlags::aux_value_a | RefineFlags::aux_value_b))
        writeValue(os, r.aux_value);
}

// Must mirror writeRefineSettings step by step. Fields that the flags do not call for keep their
// former values.
void readRefineSettings(std::istream& is, RefineSettings& r)
{
    readValue(is, r.flags);
    readValue(is, r.max_bone_influence);
    readValue(is, r.unit_scale);
    if (r.flags & RefineFlags::split)
        readValue(is, r.split_limit);
    if (r.flags & RefineFlags::gen_normals_angle)
        readValue(is, r.smoothing_angle);
    if (r.flags & RefineFlags::apply_transform1)
        readValue(is, r.transform1);
    if (r.flags & RefineFlags::apply_transform2)
        readValue(is, r.transform2);
    if (r.flags & RefineFlags::mirror_in_space)
        readValue(is, r.mirror_space);
    if (r.flags & (RefineFlags::aux_value_a | RefineFlags::aux_value_b))
        readValue(is, r.aux_value);
}

// clear alone would keep the storage; shrinkToFit gives it up, so a pooled mesh does not hold on
// to the largest arrays it ever had.
template <class T>
void emptyAndFree(mu::RawVector<T>& v)
{
    v.clear();
    v.shrinkToFit();
}

// A view counts 0 because its memory belongs to someone else. Capacity counts, not size: room for
// 100 elements of 12 bytes is 1200, even in an empty array.
template <class T>
size_t ownedBytes(const mu::RawVector<T>& v)
{
    return v.isView() ? 0 : v.capacity() * sizeof(T);
}

// Each single array picks the overload above, the more specialised one, so this template does not
// call itself. The fold needs at least one argument.
template <class... Arrays>
size_t ownedBytes(const Arrays&... arrays)
{
    return (ownedBytes(arrays) + ...);
}

} // namespace

// Compares bytes, not values: 0.0f and -0.0f differ, and NaNs with the same bits match. Padding
// would be compared too, so new members should not introduce any.
bool RefineSettings::operator==(const RefineSettings& other) const
{
    return std::memcmp(this, &other, sizeof(RefineSettings)) == 0;
}

void BoneData::clear()
{
    name.clear();
    bind_matrix = mu::float4x4::identity();
    weights.clear();
}

void BlendShapeFrameData::clear()
{
    weight = 0;
    points.clear();
    normals.clear();
    tangents.clear();
}

void BlendShapeData::clear()
{
    name.clear();
    weight = 0;
    frames.clear();
}

Mesh::~Mesh() = default;

EntityType Mesh::getType() const { return EntityType::Mesh; }

bool Mesh::isGeometry() const { return true; }

void Mesh::serialize(std::ostream& os) const
{
    Transform::serialize(os);
    const uint32_t f = mesh_data_flags;
    writeValue(os, f);
    // An unchanged mesh ends here, after its transform part and flags word; deserialize returns at
    // the same place.
    if (f & MeshFlags::unchanged)
        return;
    if (f & MeshFlags::has_refine_settings)
        writeRefineSettings(os, refine_settings);
    if (f & MeshFlags::has_indices)
        writeRawVector(os, indices);
    if (f & MeshFlags::has_counts)
        writeRawVector(os, counts);
    if (f & MeshFlags::has_points)
        writeRawVector(os, points);
    if (f & MeshFlags::has_normals)
        writeRawVector(os, normals);
    if (f & MeshFlags::has_tangents)
        writeRawVector(os, tangents);
    if (f & MeshFlags::has_colors)
        writeRawVector(os, colors);
    if (f & MeshFlags::has_velocities)
        writeRawVector(os, velocities);
    if (f & MeshFlags::has_material_ids)
        writeRawVector(os, material_ids);
    if (f & MeshFlags::has_skeleton_root)
        writeString(os, skeleton_root);
    if (f & MeshFlags::has_bones) {
        writeValue(os, uint32_t(bones.size()));
        // Elements are dereferenced without a test, so the list must hold no null pointers; the
        // same goes for shapes and frames.
        for (const BoneDataPtr& bone : bones) {
            writeString(os, bone->name);
            writeValue(os, bone->bind_matrix);
            writeRawVector(os, bone->weights);
        }
    }
    if (f & MeshFlags::has_blendshape_list) {
        writeValue(os, uint32_t(blendshapes.size()));
        for (const BlendShapeDataPtr& shape : blendshapes) {
            writeString(os, shape->name);
            writeValue(os, shape->weight);
            writeValue(os, uint32_t(shape->frames.size()));
            for (const BlendShapeFrameDataPtr& frame : shape->frames) {
                writeValue(os, frame->weight);
                writeRawVector(os, frame->points);
                writeRawVector(os, frame->normals);
                writeRawVector(os, frame->tangents);
            }
        }
    }
    // Receivers expect the refine settings again after the blend shapes.
    if (f & MeshFlags::has_blendshapes)
        writeRefineSettings(os, refine_settings);
    if (f & MeshFlags::has_submeshes)
        writeRawVector(os, submeshes);
    if (f & MeshFlags::has_bounds)
        writeValue(os, bounds);
    // Channel i uses bit has_uv0 << i, so the channel bits must stay side by side in the flags
    // word.
    for (int i = 0; i < kUVChannels; ++i)
        if (f & (MeshFlags::has_uv0 << i))
            writeRawVector(os, m_uv[i]);
}

// Parts whose bit is clear keep what the mesh held before, so a used mesh needs clear first if no
// old part may remain.
void Mesh::deserialize(std::istream& is)
{
    Transform::deserialize(is);
    readValue(is, mesh_data_flags);
    const uint32_t f = mesh_data_flags;
    if (f & MeshFlags::unchanged)
        return;
    if (f & MeshFlags::has_refine_settings)
        readRefineSettings(is, refine_settings);
    if (f & MeshFlags::has_indices)
        readRawVector(is, indices);
    if (f & MeshFlags::has_counts)
        readRawVector(is, counts);
    if (f & MeshFlags::has_points)
        readRawVector(is, points);
    if (f & MeshFlags::has_normals)
        readRawVector(is, normals);
    if (f & MeshFlags::has_tangents)
        readRawVector(is, tangents);
    if (f & MeshFlags::has_colors)
        readRawVector(is, colors);
    if (f & MeshFlags::has_velocities)
        readRawVector(is, velocities);
    if (f & MeshFlags::has_material_ids)
        readRawVector(is, material_ids);
    if (f & MeshFlags::has_skeleton_root)
        readString(is, skeleton_root);
    if (f & MeshFlags::has_bones) {
        uint32_t count = 0;
        readValue(is, count);
        readList(is, bones, count, kMinBoneBytes, [&](BoneDataPtr& bone) {
            bone = makePooled<BoneData>();
            readString(is, bone->name);
            readValue(is, bone->bind_matrix);
            readRawVector(is, bone->weights);
        });
    }
    if (f & MeshFlags::has_blendshape_list) {
        uint32_t count = 0;
        readValue(is, count);
        readList(is, blendshapes, count, kMinBlendShapeBytes, [&](BlendShapeDataPtr& shape) {
            shape = makePooled<BlendShapeData>();
            readString(is, shape->name);
            readValue(is, shape->weight);
            uint32_t frame_count = 0;
            readValue(is, frame_count);
            readList(is, shape->frames, frame_count, kMinFrameBytes, [&](BlendShapeFrameDataPtr& frame) {
                frame = makePooled<BlendShapeFrameData>();
                readValue(is, frame->weight);
                readRawVector(is, frame->points);
                readRawVector(is, frame->normals);
                readRawVector(is, frame->tangents);
            });
        });
    }
    // This second copy overwrites the first. It depends on its own bit, so settings can arrive
    // here even when has_refine_settings is clear.
    if (f & MeshFlags::has_blendshapes)
        readRefineSettings(is, refine_settings);
    if (f & MeshFlags::has_submeshes)
        readRawVector(is, submeshes);
    if (f & MeshFlags::has_bounds)
        readValue(is, bounds);
    for (int i = 0; i < kUVChannels; ++i)
        if (f & (MeshFlags::has_uv0 << i))
            readRawVector(is, m_uv[i]);

    // Bones without a name are dropped only after the whole record is read, so the stream position
    // is not affected. The remaining bones keep their order but may move to lower indices.
    std::erase_if(bones, [](const BoneDataPtr& bone) { return !bone || bone->name.empty(); });
}

// Each array added to the mesh needs a line here, or a detached mesh would still point into memory
// it does not own.
void Mesh::detach()
{
    Transform::detach();
    points.detach();
    normals.detach();
    tangents.detach();
    colors.detach();
    velocities.detach();
    counts.detach();
    indices.detach();
    material_ids.detach();
    for (auto& uv : m_uv)
        uv.detach();
    for (const BoneDataPtr& bone : bones)
        bone->weights.detach();
    for (const BlendShapeDataPtr& shape : blendshapes) {
        for (const BlendShapeFrameDataPtr& frame : shape->frames) {
            frame->points.detach();
            frame->normals.detach();
            frame->tangents.detach();
        }
    }
    submeshes.detach();
    // The skin arrays are not on the wire, but they can be views after clone.
    skin_weights4.detach();
    skin_counts.detach();
    skin_offsets.detach();
    skin_weights.detach();
}

// Has to run after the last change to the data and before serialize, which goes by the bits alone.
// The unchanged and topology_unchanged bits are left as they are.
void Mesh::setupDataFlags()
{
    Transform::setupDataFlags();
    uint32_t& f = mesh_data_flags;
    setBit(f, MeshFlags::has_points, !points.empty());
    setBit(f, MeshFlags::has_normals, !normals.empty());
    setBit(f, MeshFlags::has_tangents, !tangents.empty());
    for (int i = 0; i < kUVChannels; ++i)
        setBit(f, MeshFlags::has_uv0 << i, !m_uv[i].empty());
    setBit(f, MeshFlags::has_colors, !colors.empty());
    setBit(f, MeshFlags::has_velocities, !velocities.empty());
    setBit(f, MeshFlags::has_counts, !counts.empty());
    setBit(f, MeshFlags::has_indices, !indices.empty());
    setBit(f, MeshFlags::has_material_ids, !material_ids.empty());
    // This bit is never switched on here, as the data does not show it; a bit set earlier is only
    // dropped when there are no ids.
    setBit(f, MeshFlags::packed_material_ids, (f & MeshFlags::packed_material_ids) && !material_ids.empty());
    setBit(f, MeshFlags::has_skeleton_root, !skeleton_root.empty());
    setBit(f, MeshFlags::has_bones, !bones.empty());
    // The empty test must come first, since front() on an empty vector is undefined. Only the
    // first shape's frames are looked at.
    setBit(f, MeshFlags::has_blendshape_list, !blendshapes.empty() && !blendshapes.front()->frames.empty());
    setBit(f, MeshFlags::has_blendshapes, !blendshapes.empty());
    setBit(f, MeshFlags::has_submeshes, !submeshes.empty());
    // Compared as values: -0 counts as zero and NaN as set.
    const float* b = &bounds.center.x;
    // Relies on six floats lying in a row from center.x.
    setBit(f, MeshFlags::has_bounds, std::any_of(b, b + 6, [](float v) { return v != 0.0f; }));
    // Other fields alone do not announce the settings: with flags 0 and unit_scale 1, a changed
    // max_bone_influence leaves the bit clear.
    setBit(f, MeshFlags::has_refine_settings,
           refine_settings.flags != 0 || refine_settings.unit_scale != 1.0f);
}

bool Mesh::isUnchanged() const
{
    return Transform::isUnchanged() && (mesh_data_flags & MeshFlags::unchanged) != 0;
}

bool Mesh::isTopologyUnchanged() const { return (mesh_data_flags & MeshFlags::topology_unchanged) != 0; }

void Mesh::clear()
{
    Transform::clear();
    mesh_data_flags = 0;
    refine_settings = RefineSettings();
    emptyAndFree(points);
    emptyAndFree(normals);
    emptyAndFree(tangents);
    emptyAndFree(colors);
    emptyAndFree(velocities);
    emptyAndFree(counts);
    emptyAndFree(indices);
    emptyAndFree(material_ids);
    for (auto& uv : m_uv)
        emptyAndFree(uv);
    skeleton_root.clear();
    // Drops this mesh's references; a bone or shape that is still held elsewhere lives on.
    bones.clear();
    blendshapes.clear();
    // Refinement refills submeshes on every use, so their storage is kept.
    submeshes.clear();
    bounds = Bounds();
    emptyAndFree(skin_weights4);
    emptyAndFree(skin_counts);
    emptyAndFree(skin_offsets);
    emptyAndFree(skin_weights);
    skin_weight_total = 0;
}

// Bones and blend shapes are not in the sum. After clear, submeshes is the one array here whose
// storage was kept.
size_t Mesh::retainedBytes() const
{
    size_t bytes = ownedBytes(points, normals, tangents, colors, velocities, counts, indices, material_ids,
                              submeshes, skin_weights4, skin_counts, skin_offsets, skin_weights);
    for (const auto& uv : m_uv)
        bytes += ownedBytes(uv);
    return bytes;
}

EntityPtr Mesh::clone(bool detach) const
{
    std::shared_ptr<Mesh> ret = makePooled<Mesh>();
    // Copying a mesh copies its fields and makes its arrays views of this mesh's.
    *ret = *this;
    // Without detach the clone reads this mesh's storage, so this mesh must outlive it and must
    // not reallocate or free those arrays meanwhile.
    if (detach)
        ret->detach();
    return ret;
}

} // namespace ms

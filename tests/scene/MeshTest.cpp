/*
 * Checks the byte layout of a serialized mesh and what reading, cloning, stripping and clearing do
 * to its contents. The usual path builds a mesh by hand or with triangle() or fullMesh(), lets
 * setupDataFlags() derive mesh_data_flags from the contents, and compares bytesOf() with words
 * spelled out in the test. The flag word decides which parts are written and read, so
 * setupDataFlags() has to run after the last edit and before serialization, except where a test
 * sets the word itself. The last tests shorten or overwrite a valid record and pass it to
 * readMesh(), which sorts the outcome into a ReadResult.
 */
#include "scene/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "SceneTestUtil.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

using namespace scene_test;

namespace {

const float kNaN = std::nanf("");

// Entity header of a mesh with id -1, host_id -1, an empty path, and a Transform word of 0.
Bytes meshHeader() { return concat({u32(4), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(""), u32(0)}); }

// The refine-settings record at its defaults: flags 0, max_bone_influence 255, unit_scale 1.
Bytes defaultRefineRecord() { return concat({u32(0), u32(255), f32(1.0f)}); }

// One triangle with normals, tangents, uv0 and a material id.
ms::MeshPtr triangle()
{
    // The flag word is not set up here, so a caller has to run setupDataFlags() before it
    // serializes the mesh. fullMesh() does so as its last step.
    auto m = ms::makePooled<ms::Mesh>();
    m->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m->tangents = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, -1}};
    m->m_uv[0] = {{0, 0}, {1, 0}, {0, 1}};
    m->counts = {3};
    m->indices = {0, 1, 2};
    m->material_ids = {7};
    return m;
}

// A mesh that uses every part of the record.
ms::MeshPtr fullMesh()
{
    ms::MeshPtr m = triangle();
    m->path = "/0/1";
    m->colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    m->velocities = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    m->m_uv[3] = {{5, 5}, {6, 6}, {7, 7}};
    m->skeleton_root = "root";
    auto bone = ms::makePooled<ms::BoneData>();
    bone->name = "hip";
    bone->weights = {1, 0.5f, 0};
    m->bones.push_back(bone);
    auto shape = ms::makePooled<ms::BlendShapeData>();
    shape->name = "smile";
    shape->weight = 0.25f;
    auto frame = ms::makePooled<ms::BlendShapeFrameData>();
    frame->weight = 1;
    frame->points = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    frame->tangents = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    shape->frames.push_back(frame);
    m->blendshapes.push_back(shape);
    m->refine_settings.flags = ms::RefineFlags::gen_tangents | ms::RefineFlags::split;
    // This value reaches the record only because the split flag is set on the line above; a record
    // without that flag has no split_limit word.
    m->refine_settings.split_limit = 65000;
    m->submeshes = {{3, 0, 2, 7}};
    m->bounds = {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
    m->setupDataFlags();
    return m;
}

TEST(Mesh, TriangleRecordHasFixedBytes)
{
    ms::MeshPtr m = triangle();
    m->setupDataFlags();
    // Bits 3 to 7 stand for indices, counts, points, normals and tangents, bit 12 for material ids
    // and bit 24 for uv0. Each array present is written as an element count followed by its
    // elements.
    EXPECT_EQ(m->mesh_data_flags, 0x010010F8u);
    const Bytes expected = concat({
        meshHeader(), u32(0x010010F8), u32(3), u32(0), u32(1), u32(2), // indices
        u32(1), u32(3),                                                // counts
        u32(3), floats({0, 0, 0, 1, 0, 0, 0, 1, 0}),                   // points
        u32(3), floats({0, 0, 1, 0, 0, 1, 0, 0, 1}),                   // normals
        u32(3), floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, -1}),         // tangents, 16 bytes each
        u32(1), u32(7),                                                // material ids
        u32(3), floats({0, 0, 1, 0, 0, 1}),                            // uv0
    });
    EXPECT_EQ(bytesOf(*m), expected);
}

TEST(Mesh, FreshAndStrippedRecordsHaveFixedBytes)
{
    const float inf = std::numeric_limits<float>::infinity();
    auto fresh = ms::makePooled<ms::Mesh>();
    // Until setupDataFlags() runs, a pooled mesh writes Transform word 14 followed by ten infinite
    // floats. Afterwards the word is 0 and the floats are gone, which is the form meshHeader()
    // relies on.
    EXPECT_EQ(bytesOf(*fresh), concat({u32(4), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(""), u32(14),
                                       floats({inf, inf, inf, inf, inf, inf, inf, inf, inf, inf}), u32(0)}));
    fresh->setupDataFlags();
    EXPECT_EQ(bytesOf(*fresh), concat({meshHeader(), u32(0)}));

    ms::MeshPtr base = fullMesh();
    ms::EntityPtr copy = base->clone(true);
    // Stripping against an equal base also empties the path: fullMesh() sets "/0/1", yet the copy
    // writes an empty string.
    ASSERT_TRUE(copy->strip(*base));
    copy->setupDataFlags();
    // The mesh word expected below, 0x000FC007, is bit 0 (unchanged), bit 1 (topology unchanged),
    // bit 2 (refine settings) and bits 14 to 19 (skeleton root, bones, blend shapes, submeshes,
    // bounds).
    EXPECT_TRUE(copy->isUnchanged());
    // Stripping keeps the records that take no part in the comparison; bit 0 leaves them out.
    EXPECT_EQ(bytesOf(*copy),
              concat({u32(4), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(""), u32(1), u32(0x000FC007)}));
}

TEST(Mesh, FullRecordRoundTripsBorrowedAndCopied)
{
    ms::MeshPtr m = fullMesh();
    const uint32_t f = m->mesh_data_flags;
    // Compared with the triangle, this adds bit 2 for refine settings, bits 10 and 11 for colors
    // and velocities, and bits 14 to 19. A uv channel n uses bit 24 + n, so m_uv[3] gives bit 27.
    EXPECT_EQ(f, 0x010FDCFCu | (1u << 27));
    const Bytes bytes = bytesOf(*m);

    // The callback runs for both stream kinds; memory is null for the one whose arrays must be
    // copied.
    readThroughBothStreams(bytes, [&](std::istream& in, const mu::MemoryStream* memory) {
        ms::EntityPtr e = ms::Entity::create(in);
        ASSERT_EQ(e->getType(), ms::EntityType::Mesh);
        EXPECT_TRUE(in.good());
        // No setupDataFlags() call comes first, so the bytes match only if the flag word was kept
        // exactly as it was read.
        EXPECT_EQ(bytesOf(*e), bytes);
        const auto& mesh = static_cast<const ms::Mesh&>(*e);
        if (memory) {
            EXPECT_TRUE(pointsInto(mesh.points.cdata(), *memory));
            EXPECT_TRUE(pointsInto(mesh.m_uv[3].cdata(), *memory));
            EXPECT_TRUE(pointsInto(mesh.bones[0]->weights.cdata(), *memory));
            EXPECT_TRUE(pointsInto(mesh.blendshapes[0]->frames[0]->tangents.cdata(), *memory));
        } else {
            EXPECT_FALSE(mesh.points.isView());
            EXPECT_FALSE(mesh.blendshapes[0]->frames[0]->points.isView());
        }
        EXPECT_EQ(mesh.refine_settings.split_limit, 65000);
        EXPECT_EQ(mesh.skeleton_root, "root");
    });
}

TEST(Mesh, UnchangedMeshWritesOnlyItsWordAndReadingKeepsFields)
{
    ms::Mesh m;
    m.points = {{1, 2, 3}};
    // The word is set by hand to bit 0 plus bit 5, 0x21. Bit 0 wins: the word is written with bit
    // 5 still in it, but no point follows.
    m.mesh_data_flags = ms::MeshFlags::unchanged | ms::MeshFlags::has_points;
    EXPECT_EQ(bytesOf(m), concat({u32(4), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(""), u32(14),
                                  floats({INFINITY, INFINITY, INFINITY, INFINITY, INFINITY, INFINITY,
                                          INFINITY, INFINITY, INFINITY, INFINITY}),
                                  u32(0x21)}));

    ms::Mesh target;
    target.points = {{9, 9, 9}};
    target.refine_settings.flags = 5;
    // There is no leading type word because deserialize() starts at the id; Entity::create() is
    // what consumes the type. The data ends right after 0x21, so the reader has to stop there
    // despite the points bit.
    auto in =
        stringStreamOf(concat({u32(0), u32(0), str(""), u32(ms::TransformFlags::unchanged), u32(0x21)}));
    target.deserialize(in);
    EXPECT_EQ(target.mesh_data_flags, 0x21u);
    EXPECT_EQ(target.points[0], (mu::float3{9, 9, 9}));
    EXPECT_EQ(target.refine_settings.flags, 5u);
}

TEST(Mesh, BlendShapesPutARefineRecordAfterTheirList)
{
    ms::Mesh m;
    auto shape = ms::makePooled<ms::BlendShapeData>();
    shape->name = "s";
    auto frame = ms::makePooled<ms::BlendShapeFrameData>();
    frame->weight = 1;
    frame->points = {{1, 2, 3}};
    frame->tangents = {{4, 5, 6}};
    shape->frames.push_back(frame);
    m.blendshapes.push_back(shape);
    m.setupDataFlags();
    // Bit 16 announces the list and bit 17 the refine record behind it. That is why twelve bytes
    // of default settings are written although bit 2 is clear.
    EXPECT_EQ(m.mesh_data_flags, (1u << 16) | (1u << 17));
    // In order: one shape, its name, its weight 0, one frame, the frame's weight 1, one point, an
    // empty array written as count 0, then one tangent.
    const Bytes list = concat({u32(1), str("s"), f32(0), u32(1), f32(1), u32(1), floats({1, 2, 3}), u32(0),
                               u32(1), floats({4, 5, 6})});
    EXPECT_EQ(bytesOf(m), concat({meshHeader(), u32(0x30000), list, defaultRefineRecord()}));

    m.refine_settings.flags = ms::RefineFlags::gen_normals;
    m.setupDataFlags();
    // With bit 2 set the same settings appear twice, once ahead of the list and once after it. A
    // reader has to consume both copies to stay in step.
    const Bytes refine = concat({u32(ms::RefineFlags::gen_normals), u32(255), f32(1.0f)});
    EXPECT_EQ(bytesOf(m), concat({meshHeader(), u32(0x30004), refine, list, refine}));
}

TEST(Mesh, BlendShapesWithoutFramesInTheFirstAreNotWritten)
{
    ms::Mesh m;
    // The first shape decides for the whole list. It has no frames, so bit 16 stays clear and the
    // second shape is not written either, although it has one. Bit 17 is still set, since the list
    // itself is not empty.
    m.blendshapes.push_back(ms::makePooled<ms::BlendShapeData>());
    auto second = ms::makePooled<ms::BlendShapeData>();
    second->frames.push_back(ms::makePooled<ms::BlendShapeFrameData>());
    m.blendshapes.push_back(second);
    m.setupDataFlags();
    EXPECT_EQ(m.mesh_data_flags, 1u << 17);
    EXPECT_EQ(bytesOf(m), concat({meshHeader(), u32(1u << 17), defaultRefineRecord()}));

    auto in = stringStreamOf(bytesOf(m));
    ms::EntityPtr back = ms::Entity::create(in);
    EXPECT_TRUE(static_cast<ms::Mesh&>(*back).blendshapes.empty());
}

TEST(Mesh, RefineRecordCarriesTheFieldsItsFlagsCallFor)
{
    ms::Mesh m;
    ms::RefineSettings& r = m.refine_settings;
    r.flags = ms::RefineFlags::split | ms::RefineFlags::gen_normals_angle |
              ms::RefineFlags::apply_transform1 | ms::RefineFlags::apply_transform2 |
              ms::RefineFlags::mirror_in_space | ms::RefineFlags::aux_value_b;
    r.split_limit = 10;
    r.smoothing_angle = 30;
    // The matrices start as identity, and each gets a different value at a different flat index
    // (12, 13, 14), so swapping two of them in the record would show up in the bytes.
    r.transform1[12] = 1;
    r.transform2[13] = 2;
    r.mirror_space[14] = 3;
    r.aux_value = 7;
    m.setupDataFlags();
    EXPECT_EQ(m.mesh_data_flags, 4u);
    const Bytes expected = concat({
        meshHeader(),
        u32(4),
        u32(r.flags),
        u32(255),
        f32(1),
        u32(10),
        f32(30),
        floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}),
        floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1}),
        floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1}),
        f32(7),
    });
    EXPECT_EQ(bytesOf(m), expected);
    auto in = stringStreamOf(expected);
    ms::EntityPtr back = ms::Entity::create(in);
    // Equality holds because the fields that no flag calls for are still at their defaults; other
    // values in them would not have travelled.
    EXPECT_EQ(static_cast<ms::Mesh&>(*back).refine_settings, r);
}

TEST(Mesh, DefaultRefineFlagsAndUnitScaleLeaveTheRecordOut)
{
    ms::Mesh m;
    // Only nonzero flags or a unit_scale other than 1 set bit 2. With flags at 0 these two values
    // are silently left out of the record.
    m.refine_settings.max_bone_influence = 4;
    m.refine_settings.split_limit = 100;
    m.setupDataFlags();
    EXPECT_EQ(m.mesh_data_flags, 0u);
    EXPECT_EQ(bytesOf(m), concat({meshHeader(), u32(0)}));

    m.refine_settings = ms::RefineSettings();
    m.refine_settings.unit_scale = 0.01f;
    m.setupDataFlags();
    EXPECT_EQ(m.mesh_data_flags, 4u);
    m.refine_settings.unit_scale = kNaN;
    m.setupDataFlags();
    EXPECT_EQ(m.mesh_data_flags, 4u) << "NaN compares unequal to 1";
}

// Pairs bounds with whether setupDataFlags() should announce them. Negative zero compares equal to
// 0 and counts as empty, while NaN compares unequal to it and is written.
struct BoundsCase {
    ms::Bounds bounds;
    bool written;
};

TEST(Mesh, BoundsAreWrittenWhenAnyValueIsNonZero)
{
    const BoundsCase cases[] = {
        {{{0, 0, 0}, {0, 0, 0}}, false},
        {{{-0.0f, 0, 0}, {0, 0, -0.0f}}, false},
        {{{0, 0, 0}, {0, 0, 1}}, true},
        {{{kNaN, 0, 0}, {0, 0, 0}}, true},
    };
    for (const BoundsCase& c : cases) {
        ms::Mesh m;
        m.bounds = c.bounds;
        m.setupDataFlags();
        EXPECT_EQ((m.mesh_data_flags & ms::MeshFlags::has_bounds) != 0, c.written);
        if (c.written) {
            // The extra 4 bytes are the mesh flag word and the 24 are the six floats of center and
            // size.
            EXPECT_EQ(bytesOf(m).size(), meshHeader().size() + 4 + 24) << "24 bytes, no count";
        }
    }

    // A reader keeps its own bounds when none are written.
    ms::Mesh src;
    src.setupDataFlags();
    ms::Mesh dst;
    dst.bounds = {{1, 1, 1}, {2, 2, 2}};
    auto in = stringStreamOf(bytesOf(src));
    int32_t type;
    // Takes the type word off the stream first, because deserialize() expects to begin at the id.
    ms::readValue(in, type);
    dst.deserialize(in);
    EXPECT_EQ(dst.bounds, (ms::Bounds{{1, 1, 1}, {2, 2, 2}}));
}

TEST(Mesh, BonesReadWithEmptyNamesAreDropped)
{
    ms::Mesh m;
    for (const char* name : {"a", "", "c"}) {
        auto bone = ms::makePooled<ms::BoneData>();
        bone->name = name;
        m.bones.push_back(bone);
    }
    // All three bones go into the record and the reader discards the unnamed one, so "c" moves
    // from index 2 to index 1.
    m.setupDataFlags();
    auto in = stringStreamOf(bytesOf(m));
    ms::EntityPtr back = ms::Entity::create(in);
    const auto& bones = static_cast<ms::Mesh&>(*back).bones;
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0]->name, "a");
    EXPECT_EQ(bones[1]->name, "c");
}

TEST(Mesh, UntouchedFlagBitsSurviveSetup)
{
    ms::Mesh m;
    m.material_ids = {1};
    // Bits 8, 9 and 20 to 23 must come through setupDataFlags() unaltered. Bits 0 and 1 survive as
    // well, which is the 3u in both expectations, so a reused mesh stays marked unchanged until
    // something else clears them.
    const uint32_t kept = (1u << 8) | (1u << 9) | (0xFu << 20);
    m.mesh_data_flags = kept | ms::MeshFlags::packed_material_ids | ms::MeshFlags::unchanged |
                        ms::MeshFlags::topology_unchanged;
    m.setupDataFlags();
    EXPECT_EQ(m.mesh_data_flags,
              kept | ms::MeshFlags::packed_material_ids | ms::MeshFlags::has_material_ids | 3u);

    m.material_ids.clear();
    m.setupDataFlags();
    EXPECT_EQ(m.mesh_data_flags, kept | 3u) << "bit 13 only while material ids exist";
}

TEST(Mesh, CloneViewsOrOwnsTheSourceArrays)
{
    ms::MeshPtr src = fullMesh();
    ms::EntityPtr view = src->clone(false);
    const auto& v = static_cast<const ms::Mesh&>(*view);
    EXPECT_EQ(v.points.cdata(), src->points.cdata());
    EXPECT_TRUE(v.points.isView());
    EXPECT_EQ(v.bones[0], src->bones[0]) << "records are shared";
    EXPECT_EQ(bytesOf(v), bytesOf(*src));
    // The view points into the source's arrays, so it is released before the source is.
    view.reset();

    // Taken now because the source no longer exists when the detached clone is compared.
    const Bytes bytes = bytesOf(*src);
    ms::EntityPtr owned = src->clone(true);
    src.reset(); // the source's arrays and records go back to their pools
    const auto& o = static_cast<const ms::Mesh&>(*owned);
    EXPECT_FALSE(o.points.isView());
    EXPECT_EQ(o.points[1], (mu::float3{1, 0, 0}));
    EXPECT_EQ(bytesOf(o), bytes);
}

TEST(Mesh, DetachedCloneOfAStreamReadOutlivesTheBuffer)
{
    const Bytes bytes = bytesOf(*fullMesh());
    ms::EntityPtr kept;
    {
        mu::MemoryStream memory(bufferOf(bytes));
        // Arrays read from a memory stream point into its buffer. Declared after the stream, this
        // mesh is destroyed before it, and only the detached clone leaves the block, including its
        // bone and blend shape arrays.
        ms::EntityPtr read = ms::Entity::create(memory);
        kept = read->clone(true);
    }
    const auto& m = static_cast<const ms::Mesh&>(*kept);
    EXPECT_EQ(m.blendshapes[0]->frames[0]->points[0], (mu::float3{0, 0, 1}));
    EXPECT_EQ(m.bones[0]->weights[1], 0.5f);
    EXPECT_EQ(bytesOf(m), bytes);
}

TEST(Mesh, ClearFreesArraysButKeepsSubmeshStorage)
{
    ms::MeshPtr m = fullMesh();
    // Makes sure the vector has a nonzero capacity, so that keeping it differs visibly from
    // freeing it.
    m->submeshes.resize(8);
    const size_t capacity = m->submeshes.capacity();
    m->clear();
    EXPECT_EQ(m->points.capacity(), 0u);
    EXPECT_EQ(m->points.cdata(), nullptr);
    EXPECT_TRUE(m->submeshes.empty());
    EXPECT_EQ(m->submeshes.capacity(), capacity);
    EXPECT_TRUE(m->bones.empty());
    EXPECT_TRUE(m->skeleton_root.empty());
    EXPECT_EQ(m->bounds, ms::Bounds());
    EXPECT_EQ(m->refine_settings, ms::RefineSettings());
    EXPECT_EQ(m->mesh_data_flags, 0u);
    // Neither mesh has had setupDataFlags() called since, so the match also covers the Transform
    // part going back to its initial state.
    ms::Mesh fresh;
    EXPECT_EQ(bytesOf(*m), bytesOf(fresh));
}

// Reads a record and reports whether the read ended cleanly: either a failed stream or a
// std::runtime_error, or a complete read.
enum class ReadResult { Complete, Failed, Threw };

// Creates an entity from the stream, then runs the flag setup, serialization, checksum and hash on
// it even if the stream has failed, so a half-read mesh is exercised too. Only std::runtime_error
// is turned into a result. Others, such as std::bad_alloc from an oversized allocation, escape and
// fail the test.
ReadResult readMesh(std::istream& in)
{
    try {
        ms::EntityPtr e = ms::Entity::create(in);
        // Whatever came out must be usable.
        e->setupDataFlags();
        (void)bytesOf(*e);
        (void)e->checksumGeom();
        (void)e->hash();
        return in.fail() ? ReadResult::Failed : ReadResult::Complete;
    } catch (const std::runtime_error&) {
        return ReadResult::Threw;
    }
}

TEST(Mesh, EveryTruncationFailsCleanly)
{
    const Bytes bytes = bytesOf(*fullMesh());
    // Covers every proper prefix, from no bytes at all to one byte short. The full record is read
    // after the loop to show that Complete can be reached.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const Bytes part(bytes.begin(), bytes.begin() + long(cut));
        readThroughBothStreams(part, [&](std::istream& in) {
            EXPECT_NE(readMesh(in), ReadResult::Complete) << "cut at " << cut;
        });
    }
    mu::MemoryStream whole(bufferOf(bytes));
    EXPECT_EQ(readMesh(whole), ReadResult::Complete);
}

TEST(Mesh, HugeCountsAnywhereFailCleanly)
{
    const Bytes bytes = bytesOf(*fullMesh());
    // Every aligned word in turn (counts, lengths, flag words and values alike).
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        Bytes damaged = bytes;
        for (int k = 0; k < 4; ++k)
            damaged[at + size_t(k)] = 0xFF;
        // The result is ignored because a damaged float or id can still give a complete read; the
        // check is that no other exception or crash comes out.
        readThroughBothStreams(damaged, [](std::istream& in) { (void)readMesh(in); });
    }

    // The points count in particular: 0xFFFFFFFF points cannot be read from either stream kind.
    ms::MeshPtr t = triangle();
    t->setupDataFlags();
    Bytes damaged = bytesOf(*t);
    // Skips the 20-byte header, the flag word (4), the indices as a count and three values (16)
    // and the counts as a count and one value (8), which gives offset 48. The assertion below
    // catches a layout change before the wrong word is overwritten.
    const size_t points_count = meshHeader().size() + 4 + 16 + 8;
    ASSERT_EQ(damaged[points_count], 3);
    for (int k = 0; k < 4; ++k)
        damaged[points_count + size_t(k)] = 0xFF;
    // Here the outcome is exact: the oversized count has to put the stream into its failed state,
    // not raise an exception.
    readThroughBothStreams(damaged, [](std::istream& in) { EXPECT_EQ(readMesh(in), ReadResult::Failed); });
}

} // namespace

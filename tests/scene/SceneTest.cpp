/*
 * Pins down the scene record byte by byte and checks how reading reacts to damaged input. A record
 * is an 8-byte hash, a flag word and then the sections whose bits are set; serialize recomputes
 * the flags, and create or deserialize rebuilds the scene and checks the stream state before the
 * hash. The first tests compare against hand-written bytes, later ones write fullScene(), alter or
 * cut the bytes and read them back. Many reads run through a memory stream, whose buffer the scene
 * may borrow from, as well as through a string stream. Scenes come from a last-in-first-out pool,
 * which some tests use to get the same object back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "SceneTestUtil.h"
#include "scene/AnimationClip.h"
#include "scene/Camera.h"
#include "scene/Curve.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Points.h"
#include "scene/Pool.h"
#include "scene/Scene.h"
#include "tests/support/HeapInUse.h"

using namespace scene_test;

namespace {

// Returns the message of the runtime error that reading `b` raises, or an empty string when the
// read succeeds, so an accepted record fails the comparison with the expected message. Other
// exception types pass through and fail the test.
std::string errorOf(const Bytes& b)
{
    auto is = memoryStreamOf(b);
    try {
        ms::Scene::create(is);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

// 8 bytes of hash, 4 of flags and 8 of settings make the 20. The settings section is written even
// when its values are the defaults.
TEST(SceneRecord, EmptySceneIsTwentyBytes)
{
    auto scene = ms::makePooledScene();
    // clang-format off
    const uint8_t expected[] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // hash 0
        0x01, 0x00, 0x00, 0x00,                         // flags: settings only
        0x00, 0x00, 0x00, 0x00,                         // handedness 0
        0x00, 0x00, 0x80, 0x3F,                         // scale factor 1.0
    };
    // clang-format on
    EXPECT_EQ(bytesOf(*scene), Bytes(std::begin(expected), std::end(expected)));
    // The flags are set as a side effect of serializing, so this check has to follow bytesOf.
    EXPECT_EQ(scene->data_flags, 1u);

    auto is = memoryStreamOf(Bytes(std::begin(expected), std::end(expected)));
    auto r = ms::Scene::create(is);
    EXPECT_EQ(r->settings.scale_factor, 1.0f);
    EXPECT_TRUE(r->assets.empty() && r->entities.empty());
}

// The scene hash is the sum of its parts, so with a single asset it equals that asset's hash.
// Strings and payloads are padded to whole words: the 9 payload bytes get 3 zeros, the 1-byte name
// as well.
TEST(SceneRecord, OneAssetSceneBytes)
{
    auto scene = ms::makePooledScene();
    auto file = ms::makePooled<ms::FileAsset>();
    file->name = "f";
    file->id = 1;
    setBytes(file->data, "ABCDEFGHI"); // 9 bytes: hash of the last 8
    scene->assets.push_back(file);
    // clang-format off
    const uint8_t expected[] = {
        'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',         // hash: the file's last 8 bytes
        0x03, 0x00, 0x00, 0x00,                         // flags: settings, assets
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, // settings
        0x01, 0x00, 0x00, 0x00,                         // asset count
        0x01, 0x00, 0x00, 0x00,                         // file asset
        0x01, 0x00, 0x00, 0x00, 'f', 0x00, 0x00, 0x00,  // name
        0x01, 0x00, 0x00, 0x00,                         // id
        0x09, 0x00, 0x00, 0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0x00, 0x00, 0x00,
    };
    // clang-format on
    const Bytes b = bytesOf(*scene);
    EXPECT_EQ(b, Bytes(std::begin(expected), std::end(expected)));

    auto is = memoryStreamOf(b);
    auto r = ms::Scene::create(is);
    ASSERT_EQ(r->assets.size(), 1u);
    EXPECT_EQ(r->assets[0]->name, "f");
    // Writing the scene just read must reproduce the record, which also shows that reading lost
    // nothing.
    EXPECT_EQ(bytesOf(*r), b);
}

// Follows the flag word as lists fill and empty: 0x05 is settings (1) and entities (4), 0x41 is
// settings and instance entities (0x40), and 0x61 adds property infos (0x20).
TEST(SceneRecord, SectionFlagsAndOrder)
{
    auto scene = ms::makePooledScene();
    auto t = ms::makePooled<ms::Transform>();
    t->setupDataFlags();
    scene->entities.push_back(t);
    // Called for its side effect: serializing recomputes data_flags.
    bytesOf(*scene);
    EXPECT_EQ(scene->data_flags, 0x05u);

    // The entity bit must vanish again, so the flags have to be derived from the lists on each
    // write and not just added to.
    scene->entities.clear();
    scene->instance_entities.push_back(t);
    bytesOf(*scene);
    EXPECT_EQ(scene->data_flags, 0x41u);

    auto pinfo = ms::PropertyInfo::create();
    pinfo->name = "p";
    scene->property_infos.push_back(pinfo);
    const Bytes b = bytesOf(*scene);
    // The instance entities have the higher bit (0x40 against 0x20) and yet come first, so the
    // section order cannot be read off the bit order. Each section starts with its element count,
    // here 1.
    EXPECT_EQ(scene->data_flags, 0x61u);
    // Instance entities (a transform record beginning with type code 1) come before the property
    // info (beginning with its type 0).
    const Bytes tail = concat({u32(1), bytesOf(*t), u32(1), bytesOf(*pinfo)});
    EXPECT_EQ(Bytes(b.end() - tail.size(), b.end()), tail);
}

// One almost empty record per section, with ids 1 and 2 and sub_type 5 as markers that tell
// similar sections apart. The objects carry no content to hash, hence the hash of 0. After
// setupDataFlags an unset transform writes a flag word of 0 and no fields, so its record ends
// there.
TEST(SceneRecord, EverySectionInWireOrderBytes)
{
    auto scene = ms::makePooledScene();
    scene->assets.push_back(ms::makePooled<ms::FileAsset>());
    auto t = ms::makePooled<ms::Transform>();
    t->id = 1;
    t->setupDataFlags();
    scene->entities.push_back(t);
    scene->constraints.push_back(ms::makePooled<ms::AimConstraint>());
    scene->instance_infos.push_back(ms::makePooled<ms::InstanceInfo>());
    auto inst = ms::makePooled<ms::Transform>();
    inst->id = 2;
    inst->setupDataFlags();
    scene->instance_entities.push_back(inst);
    auto pinfo = ms::PropertyInfo::create();
    pinfo->sub_type = 5;
    scene->property_infos.push_back(pinfo);
    // clang-format off
    const uint8_t expected[] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // hash 0
        0x7F, 0x00, 0x00, 0x00,                         // every section
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, // settings
        0x01, 0x00, 0x00, 0x00,                         // assets: 1
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00,                         // entities: 1
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00,                         // constraints: 1
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00,                         // instance infos: 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00,                         // instance entities: 1
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00,                         // property infos: 1
        0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    // clang-format on
    const Bytes b = bytesOf(*scene);
    EXPECT_EQ(b, Bytes(std::begin(expected), std::end(expected)));

    auto is = memoryStreamOf(b);
    auto r = ms::Scene::create(is);
    // The last two sections are checked by their markers, since a reader that took them in bit
    // order would go wrong here.
    ASSERT_EQ(r->instance_entities.size(), 1u);
    EXPECT_EQ(r->instance_entities[0]->id, 2);
    ASSERT_EQ(r->property_infos.size(), 1u);
    EXPECT_EQ(r->property_infos[0]->sub_type, 5);
    EXPECT_EQ(bytesOf(*r), b);
}

// A pooled transform that never had its flags set up keeps the defaults, and serializing the scene
// must not change that.
TEST(SceneRecord, EntitiesAreWrittenAsTheyAreWithoutFlagSetup)
{
    auto scene = ms::makePooledScene();
    auto t = ms::makePooled<ms::Transform>();
    scene->entities.push_back(t);
    const Bytes b = bytesOf(*scene);
    EXPECT_EQ(t->data_flags, ms::TransformFlags::defaults);
    // The first entity starts at 24: 20 bytes of hash, flags and settings, and 4 of entity count.
    EXPECT_EQ(Bytes(b.begin() + 24, b.end()), bytesOf(*t));
    // The entity itself takes 16 bytes for type, id, host id and an empty path, 4 for its flags,
    // and 40 for the fields that the default flags select. With flags set up it would be 20 bytes
    // in total.
    EXPECT_EQ(b.size(), 24u + 16u + 4u + 40u);
}

// Bits 8 and 31 name no section of this record; bit 0 is the settings. Recomputing the flags on
// write must keep such bits, so that the record comes out as it went in.
TEST(SceneRecord, UnknownFlagBitsAreCarried)
{
    const Bytes b = concat({Bytes(8, 0), u32(0x80000101), i32(0), f32(1)});
    auto is = memoryStreamOf(b);
    auto r = ms::Scene::create(is);
    EXPECT_EQ(r->data_flags, 0x80000101u);
    EXPECT_EQ(bytesOf(*r), b);
}

// Deserializes into a scene that already holds an asset. The stream has the entity section alone,
// and a section whose bit is clear must leave its list as it was. Starting from a filled target
// therefore needs a clear first if old content is unwanted.
TEST(SceneRecord, ClearSectionLeavesListsUntouched)
{
    auto scene = ms::makePooledScene();
    scene->assets.push_back(ms::makePooled<ms::FileAsset>());
    auto t = ms::makePooled<ms::Transform>();
    t->setupDataFlags();
    // The stored hash of 0 passes because neither the empty asset nor the unset transform adds to
    // the sum.
    const Bytes b = concat({Bytes(8, 0), u32(0x04), u32(1), bytesOf(*t)});
    auto is = memoryStreamOf(b);
    scene->deserialize(is);
    EXPECT_EQ(scene->assets.size(), 1u);
    EXPECT_EQ(scene->entities.size(), 1u);
    // No settings section: they keep their values.
    EXPECT_EQ(scene->settings.scale_factor, 1.0f);
}

// The sum is unsigned 64-bit, so an overflow wraps and the order of the entities does not matter.
TEST(SceneHash, SumOfAssetEntityAndInstanceHashesOnly)
{
    auto scene = fullScene();
    uint64_t expected = 0;
    for (const auto& a : scene->assets)
        expected += a->hash();
    for (const auto& e : scene->entities)
        expected += e->hash();
    for (const auto& e : scene->instance_entities)
        expected += e->hash();
    EXPECT_EQ(scene->hash(), expected);
    // Guards the test itself: a sum of 0 would also match a hash that covered nothing.
    EXPECT_NE(expected, 0u);

    // Constraints, property infos and settings are outside the hash, so a change to them goes
    // unnoticed by the check on reading.
    scene->constraints[0]->path = "/other";
    scene->property_infos[0]->name = "X";
    scene->settings.handedness = 0;
    EXPECT_EQ(scene->hash(), expected);
}

TEST(SceneRead, AlteredHashIsRejectedAfterTheWholeRead)
{
    auto scene = fullScene();
    Bytes b = bytesOf(*scene);
    // Flips the lowest bit of the stored hash and leaves the content intact.
    b[0] ^= 1;
    auto is = memoryStreamOf(b);
    auto target = ms::makePooledScene();
    try {
        target->deserialize(is);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[Meshtide] scene hash doesn't match");
    }
    // The hash is compared after the last section, so a caller of deserialize finds the target
    // filled despite the exception.
    EXPECT_EQ(target->entities.size(), 6u);
    EXPECT_EQ(target->property_infos.size(), 1u);

    // Through create, the scene goes back to its pool.
    auto again = memoryStreamOf(b);
    ms::Scene* raw = nullptr;
    {
        // The probe returns to the pool at the end of this block and lies on top of the free list,
        // so the next scene that create takes is this very object.
        auto probe = ms::makePooledScene();
        raw = probe.get();
    }
    EXPECT_THROW(ms::Scene::create(again), std::runtime_error);
    // Getting the same address shows that the failed create released its scene, and the empty list
    // shows that it was cleared on the way.
    auto next = ms::makePooledScene();
    EXPECT_EQ(next.get(), raw);
    EXPECT_TRUE(next->entities.empty());
}

// Each record has the settings and one section with a single element whose type code is out of
// range: 9 for an asset, 7 for an entity, and 6 for a constraint, where 5 is the last valid one.
// The messages are those of the element factories and must come through unchanged.
TEST(SceneRead, UnknownCodesAreRejectedByTheirFactories)
{
    const Bytes asset = concat({Bytes(8, 0), u32(0x03), i32(0), f32(1), u32(1), i32(9), str(""), i32(-1)});
    EXPECT_EQ(errorOf(asset), "Asset::create() failed");
    const Bytes entity =
        concat({Bytes(8, 0), u32(0x05), i32(0), f32(1), u32(1), i32(7), i32(-1), i32(-1), str(""), u32(0)});
    EXPECT_EQ(errorOf(entity), "Entity::create() failed");
    const Bytes constraint =
        concat({Bytes(8, 0), u32(0x09), i32(0), f32(1), u32(1), i32(6), str(""), u32(0)});
    EXPECT_EQ(errorOf(constraint), "Constraint::create() failed");
}

TEST(SceneRead, StreamThatEndsInsideASectionIsRejected)
{
    // The file asset's payload was cut: the hash of what was read (0) happens to match.
    const Bytes cut = concat(
        {Bytes(8, 0), u32(0x03), i32(0), f32(1), u32(1), i32(1), str(""), i32(-1), u32(12), Bytes(4, 0)});
    // The payload announces 12 bytes and 4 follow. Since the hash matches, the stream state is
    // what has to give the cut away.
    EXPECT_EQ(errorOf(cut), "[Meshtide] scene stream failed");
    // A count larger than the data.
    const Bytes count = concat({Bytes(8, 0), u32(0x21), i32(0), f32(1), u32(1000)});
    EXPECT_EQ(errorOf(count), "[Meshtide] scene stream failed");
    // Ten bytes end in the middle of the flag word: 8 of hash and 2 of its 4.
    EXPECT_EQ(errorOf(Bytes(10, 0)), "[Meshtide] scene stream failed");
}

TEST(SceneRoundTrip, FullSceneIsByteForByteThroughBothStreamKinds)
{
    auto scene = fullScene();
    const Bytes b = bytesOf(*scene);
    EXPECT_EQ(scene->data_flags, 0x7Fu);

    // `memory` points to the memory stream in one pass and is null in the other, which lets the
    // callback tell the two apart.
    readThroughBothStreams(b, [&](std::istream& in, const mu::MemoryStream* memory) {
        auto read = ms::Scene::create(in);
        ASSERT_EQ(read->assets.size(), 5u);
        ASSERT_EQ(read->entities.size(), 6u);
        ASSERT_EQ(read->constraints.size(), 5u);
        ASSERT_EQ(read->instance_infos.size(), 1u);
        ASSERT_EQ(read->property_infos.size(), 1u);
        ASSERT_EQ(read->instance_entities.size(), 1u);
        // Must list the kinds in the order in which fullScene() adds its entities.
        const ms::EntityType kinds[] = {ms::EntityType::Transform, ms::EntityType::Camera,
                                        ms::EntityType::Light,     ms::EntityType::Mesh,
                                        ms::EntityType::Points,    ms::EntityType::Curve};
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(read->entities[i]->getType(), kinds[i]);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(read->assets[size_t(i)]->getAssetType(), i + 1);
            EXPECT_EQ(read->constraints[size_t(i)]->getType(), i + 1);
        }
        EXPECT_EQ(read->settings.handedness, 3);
        const auto& points = static_cast<ms::Mesh&>(*read->entities[3]).points;
        // From a memory stream the points are a view into its buffer, so that buffer has to
        // outlive the scene. From another stream the mesh owns its data.
        if (memory)
            EXPECT_TRUE(pointsInto(points.cdata(), *memory));
        else
            EXPECT_FALSE(points.isView());
        EXPECT_EQ(bytesOf(*read), b);
    });
}

// Copies what the stream's buffer holds, to compare it with the output of a plain string stream.
Bytes bufferBytes(const mu::MemoryStream& stream)
{
    const auto& buffer = stream.getBuffer();
    return Bytes(buffer.cbegin(), buffer.cend());
}

// A scene of one mesh large enough for a memory stream's streaming stores (more than 8 MiB, arrays
// of more than 16 KiB), next to the full scene and to the mesh alone.
TEST(SceneRecord, ReservedAndReusedStreamsWriteThePlainBytes)
{
    auto big = ms::makePooledScene();
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = "/big";
    // 800000 points of 12 bytes are 9.6 million bytes, past the 8 MiB mark by themselves.
    mesh->points.resize(800000);
    for (size_t i = 0; i < mesh->points.size(); ++i)
        mesh->points[i] = {float(i), float(i % 7), -float(i)};
    // 300001 indices take 1200004 bytes, 4 more than a multiple of 16, so a copy in wide blocks
    // has a tail to handle.
    mesh->indices.resize(300001);
    for (size_t i = 0; i < mesh->indices.size(); ++i)
        mesh->indices[i] = int32_t(i * 3);
    mesh->setupDataFlags();
    big->entities = {mesh};

    mu::MemoryStream reused;
    const ms::ScenePtr full = fullScene();
    // The small scene comes before and after the big one: in the last round the reused buffer is
    // far larger than the record, and stale bytes or a stale size would show.
    for (const ms::ScenePtr& scene : {full, big, full}) {
        SCOPED_TRACE(scene->entities.size());
        const Bytes plain = bytesOf(*scene);
        mu::MemoryStream fresh;
        scene->serialize(fresh);
        // Written directly, the stream must be flushed before its buffer is looked at.
        // serializeReserved needs no such call here.
        fresh.flush();
        EXPECT_EQ(bufferBytes(fresh), plain);
        mu::MemoryStream reserved;
        mu::serializeReserved(reserved, *scene);
        EXPECT_EQ(bufferBytes(reserved), plain);
        // The reused stream holds a larger record before the small ones.
        reused.reset();
        mu::serializeReserved(reused, *scene);
        EXPECT_EQ(bufferBytes(reused), plain);
    }
    // The same helper also takes an object that is no scene.
    const Bytes plain = bytesOf(*mesh);
    reused.reset();
    mu::serializeReserved(reused, *mesh);
    EXPECT_EQ(bufferBytes(reused), plain);
}

// Cuts the record at each length from 0 to one byte short of the whole. Every cut must report the
// stream failure and not a hash mismatch, so the stream state has to be checked before the hash,
// and no factory may trip over missing data first.
TEST(SceneRobustness, EveryTruncationGivesACleanError)
{
    auto scene = fullScene();
    const Bytes b = bytesOf(*scene);
    for (size_t n = 0; n < b.size(); ++n) {
        const Bytes cut(b.begin(), b.begin() + n);
        readThroughBothStreams(cut, [&](std::istream& is) {
            try {
                ms::Scene::create(is);
                ADD_FAILURE() << "truncation at " << n << " accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "[Meshtide] scene stream failed") << "truncation at " << n;
            }
        });
    }
}

namespace {

// Reads `damaged` from a memory stream and from a string stream: each read either fails with a
// runtime error or gives a scene that can be written again, and never runs out of memory.
void expectCleanErrorOrValidScene(const Bytes& damaged)
{
    readThroughBothStreams(damaged, [&](std::istream& is) {
        try {
            auto r = ms::Scene::create(is);
            // Writing the scene again walks through what was read, so a list or view that does not
            // fit its data would surface here.
            bytesOf(*r);
        } catch (const std::runtime_error&) {
        } catch (const std::bad_alloc&) {
            // A damaged count must not be turned into a huge allocation. bad_alloc is no
            // runtime_error and is caught separately to report it as a failure.
            ADD_FAILURE() << "allocation failure";
        }
    });
}

} // namespace

// The generator has a fixed seed and mt19937 is fully specified by the standard, so a failing
// round can be repeated.
TEST(SceneRobustness, RandomByteFlipsGiveACleanErrorOrAValidScene)
{
    auto scene = fullScene();
    const Bytes b = bytesOf(*scene);
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = b;
        // One to four flips. Two of them may hit the same bit and cancel out, which is fine
        // because an undamaged record is a valid outcome too.
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i)
            damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
        SCOPED_TRACE("round " + std::to_string(round));
        expectCleanErrorOrValidScene(damaged);
    }
}

// Strings and payloads are padded to 4 bytes, so counts sit on word boundaries and stepping by
// words hits each of them. The values are -1 when read as signed, the largest signed number, and
// 1048576, which is small enough to look plausible but more than this record holds.
TEST(SceneRobustness, EveryWordSetToAHugeCountGivesACleanErrorOrAValidScene)
{
    auto scene = fullScene();
    const Bytes b = bytesOf(*scene);
    for (size_t at = 0; at + 4 <= b.size(); at += 4) {
        for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00100000u}) {
            Bytes damaged = b;
            std::memcpy(damaged.data() + at, &value, 4);
            SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(at));
            expectCleanErrorOrValidScene(damaged);
        }
    }
}

using test_support::heapInUse;

// Damaged counts read through a plain stream take a bounded first read step; the failed read
// must give that storage back, or the pooled objects keep it and every damaged field adds a step.
TEST(SceneRobustness, DamagedScenesThroughAPlainStreamDoNotPileUpMemory)
{
    auto scene = fullScene();
    const Bytes b = bytesOf(*scene);
    // Gives the fixture back to the pools before anything is measured.
    scene.reset();
    auto readDamaged = [&](size_t round) {
        Bytes damaged = b;
        // Skips the 20 bytes of hash, flags and settings and moves on one word per round: round 0
        // overwrites the asset count at 20, round 1 the word at 24. The modulus wraps before the
        // end, so the 4 bytes written stay inside the record.
        const size_t at = 20 + (round * 4) % (b.size() - 24);
        const uint32_t count = 0x00F00000;
        std::memcpy(damaged.data() + at, &count, 4);
        std::istringstream is(std::string(damaged.begin(), damaged.end()));
        try {
            ms::Scene::create(is); // some words are no counts and read as a valid scene
        } catch (const std::runtime_error&) {}
    };
    // The first read lets the pools take the storage they may keep, so the baseline does not count
    // it as growth.
    readDamaged(0);
    const size_t after_first = heapInUse();
    for (size_t round = 1; round < 1000; ++round)
        readDamaged(round);
    // 999 further reads may add less than 1 MiB together, about 1 KiB each. Storage kept from one
    // failed step per read would soon exceed that.
    EXPECT_LT(heapInUse(), after_first + (1u << 20));
}

// The check is on by default and the second argument turns it off. The second read needs a stream
// of its own because the first one has been consumed.
TEST(SceneRead, HashCheckCanBeSkipped)
{
    auto scene = fullScene();
    Bytes b = bytesOf(*scene);
    b[0] ^= 1;
    auto is = memoryStreamOf(b);
    EXPECT_THROW(ms::Scene::create(is), std::runtime_error);
    auto again = memoryStreamOf(b);
    auto r = ms::Scene::create(again, false);
    EXPECT_EQ(r->entities.size(), 6u);
}

// Fills the fields that fullScene() leaves alone as well, so that each kind of state has something
// to lose on release.
TEST(ScenePool, ClearReleasesEverythingAndResetsSettings)
{
    auto scene = fullScene();
    scene->buffers.emplace_back(64);
    // On release this scene goes back to the same pool. The outer scene must be cleared before it
    // is put there itself, or the held one would lie on top and the address check below would
    // fail.
    scene->held_scenes.push_back(ms::makePooledScene());
    scene->load_stats.vertex_count = 5;
    // A bit outside the seven sections. Serializing carries such bits along, so one left over from
    // an earlier use would end up in the next record.
    scene->data_flags = 0x80;
    ms::Scene* raw = scene.get();
    scene.reset();
    auto again = ms::makePooledScene();
    ASSERT_EQ(again.get(), raw);
    EXPECT_EQ(again->data_flags, 0u);
    EXPECT_EQ(again->settings.handedness, 0);
    EXPECT_EQ(again->settings.scale_factor, 1.0f);
    EXPECT_TRUE(again->assets.empty() && again->entities.empty() && again->constraints.empty() &&
                again->instance_infos.empty() && again->property_infos.empty() &&
                again->instance_entities.empty());
    EXPECT_TRUE(again->buffers.empty() && again->held_scenes.empty());
    EXPECT_EQ(again->load_stats.vertex_count, 0u);
}

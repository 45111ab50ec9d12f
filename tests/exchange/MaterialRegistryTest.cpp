/*
 * Checks how MaterialRegistry tracks which assets still have to be sent. The tests follow its send
 * cycle: add() compares checksums and raises flags, getDirtyAssets() or
 * getDirtyAssetsWithChecksums() collects what is due, and clearDirtyFlags() ends the cycle.
 * Clearing without an argument resets the flags whatever was sent, while clearing with the
 * collected list spares records that have changed since. The last test runs this cycle on several
 * threads at once.
 */
#include "exchange/MaterialRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "scene/Material.h"

namespace {

using ms::MaterialRegistry;

// A material whose checksum is `number` (no label, parameters or keywords).
std::shared_ptr<ms::Material> makeMaterial(int32_t id, int32_t number)
{
    auto material = std::make_shared<ms::Material>();
    material->id = id;
    material->number = number;
    return material;
}

std::vector<int32_t> idsOf(const std::vector<std::shared_ptr<ms::Asset>>& assets)
{
    std::vector<int32_t> ids;
    for (const auto& asset : assets)
        ids.push_back(asset->id);
    return ids;
}

TEST(MaterialRegistry, FlagsAssetsWhoseChecksumChanged)
{
    struct Case {
        const char* name;
        int32_t first;  // checksum of the first add
        bool clear;     // clearDirtyFlags between the adds
        int32_t second; // checksum of the second add; -1: no second add
        bool dirty;
    };
    // A new record compares as if its checksum were 0, so a first add with checksum 0 isn't dirty.
    // An unchanged second add doesn't raise the flag, but doesn't lower one still waiting for a
    // send either.
    const Case cases[] = {
        {"new id", 5, false, -1, true},
        {"new id with checksum 0", 0, false, -1, false},
        {"same checksum after a send", 5, true, 5, false},
        {"same checksum before a send", 5, false, 5, true},
        {"changed after a send", 5, true, 6, true},
        {"changed to 0 after a send", 5, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRegistry registry;
        auto last = makeMaterial(3, c.first);
        EXPECT_TRUE(registry.add(last));
        if (c.clear)
            registry.clearDirtyFlags();
        if (c.second >= 0) {
            last = makeMaterial(3, c.second);
            EXPECT_TRUE(registry.add(last));
        }
        EXPECT_EQ(registry.getRecord(3).dirty, c.dirty);
        // Set by add() in all cases, even where the checksum leaves the record clean.
        EXPECT_TRUE(registry.getRecord(3).touched);
        auto dirty = registry.getDirtyAssets();
        EXPECT_EQ(dirty.size(), c.dirty ? 1u : 0u);
        if (c.dirty && !dirty.empty()) {
            // The registry holds the asset added last, even if its checksum equals that of the one
            // before.
            EXPECT_EQ(dirty[0], last);
        }
    }
}

TEST(MaterialRegistry, RejectsAnEmptyAsset)
{
    MaterialRegistry registry;
    EXPECT_FALSE(registry.add(nullptr));
    EXPECT_FALSE(registry.markDirty(-1));
    EXPECT_TRUE(registry.getDirtyAssets().empty());
}

// markDirty() returns true only when it turns a known, clean record dirty; an unknown id gives
// false and creates no record.
TEST(MaterialRegistry, MarkDirtyRaisesOnlyCleanKnownRecords)
{
    MaterialRegistry registry;
    EXPECT_FALSE(registry.markDirty(8));
    EXPECT_FALSE(registry.find(8));
    EXPECT_FALSE(registry.markDirty(8)); // the first call created nothing

    auto material = makeMaterial(8, 4);
    registry.add(material);
    EXPECT_FALSE(registry.markDirty(8)); // already dirty from its add
    registry.clearDirtyFlags();
    EXPECT_TRUE(registry.markDirty(8));
    EXPECT_FALSE(registry.markDirty(8));
    EXPECT_EQ(registry.getDirtyAssets(), std::vector<std::shared_ptr<ms::Asset>>{material});
    EXPECT_EQ(registry.find(8), material);
}

TEST(MaterialRegistry, ListsDirtyAssetsInAscendingIdOrder)
{
    MaterialRegistry registry;
    for (int32_t id : {40, -2, 7, 1000, 0, 13})
        registry.add(makeMaterial(id, id + 100));
    // Checksum 0 keeps this record clean. The ids above get id + 100, which is never 0, so all six
    // of them are dirty.
    registry.add(makeMaterial(55, 0)); // clean
    EXPECT_EQ(idsOf(registry.getDirtyAssets()), (std::vector<int32_t>{-2, 0, 7, 13, 40, 1000}));

    auto withChecksums = registry.getDirtyAssetsWithChecksums();
    ASSERT_EQ(withChecksums.size(), 6u);
    EXPECT_EQ(withChecksums[0].id, -2);
    // Id -2 plus 100.
    EXPECT_EQ(withChecksums[0].checksum, 98u);
    EXPECT_EQ(withChecksums[5].id, 1000);
    EXPECT_EQ(withChecksums[5].asset->id, 1000);
}

TEST(MaterialRegistry, LookupOnlyRecordsYieldNoAsset)
{
    MaterialRegistry registry;
    // getRecord() creates a missing record, without an asset. Tests that want to know whether an
    // id exists must use find().
    registry.getRecord(9);
    EXPECT_FALSE(registry.find(9));
    // The record exists, so it can be marked, but there is nothing to send for it.
    EXPECT_TRUE(registry.markDirty(9));
    EXPECT_TRUE(registry.getDirtyAssets().empty());
    EXPECT_TRUE(registry.getDirtyAssetsWithChecksums().empty());
}

TEST(MaterialRegistry, ClearsFlagsAndRecords)
{
    MaterialRegistry registry;
    registry.add(makeMaterial(1, 1));
    registry.clearDirtyFlags();
    EXPECT_FALSE(registry.getRecord(1).dirty);
    EXPECT_FALSE(registry.getRecord(1).touched);
    // Clearing the flags keeps the asset; only clear() drops it.
    EXPECT_TRUE(registry.find(1));
    registry.clear();
    EXPECT_FALSE(registry.find(1));
    EXPECT_TRUE(registry.getDeleted().empty());
}

TEST(MaterialRegistry, ChecksumExactClearKeepsEditsMadeDuringTheSend)
{
    MaterialRegistry registry;
    registry.add(makeMaterial(1, 10));
    registry.add(makeMaterial(2, 20));
    registry.add(makeMaterial(3, 30));
    auto sent = registry.getDirtyAssetsWithChecksums();

    // While the send runs: 2 is edited, 3 is re-added unchanged, 4 is new.
    registry.add(makeMaterial(2, 21));
    registry.add(makeMaterial(3, 30));
    registry.add(makeMaterial(4, 40));
    // Compares each record with the checksum that was sent. 1 (10) and 3 (30) still match and
    // become clean; 2 was sent as 20 but is now 21, and 4 isn't in the list, so both stay dirty.
    registry.clearDirtyFlags(sent);

    EXPECT_EQ(idsOf(registry.getDirtyAssets()), (std::vector<int32_t>{2, 4}));
    EXPECT_FALSE(registry.getRecord(1).touched);
    EXPECT_TRUE(registry.getRecord(2).touched);
}

// A hook thread adds materials while the sender collects and clears against what it sent. In the
// end every material is either still dirty or was sent with its last content.
TEST(MaterialRegistry, ConcurrentAddsAreNeitherLostNorTorn)
{
    MaterialRegistry registry;
    constexpr int writers = 4;
    constexpr int idsPerWriter = 50;
    constexpr int rounds = 20;
    std::atomic<int> running{writers};
    // Needs no lock: only the collector writes it, and the main thread reads it after the join.
    std::map<int32_t, uint64_t> sentChecksum;

    std::thread collector([&] {
        do {
            auto sent = registry.getDirtyAssetsWithChecksums();
            for (const ms::DirtyAsset& carried : sent) {
                EXPECT_EQ(carried.asset->id, carried.id);
                // Asset and checksum must belong to the same add, even if a writer replaces the
                // material during the collection.
                EXPECT_EQ(carried.asset->checksum(), carried.checksum);
                sentChecksum[carried.id] = carried.checksum;
            }
            registry.getDeleted();
            registry.clearDirtyFlags(sent);
        } while (running.load() > 0);
    });
    std::vector<std::thread> hooks;
    for (int w = 0; w < writers; ++w) {
        hooks.emplace_back([&, w] {
            for (int round = 1; round <= rounds; ++round) {
                for (int i = 0; i < idsPerWriter; ++i) {
                    // Gives each writer its own range: writer 2 with i = 7 uses id 107. The last
                    // add for an id is therefore always that of round 20.
                    int32_t id = w * idsPerWriter + i;
                    registry.add(makeMaterial(id, round));
                    registry.find(id);
                    registry.markDirty(id);
                }
            }
            running.fetch_sub(1);
        });
    }
    for (auto& hook : hooks)
        hook.join();
    collector.join();

    for (int32_t id = 0; id < writers * idsPerWriter; ++id) {
        SCOPED_TRACE(id);
        // getRecord() hands out a reference into the registry, so it is used only now that all
        // threads have ended.
        MaterialRegistry::Record& record = registry.getRecord(id);
        ASSERT_TRUE(record.asset);
        EXPECT_EQ(record.checksum, uint64_t(rounds));
        if (!record.dirty) {
            // A clean record must have been sent with the checksum of round 20. An id that was
            // never sent reads as 0 here and fails.
            EXPECT_EQ(sentChecksum[id], uint64_t(rounds));
        }
    }
}

} // namespace

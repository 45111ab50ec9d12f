/*
 * Checks how part keys become file names and how ExportContext keeps its table of parts.
 * FindOrAddPart runs the given creator when the key is absent and otherwise returns the part
 * already there. The tests pin creation order, creators that read the table or return nothing, and
 * callers on several threads.
 */
#include "export/ExportContext.h"
#include "export/PartContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/os/Parallel.h"

namespace {

TEST(PartFileName, ReplacesSeparatorsControlBytesAndReservedCharacters)
{
    // Each replaced byte becomes one underscore and runs are not merged: the eight reserved
    // characters between a and b give eight. The explicit length 7 carries the zero byte into the
    // string. Bytes above 0x7f, spaces, brackets and hyphens stay.
    struct Case {
        std::string path_key;
        std::string file_name;
    } cases[] = {
        {"/0", "_0"},
        {"/0/12/34", "_0_12_34"},
        {"a\"*:<>?\\|b", "a________b"},
        {std::string("x\0\x01\x1f\x7f y", 7), "x____ y"},
        {"caf\xc3\xa9 [D]1-2", "caf\xc3\xa9 [D]1-2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakePartFileName(c.path_key), c.file_name) << c.path_key;
        EXPECT_EQ(PartContext(c.path_key, "t").file_name, c.file_name) << c.path_key;
    }
}

TEST(ExportContext, PartsStayInCreationOrder)
{
    ExportContext context;
    std::vector<std::string> keys;
    // 7919 and 1000 share no factor, so the 40 keys differ. They begin /0/760, /0/841, /0/922,
    // /0/3, an order that a table sorted by key would not reproduce.
    for (int i = 40; i > 0; --i)
        keys.push_back("/0/" + std::to_string(i * 7919 % 1000));
    for (const std::string& key : keys)
        context.FindOrAddPart(key, [&] { return std::make_shared<PartContext>(key, "t"); });

    const std::vector<PartContextPtr> parts = context.Parts();
    ASSERT_EQ(parts.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(parts[i]->path_key, keys[i]);
}

TEST(ExportContext, FindOrAddPartCreatesOnlyAbsentKeys)
{
    ExportContext context;
    const PartContextPtr root =
        context.FindOrAddPart("/0", [] { return std::make_shared<PartContext>("/0", "Default Group"); });
    EXPECT_EQ(context.FindOrAddPart("/0",
                                    []() -> PartContextPtr {
                                        // The key is present, so this creator must not run.
                                        ADD_FAILURE() << "created twice";
                                        return {};
                                    }),
              root);
    EXPECT_EQ(context.FindPart("/0"), root);
    EXPECT_EQ(context.FindPart("/0/1"), nullptr);

    // The creator may read the table while it is locked; an empty result is not entered.
    const PartContextPtr none = context.FindOrAddPart("/0/1", [&]() -> PartContextPtr {
        EXPECT_EQ(context.Parts().size(), 1u);
        EXPECT_EQ(context.FindPart("/0"), root);
        return {};
    });
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(context.PartCount(), 1u);

    context.ClearParts();
    EXPECT_EQ(context.PartCount(), 0u);
    EXPECT_EQ(context.FindPart("/0"), nullptr);
}

TEST(ExportContext, ConcurrentCallersCreateEachPartOnce)
{
    ExportContext context;
    std::atomic<int> created{0};
    // Forty calls compete for each of the ten keys. The counter is atomic because creators for
    // different keys may run on different threads.
    os::parallelFor(0, 400, [&](int i) {
        const std::string key = "/0/" + std::to_string(i % 10);
        const PartContextPtr part = context.FindOrAddPart(key, [&] {
            ++created;
            return std::make_shared<PartContext>(key, "t");
        });
        EXPECT_EQ(part->path_key, key);
    });
    EXPECT_EQ(created.load(), 10);
    EXPECT_EQ(context.PartCount(), 10u);
}

} // namespace

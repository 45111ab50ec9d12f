/*
 * Checks the byte form of constraint records, the factory that picks a class by type code, and
 * reuse through the pool. A record holds the type, the path and a counted list of source paths,
 * and type 2 adds a counted array of transforms. The tests compare hand-built bytes with written
 * ones and look at whether the transform array borrows the stream's memory or owns a copy.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "SceneTestUtil.h"
#include "scene/Constraint.h"
#include "scene/Pool.h"

using namespace scene_test;

TEST(ConstraintRecord, AimConstraintBytes)
{
    auto c = ms::makePooled<ms::AimConstraint>();
    c->path = "a";
    // Type 1, path length 1, the letter padded to four bytes, then a source count of 0: 16 bytes.
    const uint8_t expected[] = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                'a',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytesOf(*c), Bytes(std::begin(expected), std::end(expected)));
}

TEST(ConstraintRecord, ParentConstraintEndsWithTwoCounts)
{
    auto c = ms::makePooled<ms::ParentConstraint>();
    EXPECT_EQ(bytesOf(*c), concat({i32(2), u32(0), u32(0), u32(0)}));
    c->source_paths = {"/s"};
    c->source_transforms.resize(1);
    // One source transform is seven words, 28 bytes, and numbering them from 1 makes a swapped
    // word visible.
    for (uint32_t i = 0; i < 7; ++i)
        c->source_transforms[0].words[i] = i + 1;
    EXPECT_EQ(bytesOf(*c), concat({i32(2), u32(0), u32(1), str("/s"), u32(1), u32(1), u32(2), u32(3), u32(4),
                                   u32(5), u32(6), u32(7)}));
}

TEST(ConstraintFactory, CodesOneToFiveRoundTrip)
{
    for (int code = 1; code <= 5; ++code) {
        // Only type 2 ends with the transform count. The six letters of "/bcdef" need two padding
        // bytes, which the reader must skip before it reaches that count.
        const Bytes b =
            concat({i32(code), str("/n"), u32(2), str("/a"), str("/bcdef"), code == 2 ? u32(0) : Bytes{}});
        auto is = memoryStreamOf(b);
        ms::ConstraintPtr c = ms::Constraint::create(is);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->getType(), code);
        EXPECT_EQ(c->path, "/n");
        ASSERT_EQ(c->source_paths.size(), 2u);
        EXPECT_EQ(c->source_paths[1], "/bcdef");
        EXPECT_EQ(bytesOf(*c), b);
    }
}

TEST(ConstraintFactory, UnknownCodeIsRefused)
{
    for (int32_t code : {0, 6, -1}) {
        auto is = stringStreamOf(concat({i32(code), str("/n"), u32(0)}));
        try {
            ms::Constraint::create(is);
            FAIL() << "code " << code << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Constraint::create() failed");
        }
    }
    std::istringstream empty;
    EXPECT_THROW(ms::Constraint::create(empty), std::runtime_error);
}

TEST(ConstraintFactory, ParentRecordsBorrowFromMemoryStreamAndStayAViewAfterClear)
{
    // The 56 bytes after the counts are two transforms of 28 bytes.
    const Bytes b = concat({i32(2), str(""), u32(0), u32(2), Bytes(56, 0x11)});
    auto is = memoryStreamOf(b);
    auto c = std::static_pointer_cast<ms::ParentConstraint>(ms::Constraint::create(is));
    ASSERT_EQ(c->source_transforms.size(), 2u);
    EXPECT_TRUE(pointsInto(c->source_transforms.cdata(), is));
    // Clearing drops the elements but leaves the array in view mode. The read below starts from
    // that state and has to switch to owned storage, because this stream has no buffer that could
    // be borrowed.
    c->clear();
    EXPECT_EQ(c->source_transforms.size(), 0u);
    EXPECT_TRUE(c->source_transforms.isView());

    auto ss = stringStreamOf(b);
    int32_t type;
    // deserialize() expects the type word to be consumed already, as the factory does before
    // choosing a class.
    ss.read(reinterpret_cast<char*>(&type), 4);
    c->deserialize(ss);
    EXPECT_EQ(c->source_transforms.size(), 2u);
    EXPECT_FALSE(c->source_transforms.isView());
}

TEST(ConstraintFactory, DamagedSourceCountFailsCleanly)
{
    // The count is the largest 32-bit number, but only one path follows. That path could be read,
    // yet the list must end up empty rather than partly filled.
    const Bytes b = concat({i32(4), str("/n"), u32(0xFFFFFFFF), str("/a")});
    readThroughBothStreams(b, [](std::istream& is) {
        auto c = ms::Constraint::create(is);
        EXPECT_TRUE(is.fail());
        EXPECT_TRUE(c->source_paths.empty());
    });
}

TEST(ConstraintPool, ReleasedConstraintComesBackEmpty)
{
    auto c = ms::makePooled<ms::ScaleConstraint>();
    c->path = "/x";
    c->source_paths = {"/y"};
    ms::ScaleConstraint* raw = c.get();
    c.reset();
    auto again = ms::makePooled<ms::ScaleConstraint>();
    // The same address shows that the pool handed the released object out again, so the empty
    // fields below come from clearing and not from a new object.
    EXPECT_EQ(again.get(), raw);
    EXPECT_TRUE(again->path.empty());
    EXPECT_TRUE(again->source_paths.empty());
}

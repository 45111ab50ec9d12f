/*
 * Checks the instance record, two strings and a counted run of 4x4 matrices, through writing,
 * borrowed reading, pool reuse and a damaged count.
 */
#include <gtest/gtest.h>

#include "SceneTestUtil.h"
#include "scene/InstanceInfo.h"
#include "scene/Pool.h"

using namespace scene_test;

TEST(InstanceInfoRecord, EmptyInfoIsTwelveZeroBytes)
{
    auto info = ms::makePooled<ms::InstanceInfo>();
    // Two empty strings and the matrix count take four bytes each.
    EXPECT_EQ(bytesOf(*info), Bytes(12, 0));
    EXPECT_EQ(info->hash(), 0u);
}

TEST(InstanceInfoRecord, OneMatrixFollowsItsCount)
{
    auto info = ms::makePooled<ms::InstanceInfo>();
    info->transforms.resize(1);
    info->transforms[0] = mu::float4x4::identity();
    const Bytes expected =
        concat({u32(0), u32(0), u32(1), floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
    EXPECT_EQ(bytesOf(*info), expected);
    EXPECT_EQ(expected.size(), 76u);
}

TEST(InstanceInfoRecord, ReadBorrowsAndReleaseResets)
{
    const Bytes b = concat({str("/inst"), str("/parent"), u32(2), Bytes(128, 0)});
    // The matrices point into this stream's buffer, so it must outlive info's use of them.
    auto is = memoryStreamOf(b);
    auto info = ms::InstanceInfo::create(is);
    EXPECT_EQ(info->path, "/inst");
    EXPECT_EQ(info->parent_path, "/parent");
    ASSERT_EQ(info->transforms.size(), 2u);
    EXPECT_TRUE(pointsInto(info->transforms.cdata(), is));
    EXPECT_EQ(bytesOf(*info), b);
    // Zero matrices give 0 even with both paths set, so the paths do not enter the hash.
    EXPECT_EQ(info->hash(), 0u);

    // Kept only to compare addresses; the object goes back to the pool on reset.
    ms::InstanceInfo* raw = info.get();
    info.reset();
    auto again = ms::makePooled<ms::InstanceInfo>();
    EXPECT_EQ(again.get(), raw);
    EXPECT_TRUE(again->path.empty() && again->parent_path.empty());
    EXPECT_EQ(again->transforms.size(), 0u);
}

TEST(InstanceInfoRecord, MatrixCountBeyondTheDataFailsTheStream)
{
    // 1000 matrices would need 64000 bytes and 64 are there.
    const Bytes b = concat({str(""), str(""), u32(1000), Bytes(64, 0)});
    auto is = memoryStreamOf(b);
    auto info = ms::InstanceInfo::create(is);
    EXPECT_TRUE(is.fail());
    EXPECT_TRUE(info->transforms.empty());
}

/*
 * Checks the byte form of asset records and the factory that rebuilds them from a stream. A record
 * starts with its type code, name and id, and its class adds the rest; the tests assemble these
 * bytes by hand and compare them with what the object writes. Further tests cover hashes,
 * checksums, reuse through the pool and input that is cut short.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "SceneTestUtil.h"
#include "scene/AnimationClip.h"
#include "scene/Asset.h"
#include "scene/Material.h"
#include "scene/Pool.h"

using namespace scene_test;

TEST(AssetFactory, CodesOneToFiveGiveTheirClasses)
{
    // `rest` is an empty payload for the class, placed after code, name and id. The same bytes
    // serve as input and as expected output, so a field that is read but not written back shows up
    // as a difference.
    struct Case {
        int32_t code;
        Bytes rest;
    } cases[] = {
        {1, u32(0)},
        {2, concat({f32(30), u32(0)})},
        {3, concat({u32(0), u32(0), u32(0), u32(0), u32(0)})},
        {4, concat({u32(0), str(""), u32(0), u32(0)})},
        {5, concat({u32(0), u32(0), u32(0), u32(0)})},
    };
    for (const auto& c : cases) {
        const Bytes b = concat({i32(c.code), str("name"), i32(7), c.rest});
        auto is = memoryStreamOf(b);
        ms::AssetPtr a = ms::Asset::create(is);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->getAssetType(), c.code);
        EXPECT_EQ(a->name, "name");
        EXPECT_EQ(a->id, 7);
        EXPECT_FALSE(is.fail());
        EXPECT_EQ(bytesOf(*a), b) << "code " << c.code;
    }
}

TEST(AssetFactory, UnknownCodesThrow)
{
    for (int32_t code : {0, 6, -1}) {
        auto is = stringStreamOf(concat({i32(code), str(""), i32(-1), u32(0)}));
        try {
            ms::Asset::create(is);
            FAIL() << "code " << code << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Asset::create() failed");
        }
    }
    // With no bytes there is no code to read, and this too must end in the exception.
    std::istringstream empty;
    EXPECT_THROW(ms::Asset::create(empty), std::runtime_error);
}

TEST(AssetRecord, NamesArePaddedToWholeWords)
{
    auto a = ms::makePooled<ms::FileAsset>();
    EXPECT_EQ(bytesOf(*a), concat({i32(1), u32(0), i32(-1), u32(0)}));
    a->name = "abcde";
    a->id = 3;
    // The stored length is 5, without padding. Three zero bytes fill the second word of the name,
    // so the id starts at offset 4 + 4 + 8 = 16.
    const uint8_t expected[] = {0x01, 0, 0, 0, 0x05, 0, 0, 0, 'a', 'b', 'c', 'd',
                                'e',  0, 0, 0, 0x03, 0, 0, 0, 0,   0,   0,   0};
    EXPECT_EQ(bytesOf(*a), Bytes(std::begin(expected), std::end(expected)));
}

TEST(AssetRecord, FileDataHashAndChecksum)
{
    auto a = ms::makePooled<ms::FileAsset>();
    setBytes(a->data, "1234567");
    EXPECT_EQ(a->hash(), 0u);
    // The hash is the last eight bytes read as one little-endian word, so the leading 0x01 of
    // these nine bytes drops out. Seven bytes hold no such word and give 0.
    setBytes(a->data, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
    EXPECT_EQ(a->hash(), 0x0908070605040302ull);
    // The checksum adds whole 32-bit words: the first is 1, and the two 0xFF bytes left over do
    // not count. When written, the length stays 6 while two zero bytes pad the data to 8.
    setBytes(a->data, std::string("\x01\x00\x00\x00\xFF\xFF", 6));
    EXPECT_EQ(a->checksum(), 1u);
    EXPECT_EQ(bytesOf(*a), concat({i32(1), u32(0), i32(-1), u32(6), Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0, 0}}));
}

TEST(AssetRecord, TextureAndAudioWordsTravelAndEnterTheChecksum)
{
    auto t = ms::makePooled<ms::Texture>();
    t->words[0] = 1;
    t->words[1] = 2;
    t->words[2] = -1;
    t->words[3] = 4;
    setBytes(t->data, std::string("\x02\x00\x00\x00", 4));
    // The word -1 enters as 0xFFFFFFFF without sign extension, and the sum 0x100000008 needs more
    // than 32 bits.
    EXPECT_EQ(t->checksum(), uint64_t(1) + 2 + 0xFFFFFFFFu + 4 + 2);
    const Bytes b = bytesOf(*t);
    EXPECT_EQ(b,
              concat({i32(3), u32(0), i32(-1), i32(1), i32(2), i32(-1), i32(4), u32(4), Bytes{2, 0, 0, 0}}));

    // Read back from a memory stream: the data is a view and writes the same bytes.
    auto is = memoryStreamOf(b);
    auto r = std::static_pointer_cast<ms::Texture>(ms::Asset::create(is));
    EXPECT_TRUE(r->data.isView());
    EXPECT_TRUE(pointsInto(r->data.cdata(), is));
    EXPECT_EQ(bytesOf(*r), b);

    auto au = ms::makePooled<ms::Audio>();
    au->words[0] = 5;
    au->words[2] = 6;
    EXPECT_EQ(au->checksum(), 11u);
    EXPECT_EQ(bytesOf(*au), concat({i32(5), u32(0), i32(-1), i32(5), i32(0), i32(6), u32(0)}));
}

TEST(AssetRecord, ClearResetsIdAndWords)
{
    auto t = ms::makePooled<ms::Texture>();
    t->name = "tex";
    t->id = 3;
    t->words[2] = 9;
    setBytes(t->data, "abcdefgh");
    // Kept only to compare addresses, since the object goes back to the pool on the next line.
    ms::Texture* raw = t.get();
    t.reset();
    auto again = ms::makePooled<ms::Texture>();
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(again->id, -1);
    EXPECT_TRUE(again->name.empty());
    EXPECT_EQ(again->words[2], 0);
    EXPECT_TRUE(again->data.empty());
    // Zero capacity means the data buffer was given up, not just emptied.
    EXPECT_EQ(again->data.capacity(), 0u);
}

TEST(AssetRecord, DamagedPayloadLengthFailsTheStream)
{
    // The length promises 0x7FFFFFFF bytes but eight follow. The factory still returns a record,
    // and the failure is reported by the stream's state.
    const Bytes b = concat({i32(1), str("f"), i32(0), u32(0x7FFFFFFF), Bytes(8, 1)});
    readThroughBothStreams(b, [](std::istream& is) {
        auto a = std::static_pointer_cast<ms::FileAsset>(ms::Asset::create(is));
        EXPECT_TRUE(is.fail());
        EXPECT_TRUE(a->data.empty());
    });
}

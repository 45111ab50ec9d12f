/*
 * Pins the byte layout, comparison rules and payload sharing of ms::Identifier, ms::Variant and
 * ms::PropertyInfo. Layout tests fill an object, turn it into bytes with bytesOf and compare them
 * with bytes written out by hand. Round-trip tests feed such bytes back through a stream, which
 * holds reader and writer to one format. A read from a mu::MemoryStream must leave the payload
 * pointing into the stream's buffer, so the object depends on that buffer staying alive.
 */
#include "scene/Variant.h"
#include "scene/Identifier.h"
#include "scene/PropertyInfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "SceneTestUtil.h"

using namespace scene_test;

namespace {

TEST(Identifier, DefaultSerializesAsEmptyNameAndMinusOne)
{
    ms::Identifier id;
    // The first four bytes are the name length, with no characters after it; the last four are -1
    // as a 32-bit id.
    EXPECT_EQ(bytesOf(id), Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Identifier, RoundTripsNameAndId)
{
    ms::Identifier id("/0/12", 34);
    EXPECT_EQ(bytesOf(id), concat({str("/0/12"), u32(34)}));
    auto in = stringStreamOf(bytesOf(id));
    ms::Identifier back;
    back.deserialize(in);
    EXPECT_EQ(back, id);
}

TEST(Variant, IntegerNamedTypeSerializesIn20Bytes)
{
    ms::Variant v;
    v.name = "type";
    v.setType1(0x01020304);
    // Name length, four characters, type code 1, payload length 4 and the value make 4 + 4 + 4 + 4
    // + 4 = 20 bytes. The value goes out low byte first, so 0x01020304 ends as 4, 3, 2, 1.
    EXPECT_EQ(bytesOf(v), Bytes({4, 0, 0, 0, 't', 'y', 'p', 'e', 1, 0, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1}));
}

TEST(Variant, SettersStoreTheirTypeCodes)
{
    ms::Variant v;
    v.setType2(1.5f);
    EXPECT_EQ(v.type, ms::Variant::Float);
    float f;
    std::memcpy(&f, v.getData(), 4);
    EXPECT_EQ(f, 1.5f);

    // The integer is stored under the Float code, so the type alone does not tell how to read the
    // four bytes. They hold the integer 1, not the bit pattern of 1.0f.
    v.setType2Int(1);
    EXPECT_EQ(v.type, ms::Variant::Float);
    EXPECT_EQ(v.data.size(), 4u);
    int32_t i;
    std::memcpy(&i, v.getData(), 4);
    EXPECT_EQ(i, 1);

    v.setString("ab\0", 3);
    EXPECT_EQ(v.type, ms::Variant::String);
    EXPECT_EQ(v.getArrayLength(), 3);
    // The length field says 3, which counts the embedded null, while a further zero pads the
    // payload to four bytes.
    EXPECT_EQ(bytesOf(v), concat({u32(0), u32(6), Bytes({3, 0, 0, 0, 'a', 'b', 0, 0})}));
}

TEST(Variant, CopyViewsThePayloadAndSetterOnCopyLeavesSourceAlone)
{
    ms::Variant src;
    src.name = "n";
    src.setString("hello", 5);
    ms::Variant copy(src);
    EXPECT_EQ(copy.getData(), src.getData());
    EXPECT_EQ(copy, src);

    // The two share one buffer here, so the setter must give the copy new storage; writing in
    // place would also turn the source into "world".
    copy.setString("world", 5);
    EXPECT_EQ(std::string(src.getData(), 5), "hello");
    EXPECT_EQ(std::string(copy.getData(), 5), "world");

    ms::Variant assigned;
    assigned.setType1(3);
    assigned = src;
    EXPECT_EQ(assigned.getData(), src.getData());
}

TEST(Variant, MoveExchangesPayloads)
{
    ms::Variant a;
    a.name = "a";
    a.setType1(1);
    const char* payload = a.getData();
    ms::Variant b(std::move(a));
    EXPECT_EQ(b.getData(), payload);
    EXPECT_EQ(b.name, "a");
    // The new object began empty, and the exchange hands that empty payload to a.
    EXPECT_TRUE(a.data.empty());
}

TEST(Variant, EqualityComparesNameTypeAndBytes)
{
    ms::Variant a, b;
    a.name = b.name = "x";
    a.setType1(5);
    b.setType1(5);
    // Different addresses prove that equality looks at the bytes and not at the pointers.
    EXPECT_NE(a.getData(), b.getData());
    EXPECT_EQ(a, b);

    b.type = ms::Variant::Float;
    EXPECT_FALSE(a == b);
    b.setType1(6);
    EXPECT_FALSE(a == b);
    b.setType1(5);
    b.name = "y";
    EXPECT_FALSE(a == b);
}

TEST(Variant, OrdersByNameBytesWithPrefixFirst)
{
    ms::Variant a, ab, b, high;
    a.name = "a";
    ab.name = "ab";
    b.name = "b";
    // 0xC3 is 195 as an unsigned byte but -61 as a signed one, which would sort it before "b"
    // (98).
    high.name = "\xC3";
    EXPECT_TRUE(a < ab);
    EXPECT_TRUE(ab < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(b < high) << "bytes compare as unsigned";
}

struct LengthCase {
    int32_t type;
    size_t bytes;
    int64_t length;
};

TEST(Variant, ArrayLengthFollowsTheTypeCode)
{
    // The count is the byte size divided by the element size of the type, rounded down: 128 / 64 =
    // 2 for type 4, and 7 / 4 = 1 for type 1. Type 0 gives 0, and the codes 7 and -3 give 1
    // whatever their size.
    const LengthCase cases[] = {
        {0, 8, 0},  {1, 8, 2}, {2, 12, 3},  {3, 32, 2}, {4, 128, 2},
        {5, 48, 2}, {6, 8, 8}, {7, 100, 1}, {-3, 4, 1}, {1, 7, 1},
    };
    for (const LengthCase& c : cases) {
        ms::Variant v;
        v.data.resize(c.bytes);
        v.type = c.type;
        EXPECT_EQ(v.getArrayLength(), c.length) << "type " << c.type << " bytes " << c.bytes;
    }
}

TEST(Variant, ReadFromMemoryStreamViewsTheBuffer)
{
    ms::Variant v;
    v.name = "k";
    v.setString("abcdefg", 7);
    mu::MemoryStream memory(bufferOf(bytesOf(v)));
    ms::Variant back;
    back.deserialize(memory);
    EXPECT_EQ(back, v);
    EXPECT_TRUE(back.data.isView());
    EXPECT_TRUE(pointsInto(back.getData(), memory));
}

TEST(PropertyInfo, SerializesFieldsInWireOrderWithPaddedPayload)
{
    auto info = ms::PropertyInfo::create();
    info->text1 = "t1";
    info->text2 = "t2";
    info->text3 = "t3";
    info->name = "DCC_CONFIG";
    info->sub_type = 9;
    info->value1 = 0x1122334455667788ull;
    info->value2 = 1;
    info->setBytes("0123456789", 10);
    EXPECT_EQ(info->type, 4);

    // text2 goes before text1, and text3 and name follow the payload. The length stays 10 although
    // 12 bytes are written, so a reader must skip the two padding bytes to find text3.
    const Bytes expected = concat({
        u32(4),
        u32(9),
        str("t2"),
        str("t1"),
        Bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}),
        Bytes({1, 0, 0, 0, 0, 0, 0, 0}),
        u32(10),
        Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0}),
        str("t3"),
        str("DCC_CONFIG"),
    });
    EXPECT_EQ(bytesOf(*info), expected);

    mu::MemoryStream memory(bufferOf(expected));
    auto back = ms::PropertyInfo::deserialize(memory);
    EXPECT_EQ(bytesOf(*back), expected);
    EXPECT_TRUE(pointsInto(back->data.cdata(), memory));
    EXPECT_EQ(back->name, "DCC_CONFIG");
}

TEST(PropertyInfo, CutOffRecordsReadAsFailedStreamsWithoutCrashing)
{
    auto info = ms::PropertyInfo::create();
    info->name = "n";
    info->setBytes("abcdef", 6);
    const Bytes bytes = bytesOf(*info);
    // Tries each proper prefix, from no bytes to one byte short. The stream's fail flag is what
    // tells a caller that the record is incomplete.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        Bytes part(bytes.begin(), bytes.begin() + long(cut));
        mu::MemoryStream memory(bufferOf(part));
        auto back = ms::PropertyInfo::deserialize(memory);
        EXPECT_TRUE(memory.fail()) << "cut at " << cut;
    }
}

} // namespace

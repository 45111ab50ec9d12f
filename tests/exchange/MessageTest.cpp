/*
 * Pins the byte layout of the exchange messages: a message is serialized into memory, compared
 * with bytes written out by hand, and in several tests read back into a second message. Fence,
 * delete and response messages are also checked against the server's wire functions, so both sides
 * must agree on one layout. The expected bytes rest on a 20-byte little-endian header: version,
 * session id and message id of four bytes each, then an eight-byte timestamp. Bodies start at
 * offset 20, the base for the slices and byte edits in the tests. Other tests feed cut or altered
 * bytes and expect an exception.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/Message.h"
#include "tools/orva-scene-server/WireReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Goes through a string because the messages write to a std::ostream. The copy into uint8_t makes
// a byte such as 0xfe compare as 254, whatever the signedness of char.
template <class M>
Bytes serialize(const M& message)
{
    std::ostringstream out;
    message.serialize(out);
    std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

// The stream keeps its own copy of the bytes, so a temporary may be passed, as the truncation test
// does.
std::istringstream streamOf(const Bytes& bytes)
{
    return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The timestamp 1000 is 0x3e8 and so is stored as e8 03 and six zero bytes. The 16 bytes after the
// header are the type (2), two string lengths of zero and the flag.
TEST(FenceMessage, EndFenceMatchesGoldenBytes)
{
    ms::FenceMessage fence;
    fence.fence_type = ms::FenceEnd;
    fence.session_id = 7;
    fence.message_id = 3;
    fence.timestamp = 1000;
    // clang-format off
    const Bytes expected = {0x7e, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0xe8, 3, 0, 0, 0, 0, 0, 0,
                            2,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0};
    // clang-format on
    EXPECT_EQ(serialize(fence), expected);
}

// A message nobody filled in still carries version 126 (0x7e) and session -1, which is four 0xff
// bytes.
TEST(FenceMessage, DefaultIsThirtySixBytesWithMinusOneSession)
{
    // clang-format off
    const Bytes expected = {0x7e, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,    0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(serialize(ms::FenceMessage{}), expected);
}

// The numbers have distinct bytes so that a swapped order shows: 0x01020304 must come out as 4, 3,
// 2, 1. "abcde" needs three zero bytes to reach a multiple of four, while "wxyz" already fills its
// word and gets none.
TEST(FenceMessage, SerializesFlagAsOneBytePlusPaddingAndStringsPadded)
{
    ms::FenceMessage fence;
    fence.fence_type = ms::FenceBegin;
    fence.session_id = 0x01020304;
    fence.message_id = -2;
    fence.timestamp = 0x1122334455667788ull;
    fence.client_name = "abcde";
    fence.model_identifier = "wxyz";
    fence.fence_flag = true;
    // clang-format off
    const Bytes expected = {0x7e, 0,    0,    0,    4,    3,    2,    1,    0xfe, 0xff, 0xff, 0xff,
                            0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 1,    0,    0,    0,
                            5,    0,    0,    0,    'a',  'b',  'c',  'd',  'e',  0,    0,    0,
                            4,    0,    0,    0,    'w',  'x',  'y',  'z',  1,    0,    0,    0};
    // clang-format on
    Bytes bytes = serialize(fence);
    EXPECT_EQ(bytes, expected);

    ms::FenceMessage back;
    auto in = streamOf(bytes);
    back.deserialize(in);
    EXPECT_EQ(back.fence_type, ms::FenceBegin);
    EXPECT_EQ(back.session_id, 0x01020304);
    EXPECT_EQ(back.message_id, -2);
    EXPECT_EQ(back.timestamp, 0x1122334455667788ull);
    EXPECT_EQ(back.client_name, "abcde");
    EXPECT_EQ(back.model_identifier, "wxyz");
    EXPECT_TRUE(back.fence_flag);

    // The server's own reader agrees.
    orva::WireHeader header;
    // The call fills the header as well as returning the body, so the checks on the header must
    // come after it.
    auto wire = orva::readFenceBody(text(bytes), header);
    EXPECT_EQ(header.message_id, -2);
    EXPECT_EQ(wire.client_name, "abcde");
    EXPECT_EQ(wire.model_identifier, "wxyz");
    EXPECT_TRUE(wire.fence_flag);
}

TEST(FenceMessage, StringLengthsPadToMultiplesOfFour)
{
    // Bytes one string takes, its four-byte length included, for lengths 0 to 6. Length 4 gives 4
    // + 4 = 8, and length 5 gives 4 + 5 + 3 = 12.
    const size_t sizes[] = {4, 8, 8, 8, 8, 12, 12};
    for (size_t length = 0; length < 7; ++length) {
        SCOPED_TRACE(length);
        ms::FenceMessage fence;
        fence.client_name = std::string(length, 'q');
        // An empty fence is 36 bytes and already counts four for the empty client name, so those
        // are taken off before the expected size is added.
        EXPECT_EQ(serialize(fence).size(), 36 - 4 + sizes[length]);
    }
}

TEST(DeleteMessage, EmptyListsAreHeaderAndThreeZeroCounts)
{
    ms::DeleteMessage deletion;
    deletion.session_id = 5;
    deletion.message_id = 6;
    deletion.timestamp = 7;
    // clang-format off
    const Bytes expected = {0x7e, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,
                            0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(serialize(deletion), expected);
}

TEST(DeleteMessage, IdentifierListsMatchGoldenBytesAndReadBack)
{
    ms::DeleteMessage deletion;
    // The second identifier has an empty path, which is stored as a length of zero with no
    // characters or padding, directly followed by its id.
    deletion.entities = {ms::Identifier("/0/12", 3), ms::Identifier("", -1)};
    deletion.materials = {ms::Identifier("m", 9)};
    // clang-format off
    const Bytes body = {2, 0, 0, 0, 5, 0, 0, 0, '/', '0', '/', '1', '2', 0, 0, 0, 3, 0, 0, 0,
                        0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff,
                        1, 0, 0, 0, 1, 0, 0, 0, 'm', 0, 0, 0, 9, 0, 0, 0,
                        0, 0, 0, 0};
    // clang-format on
    Bytes bytes = serialize(deletion);
    // The size is asserted first because the slice from offset 20 would be out of range on a
    // shorter result.
    ASSERT_EQ(bytes.size(), 20 + body.size());
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.end()), body);

    ms::DeleteMessage back;
    // The incoming message has no entries in this list, so the old one must be gone after reading:
    // deserializing replaces a list and does not append to it.
    back.others = {ms::Identifier("stale", 1)};
    auto in = streamOf(bytes);
    back.deserialize(in);
    EXPECT_EQ(back.entities, deletion.entities);
    EXPECT_EQ(back.materials, deletion.materials);
    EXPECT_TRUE(back.others.empty());

    orva::WireHeader header;
    auto wire = orva::readDeleteBody(text(bytes), header);
    ASSERT_EQ(wire.entities.size(), 2u);
    EXPECT_EQ(wire.entities[0].path, "/0/12");
    EXPECT_EQ(wire.entities[0].id, 3);
    EXPECT_EQ(wire.materials.at(0).id, 9);
}

TEST(QueryMessage, IsHeaderAndType)
{
    ms::QueryMessage query;
    query.query_type = ms::QueryRenderState;
    query.session_id = 1;
    // 24 bytes in all: the header with its session id of 1, then the query type, stored as 6.
    const Bytes expected = {0x7e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0};
    EXPECT_EQ(serialize(query), expected);
}

TEST(ResponseMessage, ReadsStringListResizingTheTarget)
{
    ms::ResponseMessage reply;
    reply.text = {"OK", "abcde"};
    Bytes bytes = serialize(reply);
    // The list count comes first, then each string with its own length and padding: "OK" takes 4 +
    // 2 + 2 bytes, "abcde" 4 + 5 + 3.
    const Bytes body = {2, 0, 0, 0, 2, 0, 0, 0, 'O', 'K', 0, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.end()), body);

    ms::ResponseMessage longer;
    // Four strings are cut down to two here, and an empty list grows to two further on, so reading
    // must set the size in both directions.
    longer.text = {"x", "y", "z", "w"};
    auto in = streamOf(bytes);
    longer.deserialize(in);
    EXPECT_EQ(longer.text, reply.text);

    ms::ResponseMessage shorter;
    auto in2 = streamOf(bytes);
    shorter.deserialize(in2);
    EXPECT_EQ(shorter.text, reply.text);

    // Equal to what the server builds.
    EXPECT_EQ(text(bytes), orva::writeResponseBody(orva::WireHeader{126, -1, 0, 0}, {"OK", "abcde"}));
}

TEST(Message, WrongVersionFailsBeforeAnyOtherField)
{
    // 0x7d is 125, one below the accepted 126. The remaining fields are well formed, so the
    // version alone causes the failure.
    const Bytes bytes = {0x7d, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ms::ResponseMessage reply;
    reply.session_id = 55;
    reply.text = {"kept"};
    auto in = streamOf(bytes);
    try {
        reply.deserialize(in);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Protocol version doesn't match");
    }
    // The version is stored before it is compared, so the refused value can be seen in the
    // message. The stream stops at offset 4, and the fields after it keep what they held.
    EXPECT_EQ(reply.protocol_version, 125);
    EXPECT_EQ(reply.session_id, 55);
    EXPECT_EQ(reply.text, std::vector<std::string>{"kept"});
    EXPECT_EQ(in.tellg(), 4);
}

TEST(Message, EveryTruncationOfAFenceFailsCleanly)
{
    ms::FenceMessage fence;
    fence.client_name = "client";
    fence.model_identifier = "model";
    Bytes bytes = serialize(fence);
    // The whole message is 36 + 8 + 8 = 52 bytes. Cuts at 49 to 51 remove nothing but padding
    // after the flag, and even they must throw.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto in = streamOf(Bytes(bytes.begin(), bytes.begin() + cut));
        ms::FenceMessage back;
        EXPECT_THROW(back.deserialize(in), std::runtime_error);
    }
}

TEST(Message, DamagedIdentifierCountIsRefused)
{
    ms::DeleteMessage deletion;
    Bytes bytes = serialize(deletion);
    // Bytes 20 to 23 are the count of the first list, which becomes 0xffffffff with only 12 bytes
    // left behind it. The message checked below shows that the count is held against the remaining
    // data.
    bytes[20] = bytes[21] = bytes[22] = bytes[23] = 0xff;
    auto in = streamOf(bytes);
    ms::DeleteMessage back;
    try {
        back.deserialize(in);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Message count exceeds the data");
    }
}

TEST(WireReader, RefusesNonZeroPaddingAndLeftOverBytes)
{
    ms::FenceMessage fence;
    fence.client_name = "abc";
    Bytes bytes = serialize(fence);
    orva::WireHeader header;
    // The unaltered bytes must pass first, or the three refusals below would prove nothing.
    EXPECT_NO_THROW(orva::readFenceBody(text(bytes), header));
    Bytes padded = bytes;
    padded[20 + 4 + 4 + 3] = 1; // the pad byte after "abc"
    EXPECT_THROW(orva::readFenceBody(text(padded), header), orva::WireError);
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_THROW(orva::readFenceBody(text(longer), header), orva::WireError);
    Bytes flag = bytes;
    // The flag is the first byte of the last word. The server's reader takes 2 as an error and
    // does not read it as true.
    flag[bytes.size() - 4] = 2;
    EXPECT_THROW(orva::readFenceBody(text(flag), header), orva::WireError);
}

} // namespace

#include "exchange/SetMessage.h"
#include "meshutil/MemoryStream.h"
#include "scene/Pool.h"
#include "scene/Transform.h"

namespace {

// The scene bytes start with its hash at offset 20, and the last four, 00 00 80 3f, are 1.0f in
// little-endian order.
TEST(SetMessage, EmptySceneIsHeaderAndTheTwentyByteScene)
{
    ms::SetMessage set;
    set.session_id = 2;
    set.message_id = 1;
    // clang-format off
    const Bytes expected = {0x7e, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f};
    // clang-format on
    EXPECT_EQ(serialize(set), expected);
}

TEST(SetMessage, ReadsItsSceneIntoANewPooledScene)
{
    ms::SetMessage set;
    auto transform = ms::makePooled<ms::Transform>();
    transform->path = "/0/1";
    transform->setupDataFlags();
    set.scene->entities.push_back(transform);
    set.scene->settings.handedness = 3;
    Bytes bytes = serialize(set);

    ms::SetMessage back;
    // Holding the old scene keeps its memory in use, so the new scene cannot get the same address
    // and the comparison below means what it says.
    auto before = back.scene;
    auto in = streamOf(bytes);
    back.deserialize(in);
    EXPECT_NE(back.scene, before);
    ASSERT_EQ(back.scene->entities.size(), 1u);
    EXPECT_EQ(back.scene->entities[0]->path, "/0/1");
    EXPECT_EQ(back.scene->settings.handedness, 3);

    // A damaged hash is the scene reader's error.
    bytes[20] ^= 0x01;
    auto damaged = streamOf(bytes);
    try {
        back.deserialize(damaged);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[Meshtide] scene hash doesn't match");
    }
}

// Every message kind through a fresh reserved memory stream and through one stream reused for all
// of them: the plain bytes each time.
TEST(Message, ReservedAndReusedStreamsWriteThePlainBytes)
{
    ms::SetMessage set;
    set.session_id = 5;
    auto transform = ms::makePooled<ms::Transform>();
    transform->path = "/0/1";
    transform->reference = "/m";
    transform->setupDataFlags();
    set.scene->entities.push_back(transform);
    ms::DeleteMessage deletion;
    deletion.entities = {ms::Identifier("/0/1", 4), ms::Identifier("/0/22", 5)};
    deletion.others = {ms::Identifier("x", 9)};
    ms::FenceMessage fence;
    fence.client_name = "client";
    fence.model_identifier = "model";
    fence.fence_flag = true;
    ms::QueryMessage query;
    query.query_type = ms::QueryRenderState;
    ms::ResponseMessage response;
    response.text = {"OK", "", "three"};

    // The scene message comes first and again last, so the reused stream has to write it once more
    // after shorter messages, where leftovers of those would show.
    const ms::Message* messages[] = {&set, &deletion, &fence, &query, &response, &set};
    mu::MemoryStream reused;
    for (const ms::Message* message : messages) {
        const Bytes plain = serialize(*message);
        mu::MemoryStream fresh;
        mu::serializeReserved(fresh, *message);
        EXPECT_EQ(Bytes(fresh.getBuffer().cbegin(), fresh.getBuffer().cend()), plain);
        // Without the reset the buffer would still hold the previous message, and the comparison
        // with a single message's bytes would fail.
        reused.reset();
        mu::serializeReserved(reused, *message);
        EXPECT_EQ(Bytes(reused.getBuffer().cbegin(), reused.getBuffer().cend()), plain);
    }
}

} // namespace

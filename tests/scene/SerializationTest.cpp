/*
 * Checks the byte layout the ms:: writers and readers agree on, and what they do when a stream is
 * short, failed or claims more than it holds. Writers run through written(), which returns the
 * bytes a callback produced; readers get spelled-out bytes, so a mistake made the same way on both
 * sides still shows. A plain mu::MemoryStream lends its buffer to arrays, so it is declared before
 * the array that views it. Two custom stream buffers stand in for a failing device and a source of
 * unknown length.
 */
#include "scene/Serialization.h"

#include "meshutil/VectorTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "SceneTestUtil.h"

using namespace scene_test;

namespace {

Bytes written(const std::function<void(std::ostream&)>& write)
{
    std::ostringstream os;
    write(os);
    std::string s = os.str();
    return Bytes(s.begin(), s.end());
}

struct StringCase {
    std::string text;
    Bytes bytes;
};

TEST(Serialization, StringsArePaddedToAMultipleOfFour)
{
    // The length word counts the text without its padding: "abcde" stores 5, then five characters
    // and three zeros, 12 bytes in all. Empty text is the length word alone.
    const StringCase cases[] = {
        {"", {0, 0, 0, 0}},
        {"abcd", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        {"abcde", {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
        {"ab", {2, 0, 0, 0, 'a', 'b', 0, 0}},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(written([&](std::ostream& os) { ms::writeString(os, c.text); }), c.bytes);

        // Starts non-empty, so the empty case shows that the reader replaces old text instead of
        // leaving it.
        std::string back = "previous contents";
        mu::MemoryStream memory(bufferOf(c.bytes));
        ms::readString(memory, back);
        EXPECT_EQ(back, c.text);
        EXPECT_TRUE(memory.good());
        EXPECT_EQ(memory.get(), EOF) << "padding must be consumed";
    }
}

// A stream buffer that takes `room` bytes, then refuses or throws.
class LimitedBuf : public std::streambuf {
public:
    LimitedBuf(size_t bytes, bool throws) : room(bytes), throwing(throws) {}
    std::string taken;
    size_t room;
    bool throwing;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Tested before anything is stored, so a throwing write takes none of its bytes, while a
        // refusing one takes what fits and returns the short count.
        if (size_t(n) > room && throwing)
            throw std::runtime_error("device failed");
        const size_t done = std::min(size_t(n), room);
        taken.append(s, done);
        room -= done;
        return std::streamsize(done);
    }
};

// The writers skip the ostream sentry, not its rules: a short or throwing write fails the stream,
// and a failed stream takes nothing more.
TEST(Serialization, WritersFailTheStreamLikeOstreamWrite)
{
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        // Six bytes hold the first 4-byte value and half of the second. The refusing buffer
        // therefore ends with 4 + 2 = 6 bytes, the throwing one with 4.
        LimitedBuf buf(6, throws);
        std::ostream os(&buf);
        ms::writeValue(os, uint32_t(7));
        EXPECT_TRUE(os.good());
        // The stream has the default exception mask, so an exception from the buffer must end up
        // as badbit and not reach the caller.
        EXPECT_NO_THROW(ms::writeValue(os, uint32_t(8)));
        EXPECT_TRUE(os.bad());
        // With room again, only the stream's own bad state can keep the next writes out, so the
        // number of bytes taken must not move.
        buf.room = 100;
        ms::writeString(os, "later");
        ms::writeBool(os, true);
        EXPECT_EQ(buf.taken.size(), throws ? 4u : 6u);
    }
}

TEST(Serialization, BooleanIsOneByteAndThreeZeros)
{
    EXPECT_EQ(written([](std::ostream& os) { ms::writeBool(os, true); }), Bytes({1, 0, 0, 0}));
    EXPECT_EQ(written([](std::ostream& os) { ms::writeBool(os, false); }), Bytes({0, 0, 0, 0}));

    // Any non-zero first byte is true; the three bytes after it are not looked at.
    bool v = false;
    // Two booleans: the 2 reads as true, and the second starts at the fifth byte, where 0 reads as
    // false although 7s follow.
    auto in = stringStreamOf({2, 9, 9, 9, 0, 7, 7, 7});
    ms::readBool(in, v);
    EXPECT_TRUE(v);
    ms::readBool(in, v);
    EXPECT_FALSE(v);
}

TEST(Serialization, PayloadsArraysAndListsHaveTheirFixedSizes)
{
    mu::RawVector<char> six;
    six.assign("abcdef", 6);
    EXPECT_EQ(written([&](std::ostream& os) { ms::writeBytes(os, six); }),
              Bytes({6, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));

    mu::RawVector<char> no_bytes;
    EXPECT_EQ(written([&](std::ostream& os) { ms::writeBytes(os, no_bytes); }), Bytes({0, 0, 0, 0}));
    mu::RawVector<mu::float3> no_points;
    EXPECT_EQ(written([&](std::ostream& os) { ms::writeRawVector(os, no_points); }), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(written([](std::ostream& os) { ms::writeStringArray(os, {}); }), Bytes({0, 0, 0, 0}));

    mu::RawVector<mu::float3> points = {{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(written([&](std::ostream& os) { ms::writeRawVector(os, points); }),
              concat({u32(2), floats({1, 2, 3, 4, 5, 6})}));

    EXPECT_EQ(written([](std::ostream& os) {
                  ms::writeStringArray(os, {"a", "bcde"});
              }),
              concat({u32(2), str("a"), str("bcde")}));
}

TEST(Serialization, ArrayReadFromMemoryStreamBorrowsItsBuffer)
{
    const Bytes bytes = concat({u32(2), floats({1, 2, 3, 4, 5, 6})});
    mu::MemoryStream memory(bufferOf(bytes));
    mu::RawVector<mu::float3> v;
    ms::readRawVector(memory, v);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v.isView());
    EXPECT_TRUE(pointsInto(v.cdata(), memory));
    EXPECT_EQ(v[1], (mu::float3{4, 5, 6}));
}

TEST(Serialization, ArrayReadFromOtherStreamsIsCopied)
{
    const Bytes bytes = concat({u32(2), floats({1, 2, 3, 4, 5, 6})});

    auto strings = stringStreamOf(bytes);
    mu::RawVector<mu::float3> a;
    ms::readRawVector(strings, a);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_FALSE(a.isView());
    EXPECT_EQ(a[0], (mu::float3{1, 2, 3}));

    // It holds the same bytes and inherits getBuffer(), yet must be copied from: borrowing is for
    // mu::MemoryStream itself, not for classes derived from it.
    DerivedMemoryStream derived(bufferOf(bytes));
    mu::RawVector<mu::float3> b;
    ms::readRawVector(derived, b);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_FALSE(b.isView());
    EXPECT_FALSE(pointsInto(b.cdata(), derived));
    EXPECT_EQ(b[1], (mu::float3{4, 5, 6}));
}

TEST(Serialization, PayloadReadBorrowsAndSkipsPadding)
{
    // The 77 marks where the next value begins. The reader must advance 4 + 6 + 2 = 12 bytes;
    // stopping after the six characters would start the next read inside the padding.
    const Bytes bytes = concat({u32(6), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 0, 0}), u32(77)});
    mu::MemoryStream memory(bufferOf(bytes));
    mu::RawVector<char> payload;
    ms::readBytes(memory, payload);
    ASSERT_EQ(payload.size(), 6u);
    EXPECT_TRUE(pointsInto(payload.cdata(), memory));
    EXPECT_EQ(std::string(payload.cdata(), 6), "abcdef");
    uint32_t after = 0;
    ms::readValue(memory, after);
    EXPECT_EQ(after, 77u);
}

TEST(Serialization, ExhaustedStreamYieldsEmptyContainersAndKeepsPlainValues)
{
    mu::MemoryStream memory(bufferOf({}));
    // Old contents in the targets tell two rules apart: a failed read empties containers, while
    // plain values and booleans keep what the caller had.
    std::string s = "old";
    mu::RawVector<int32_t> a = {1, 2, 3};
    mu::RawVector<char> payload;
    payload.assign("xy", 2);
    std::vector<std::string> list = {"x", "y"};
    int32_t plain = 42;
    bool flag = true;

    // The stream state is not cleared between these calls, so the later readers also show what
    // happens on a stream that ran out earlier.
    ms::readString(memory, s);
    ms::readRawVector(memory, a);
    ms::readBytes(memory, payload);
    ms::readStringArray(memory, list);
    ms::readValue(memory, plain);
    ms::readBool(memory, flag);

    EXPECT_TRUE(memory.fail());
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(plain, 42);
    EXPECT_TRUE(flag);
}

// Each reader, given a count the data cannot back, must fail the stream and leave its target
// empty without allocating what the count asks for.
struct DamagedCase {
    const char* name;
    std::function<bool(std::istream&)> readAndCheckEmpty;
};

std::vector<DamagedCase> damagedCases()
{
    return {
        {"string",
         [](std::istream& is) {
             std::string s = "old";
             ms::readString(is, s);
             return s.empty();
         }},
        {"array",
         [](std::istream& is) {
             mu::RawVector<mu::float4> v = {{1, 2, 3, 4}};
             ms::readRawVector(is, v);
             return v.empty();
         }},
        {"payload",
         [](std::istream& is) {
             mu::RawVector<char> v;
             v.assign("ab", 2);
             ms::readBytes(is, v);
             return v.empty();
         }},
        {"string list",
         [](std::istream& is) {
             std::vector<std::string> v = {"a"};
             ms::readStringArray(is, v);
             return v.empty();
         }},
    };
}

TEST(Serialization, DamagedCountsFailTheStreamOnEveryStreamKind)
{
    // The largest count catches 32-bit overflow: rounding 0xFFFFFFFF up to a multiple of 4 would
    // wrap to 0, and times 16 bytes it would wrap to 0xFFFFFFF0. Nine is just beyond the eight
    // bytes present; in a string list those zeros could pass for two empty strings, yet the list
    // must still end empty.
    const uint32_t counts[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 9};
    for (const DamagedCase& c : damagedCases()) {
        for (uint32_t count : counts) {
            SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(count));
            // Eight bytes of data follow the count: enough for nothing that asks for more.
            const Bytes bytes = concat({u32(count), u32(0), u32(0)});

            readThroughBothStreams(bytes, [&](std::istream& in) {
                EXPECT_TRUE(c.readAndCheckEmpty(in));
                EXPECT_TRUE(in.fail());
            });

            DerivedMemoryStream derived(bufferOf(bytes));
            EXPECT_TRUE(c.readAndCheckEmpty(derived));
            EXPECT_TRUE(derived.fail());
        }
    }
}

// A stream that reveals nothing about what is left (as a network stream), delivering the data
// in small pieces.
class TricklingBuf : public std::streambuf {
public:
    explicit TricklingBuf(Bytes bytes) : m_bytes(std::move(bytes)) {}

protected:
    // Exposes one byte per call. No seek or size function is overridden, and the std::streambuf
    // defaults refuse to seek and report no bytes waiting.
    int_type underflow() override
    {
        if (m_pos >= m_bytes.size())
            return traits_type::eof();
        m_window = char(m_bytes[m_pos++]);
        setg(&m_window, &m_window, &m_window + 1);
        // to_int_type keeps a 0xFF byte as 255; converted from a signed char it would equal eof
        // and cut off the 0xFFFFFFFF count.
        return traits_type::to_int_type(m_window);
    }

private:
    Bytes m_bytes;
    size_t m_pos = 0;
    // A member, because the get area still points at it after underflow returns.
    char m_window = 0;
};

TEST(Serialization, OpaqueStreamsReadLargeCountsInBoundedSteps)
{
    // A huge claimed count on a stream that cannot say what is left fails without a huge
    // allocation (ASan would report one), and a genuine array larger than one step is read whole.
    {
        TricklingBuf buf(concat({u32(0xFFFFFFFFu), u32(1), u32(2)}));
        std::istream is(&buf);
        mu::RawVector<mu::float4> v;
        ms::readRawVector(is, v);
        EXPECT_TRUE(is.fail());
        EXPECT_TRUE(v.empty());
    }
    {
        const size_t n = 300000; // 3.6 MB, more than one read step
        Bytes bytes = u32(uint32_t(n));
        // Values run from 0 to 899999, which float holds exactly. The last point must be {899997,
        // 899998, 899999}, and a piece dropped between steps would shift it.
        for (size_t i = 0; i < n * 3; ++i) {
            Bytes f = f32(float(i));
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        TricklingBuf buf(bytes);
        std::istream is(&buf);
        mu::RawVector<mu::float3> v;
        ms::readRawVector(is, v);
        ASSERT_TRUE(is.good());
        ASSERT_EQ(v.size(), n);
        EXPECT_EQ(v[n - 1], (mu::float3{float(3 * n - 3), float(3 * n - 2), float(3 * n - 1)}));
    }
}

TEST(Serialization, PayloadWithoutItsPaddingFailsAndIsEmpty)
{
    // Five bytes need three of padding and only one is there. The payload itself is complete, but
    // the read must still fail and drop it.
    mu::MemoryStream memory(bufferOf({5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0}));
    mu::RawVector<char> payload;
    ms::readBytes(memory, payload);
    EXPECT_TRUE(memory.fail());
    EXPECT_TRUE(payload.empty());
}

} // namespace

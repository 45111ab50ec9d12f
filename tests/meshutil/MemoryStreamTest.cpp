/*
 * Exercises an in-memory iostream, a stream that only counts its bytes, and the helpers
 * serializeReserved and skipRead. Bytes written to a MemoryStream go into a growable block, and
 * flush() sets the buffer's size to the number written, so tests that write directly flush before
 * they compare contents. A filled buffer can be moved into another stream and read back, or walked
 * with skipRead, which hands out pointers into it. The counting stream likewise reports its total
 * as of the last flush. The capacities and block addresses checked pin down when storage is kept
 * and when it grows.
 */
#include "meshutil/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Since 31 is odd, the first 256 bytes all differ before the sequence repeats, so a lost, doubled
// or shifted byte shows up as a mismatch. The seed offsets the sequence: seed 5 starts 5, 36, 67.
std::vector<char> pattern(size_t n, int seed = 0)
{
    std::vector<char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char((i * 31 + size_t(seed)) & 0xff);
    return bytes;
}

mu::PlainRawVector<char> bytesOf(const std::vector<char>& bytes)
{
    mu::PlainRawVector<char> v;
    v.assign(bytes.data(), bytes.size());
    return v;
}

// The size test comes first because this form of std::equal reads expected.size() bytes from v
// without knowing where v ends; && stops it from running past a shorter v.
bool sameBytes(const mu::PlainRawVector<char>& v, const std::vector<char>& expected)
{
    return v.size() == expected.size() && std::equal(expected.begin(), expected.end(), v.cbegin());
}

// Before any write the size is the whole 128 * 1024 byte area, not zero, so size() counts written
// bytes only after a flush.
TEST(MemoryStream, DefaultBufferIs128KiBBeforeAnyWrite)
{
    mu::MemoryStream stream;
    EXPECT_EQ(stream.getBuffer().size(), 131072u);
    EXPECT_EQ(stream.getBuffer().capacity(), 131072u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stream.getBuffer().cdata()) % 64, 0u);
}

// Each capacity is filled to the last byte and then passed by one: 131072 bytes still fit the
// first block, 131073 need 262144. With 0 bytes, flush leaves size 0 but keeps the block.
TEST(MemoryStream, FlushSizesBufferToBytesWrittenAndGrowthDoubles)
{
    struct Case {
        size_t bytes, capacity;
    } cases[] = {
        {0, 131072}, {10, 131072}, {131072, 131072}, {131073, 262144}, {262145, 524288},
    };
    for (const Case& c : cases) {
        mu::MemoryStream stream;
        const std::vector<char> bytes = pattern(c.bytes);
        stream.write(bytes.data(), std::streamsize(bytes.size()));
        stream.flush();
        ASSERT_TRUE(stream.good()) << c.bytes;
        EXPECT_EQ(stream.getBuffer().size(), c.bytes);
        EXPECT_EQ(stream.getBuffer().capacity(), c.capacity) << c.bytes;
        EXPECT_TRUE(sameBytes(stream.getBuffer(), bytes)) << c.bytes;
    }
}

// put() goes through the put area byte by byte and asks the buffer for room only when that area is
// full, a different path from write(). The last of the 131073 bytes alone forces the step to
// 262144.
TEST(MemoryStream, BytePutsGrowLikeBlockWrites)
{
    mu::MemoryStream stream;
    const std::vector<char> bytes = pattern(131073, 5);
    for (char b : bytes)
        stream.put(b);
    stream.flush();
    EXPECT_EQ(stream.getBuffer().capacity(), 262144u);
    EXPECT_TRUE(sameBytes(stream.getBuffer(), bytes));
}

TEST(MemoryStream, ReadsExactlyTheBytesItWasBuiltFromThenReportsEnd)
{
    const std::vector<char> bytes = pattern(100, 3);
    mu::PlainRawVector<char> source = bytesOf(bytes);
    // Taken before the move, because afterwards the source holds a null pointer and could not show
    // that the block changed hands.
    const char* block = source.cdata();
    mu::MemoryStream stream(std::move(source));
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.cdata(), nullptr);
    EXPECT_EQ(stream.getBuffer().cdata(), block); // taken over, not copied

    std::vector<char> read(100);
    stream.read(read.data(), 100);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(read, bytes);
    // Reading exactly to the end leaves the stream good; end of file is reported only when a read
    // asks for a byte that is not there, and gcount() is then 0.
    char extra;
    stream.read(&extra, 1);
    EXPECT_TRUE(stream.eof());
    EXPECT_TRUE(stream.fail());
    EXPECT_EQ(stream.gcount(), 0);
}

TEST(MemoryStream, WrittenBufferMovedOutReadsBackInNewStream)
{
    mu::MemoryStream writer;
    const std::vector<char> bytes = pattern(300000, 9);
    writer.write(bytes.data(), std::streamsize(bytes.size()));
    // The flush trims the size to 300000 in a block that doubling has made larger. The reader
    // takes that size as its end, so it must be set before the buffer is moved.
    writer.flush();
    mu::MemoryStream reader(std::move(writer.getBuffer()));
    std::vector<char> read(bytes.size());
    reader.read(read.data(), std::streamsize(read.size()));
    EXPECT_TRUE(reader.good());
    EXPECT_EQ(read, bytes);
}

TEST(MemoryStream, StreamFromEmptyVectorStartsAt128KiBOnFirstWrite)
{
    // Braces are needed: with parentheses this would declare a function instead of a stream.
    mu::MemoryStream stream{mu::PlainRawVector<char>()};
    stream.put('x');
    stream.flush();
    EXPECT_EQ(stream.getBuffer().size(), 1u);
    EXPECT_EQ(stream.getBuffer().capacity(), 131072u);
    EXPECT_EQ(stream.getBuffer()[0], 'x');
}

// After 10 bytes and a flush, 131072 more bytes end 10 past the 128 KiB block, so the block grows
// in mid-write. Growth must carry over what was written since the flush, not just the 10 bytes the
// buffer's size still speaks of.
TEST(MemoryStream, WriteAfterShrinkingFlushKeepsEveryByte)
{
    mu::MemoryStream stream;
    const std::vector<char> bytes = pattern(131082, 1);
    stream.write(bytes.data(), 10);
    stream.flush(); // buffer size 10, the write area still spans the 128 KiB block
    stream.write(bytes.data() + 10, std::streamsize(bytes.size() - 10));
    stream.flush();
    EXPECT_TRUE(stream.good());
    EXPECT_TRUE(sameBytes(stream.getBuffer(), bytes));
}

TEST(MemoryStream, SeeksMoveTheReadPositionWithinTheBuffer)
{
    mu::MemoryStream stream(bytesOf(pattern(16)));
    const std::vector<char> bytes = pattern(16);
    stream.seekg(5, std::ios_base::beg);
    EXPECT_EQ(stream.tellg(), 5);
    // get() returns the byte as an unsigned value, here 5 * 31 = 155, while a signed char would
    // compare as -101. It also steps the position to 6, so the seek by 4 below lands on 10.
    EXPECT_EQ(stream.get(), int(uint8_t(bytes[5])));
    stream.seekg(4, std::ios_base::cur);
    EXPECT_EQ(stream.tellg(), 10);
    stream.seekg(-3, std::ios_base::end);
    EXPECT_EQ(stream.tellg(), 13);
    stream.seekp(2); // the direction is ignored: the read position moves
    EXPECT_EQ(stream.tellg(), 2);
    stream.seekg(16);
    EXPECT_TRUE(stream.good());

    // 16 is the end and a valid position, 17 is one too far. tellg() returns -1 while the stream
    // is failed, hence the clear() before the position is checked.
    stream.seekg(17);
    EXPECT_TRUE(stream.fail());
    stream.clear();
    EXPECT_EQ(stream.tellg(), 16); // a failed seek moves nothing
    // From position 16 this would give -1, the first offset below the start.
    stream.seekg(-17, std::ios_base::cur);
    EXPECT_TRUE(stream.fail());
}

// A buffer with a low ceiling stands in for the 2^31-byte limit of the real one.
class CappedMemoryStreamBuf : public mu::MemoryStreamBuf {
public:
    explicit CappedMemoryStreamBuf(int64_t limit) : m_limit(limit) {}

protected:
    // Growth takes its ceiling from this virtual call, so the limit can be reached with 300000
    // bytes rather than 2 GiB. The base constructor runs before m_limit is set and would not reach
    // this override.
    int64_t maxSize() const override { return m_limit; }

private:
    int64_t m_limit;
};

TEST(MemoryStream, FailsWriteThatWouldPassBufferLimit)
{
    static_assert(mu::MemoryStreamBuf::kMaxSize == INT32_MAX);
    const std::vector<char> bytes = pattern(300001, 2);
    {
        // The buffer is declared before the stream because std::iostream keeps only a pointer to
        // it and must be destroyed first.
        CappedMemoryStreamBuf buf(300000);
        std::iostream stream(&buf);
        stream.write(bytes.data(), 300000); // 128 KiB, 256 KiB, then capped at the limit
        stream.flush();
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(buf.buffer.size(), 300000u);
        // The block is full at the limit, so the put is refused and the stream goes bad.
        stream.put('x');
        EXPECT_TRUE(stream.bad());
        // Cleared first so that the flush is carried out; the unchanged size and bytes then show
        // that the refused 'x' left no trace.
        stream.clear();
        stream.flush();
        EXPECT_EQ(buf.buffer.size(), 300000u);
        EXPECT_TRUE(sameBytes(buf.buffer, std::vector<char>(bytes.begin(), bytes.begin() + 300000)));
    }
    {
        CappedMemoryStreamBuf buf(300000);
        std::iostream stream(&buf);
        // The same limit passed inside one block write: the 300001st byte makes the whole call end
        // in badbit. There is no flush here, and the buffer stands at the capped size.
        stream.write(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_TRUE(stream.bad());
        EXPECT_EQ(buf.buffer.size(), 300000u);
    }
}

TEST(MemoryStream, ResetStartsOverOnTheStorageItHolds)
{
    mu::MemoryStream stream;
    const std::vector<char> first = pattern(300000, 4), second = pattern(1000, 8);
    stream.write(first.data(), std::streamsize(first.size()));
    stream.flush();
    const char* block = stream.getBuffer().cdata();
    const size_t capacity = stream.getBuffer().capacity();
    // A failed state is set on purpose, so that reset() has to clear the state as well as the
    // position.
    stream.setstate(std::ios::failbit);

    stream.reset();
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.writePosition(), 0);
    stream.write(second.data(), std::streamsize(second.size()));
    stream.flush();
    EXPECT_EQ(stream.getBuffer().cdata(), block);
    EXPECT_EQ(stream.getBuffer().capacity(), capacity);
    EXPECT_TRUE(sameBytes(stream.getBuffer(), second));
    mu::MemoryStream reader(std::move(stream.getBuffer()));
    std::vector<char> read(second.size());
    reader.read(read.data(), std::streamsize(read.size()));
    EXPECT_EQ(read, second);

    // With its buffer moved out, a reset stream grows from nothing again.
    stream.reset();
    stream.write(second.data(), 10);
    stream.flush();
    EXPECT_EQ(stream.getBuffer().capacity(), 131072u);
    EXPECT_TRUE(sameBytes(stream.getBuffer(), std::vector<char>(second.begin(), second.begin() + 10)));
}

// A reservation counts from the write position, not from the start of the buffer: with 100 bytes
// written, reserving 500000 must give a capacity of at least 500100.
TEST(MemoryStream, ReservedRoomTakesTheWritesWithoutGrowing)
{
    struct Case {
        size_t before, reserved, written;
    } cases[] = {
        {0, 10, 10},           // from an empty buffer: exactly the room asked for
        {0, 300000, 300000},   // more than the default size
        {100, 500000, 500000}, // past bytes already written
        {0, 1000, 3000},       // a reservation too small only means growth later
    };
    for (const Case& c : cases) {
        mu::MemoryStream stream{mu::PlainRawVector<char>()};
        const std::vector<char> bytes = pattern(c.before + c.written, int(c.reserved));
        stream.write(bytes.data(), std::streamsize(c.before));
        stream.reserve(c.reserved);
        const char* block = stream.getBuffer().cdata();
        const size_t capacity = stream.getBuffer().capacity();
        EXPECT_GE(capacity, c.before + c.reserved);
        // Writing in 777-byte pieces gives growth many chances to happen, and the last piece is
        // cut to what is left. With 1000 reserved, the second piece ends at 1554 and already needs
        // more room.
        for (size_t at = c.before; at < bytes.size(); at += 777)
            stream.write(bytes.data() + at, std::streamsize(std::min<size_t>(777, bytes.size() - at)));
        stream.flush();
        ASSERT_TRUE(stream.good());
        // Only writes that fit the reservation must leave block and capacity alone; the contents
        // have to be right in either case.
        if (c.written <= c.reserved) {
            EXPECT_EQ(stream.getBuffer().cdata(), block) << c.reserved;
            EXPECT_EQ(stream.getBuffer().capacity(), capacity) << c.reserved;
        }
        EXPECT_TRUE(sameBytes(stream.getBuffer(), bytes)) << c.reserved;
    }
}

// Buffers past kStreamingArea take their large block writes with non-temporal stores.
TEST(MemoryStream, LargeBlocksIntoALargeBufferKeepEveryByte)
{
    const size_t total = size_t(mu::MemoryStreamBuf::kStreamingArea) + 12345;
    const std::vector<char> bytes = pattern(total, 6);
    mu::MemoryStream stream;
    // Reserving up front puts the buffer past kStreamingArea from the first write on, instead of
    // only after several doublings.
    stream.reserve(total);
    // Odd sizes around the piece threshold at every alignment of the write position.
    const size_t piece = size_t(mu::MemoryStreamBuf::kStreamingPiece);
    // If piece is a multiple of 64, one round of these seven sizes moves the position by 87 modulo
    // 64, that is 23, so the next round meets the same sizes at other alignments.
    const size_t sizes[] = {3, piece - 1, piece, piece + 63, 1 << 20, 5, 4 * piece + 17};
    size_t at = 0;
    for (size_t i = 0; at < total; ++i) {
        const size_t n = std::min(sizes[i % std::size(sizes)], total - at);
        stream.write(bytes.data() + at, std::streamsize(n));
        at += n;
    }
    stream.flush();
    ASSERT_TRUE(stream.good());
    EXPECT_TRUE(sameBytes(stream.getBuffer(), bytes));
}

// Writes a different number of bytes on every call, as a serializer whose output depended on more
// than its object would.
struct DriftingRecord {
    // Mutable because serialize() is const yet must remember its calls. With step 4 the first call
    // writes 100 bytes and the second 104; with step -4 the second writes 96.
    mutable int calls = 0;
    int step = 4;
    void serialize(std::ostream& os) const
    {
        const std::vector<char> bytes = pattern(size_t(100 + step * calls++));
        os.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

struct FixedRecord {
    std::vector<char> bytes;
    void serialize(std::ostream& os) const { os.write(bytes.data(), std::streamsize(bytes.size())); }
};

// 4 + 200000 = 200004 is more than the default 131072, so the reservation has to replace the
// block. An exact capacity shows it did so without doubling to 262144.
TEST(SerializeReserved, AppendsExactlyTheCountedBytesIntoReservedRoom)
{
    const FixedRecord record{pattern(200000, 3)};
    mu::MemoryStream stream{mu::PlainRawVector<char>()};
    stream.write("head", 4);
    // No flush follows: the call itself leaves the buffer's size at the bytes written, as the
    // checks below rely on.
    mu::serializeReserved(stream, record);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.getBuffer().capacity(), 200004u); // one allocation of the counted size
    std::vector<char> expected = {'h', 'e', 'a', 'd'};
    expected.insert(expected.end(), record.bytes.begin(), record.bytes.end());
    EXPECT_TRUE(sameBytes(stream.getBuffer(), expected));
}

// The object is serialized once to be counted and once to be written. Both signs are tried because
// a second pass that writes too little is as much an error as one that writes too much.
TEST(SerializeReserved, ASizeThatDiffersFromTheCountIsAnError)
{
    for (int step : {4, -4}) {
        mu::MemoryStream stream;
        DriftingRecord record;
        record.step = step;
        EXPECT_THROW(mu::serializeReserved(stream, record), std::logic_error) << step;
    }
}

// Positions run 0, 8, 12, then 13 after get(), and 13 + 19 = 32 is the end. A skip of 0 moves
// nothing, and at the end it yields the one-past-the-end pointer rather than null, so null can
// mean failure.
TEST(SkipRead, YieldsPointersIntoBufferAndAdvances)
{
    const std::vector<char> bytes = pattern(32);
    mu::MemoryStream stream(bytesOf(bytes));
    const char* start = stream.getBuffer().cdata();

    EXPECT_EQ(mu::skipRead(stream, 0), start);
    EXPECT_EQ(stream.tellg(), 0);
    const char* first = mu::skipRead(stream, 8);
    const char* second = mu::skipRead(stream, 4);
    EXPECT_EQ(first, start);
    EXPECT_EQ(second, first + 8);
    EXPECT_EQ(stream.get(), int(uint8_t(bytes[12])));
    EXPECT_EQ(mu::skipRead(stream, 19), start + 13); // exactly the rest
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(mu::skipRead(stream, 0), start + 32);
}

TEST(SkipRead, FailsStreamWhenFewerBytesRemain)
{
    struct Case {
        uint64_t skipped, n;
    } cases[] = {
        {0, 33},
        {30, 3},
        {0, uint64_t(1) << 32},       // would wrap in 32 bits
        {0, (uint64_t(1) << 32) + 4}, // wraps to 4, which would fit
        {0, UINT64_MAX},
    };
    for (const Case& c : cases) {
        mu::MemoryStream stream(bytesOf(pattern(32)));
        // A skip that fits must not return null, not even one of 0 bytes; otherwise the failing
        // skip below would start from a stream that had already failed.
        ASSERT_NE(mu::skipRead(stream, c.skipped), nullptr);
        EXPECT_EQ(mu::skipRead(stream, c.n), nullptr) << c.n;
        EXPECT_TRUE(stream.fail()) << c.n;
        // Nothing moved: a further read still fails, a cleared stream resumes where it was.
        EXPECT_EQ(mu::skipRead(stream, 0), nullptr);
        stream.clear();
        EXPECT_EQ(stream.tellg(), std::streampos(std::streamoff(c.skipped)));
    }
}

// Eight characters are there to read, but a string stream has no memory buffer of this kind to
// point into, so the skip fails instead of falling back to a copy.
TEST(SkipRead, FailsOnStreamWithoutMemoryBuffer)
{
    std::istringstream stream("abcdefgh");
    EXPECT_EQ(mu::skipRead(stream, 4), nullptr);
    EXPECT_TRUE(stream.fail());
}

// The lengths sit on both sides of 4096. Half of each goes in as a block and the rest byte by
// byte, so both ways of writing add to one total; for n = 1 the block is empty.
TEST(CounterStream, CountsBytesWrittenUpToLastFlush)
{
    for (size_t n : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(10000)}) {
        mu::CounterStream stream;
        EXPECT_EQ(stream.size(), 0);
        const std::vector<char> bytes = pattern(n);
        stream.write(bytes.data(), std::streamsize(n / 2));
        for (size_t i = n / 2; i < n; ++i)
            stream.put(bytes[i]);
        stream.flush();
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(stream.size(), int64_t(n)) << n;
    }
}

// The total adds up over flushes: 12, then 13 after one more character. Counting 4 bytes in a
// second stream in between must not disturb the first.
TEST(CounterStream, LeavesUnflushedBytesOutAndStreamsCountIndependently)
{
    mu::CounterStream first;
    first << "twelve bytes";
    EXPECT_EQ(first.size(), 0);
    first.flush();
    EXPECT_EQ(first.size(), 12);

    mu::CounterStream second;
    second << "four";
    second.flush();
    EXPECT_EQ(second.size(), 4);
    first << "!";
    first.flush();
    EXPECT_EQ(first.size(), 13);
}

// Opens up pbase(), which is protected in std::streambuf, so that a test can see where the scratch
// area lies.
class PeekCounterStreamBuf : public mu::CounterStreamBuf {
public:
    const char* area() const { return pbase(); }
};

TEST(CounterStream, EachThreadCountsExactlyInItsOwnScratchArea)
{
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed; the results are read after join().
    std::vector<int64_t> counts(kThreads);
    std::vector<const char*> areas(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &counts, &areas] {
            // Constructed before the counting stream and still alive when peek is made after it,
            // so equal areas mean that buffers living at the same time share one.
            PeekCounterStreamBuf again;
            mu::CounterStream stream;
            const std::vector<char> bytes = pattern(1000 + size_t(t) * 777, t);
            for (int round = 0; round < 50; ++round)
                stream.write(bytes.data(), std::streamsize(bytes.size()));
            stream.flush();
            counts[size_t(t)] = stream.size();
            PeekCounterStreamBuf peek;
            areas[size_t(t)] = peek.area();
            EXPECT_EQ(again.area(), peek.area()); // one area per thread, reused
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // Thread 7, for instance, writes 1000 + 7 * 777 = 6439 bytes 50 times, 321950 in all. The
        // lengths differ per thread, so a total mixed up between threads would show.
        EXPECT_EQ(counts[size_t(t)], 50 * int64_t(1000 + t * 777));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(areas[size_t(t)]) % 64, 0u);
    }
    PeekCounterStreamBuf here;
    for (int t = 0; t < kThreads; ++t)
        EXPECT_NE(areas[size_t(t)], here.area());
}

} // namespace

#pragma once
// In-memory and counting byte streams for the binary serialization.
#include "meshutil/RawVector.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <utility>

namespace mu {

char* skipRead(std::istream& stream, uint64_t n);

// Stream buffer over one growable 64-byte-aligned byte buffer. The write position and the read
// position are independent offsets from the buffer's start. The areas are kept as 32-bit counts,
// so the buffer never grows past maxSize(); a write that would need more fails the stream.
class MemoryStreamBuf : public std::streambuf {
public:
    static constexpr int64_t kDefaultSize = 131072;
    static constexpr int64_t kMaxSize = INT32_MAX;
    // A buffer of at least kStreamingArea bytes is too large to stay in the cache: block writes
    // of at least kStreamingPiece bytes go into it with non-temporal stores (copyStreaming).
    static constexpr int64_t kStreamingArea = 8 << 20;
    static constexpr int64_t kStreamingPiece = 16 << 10;

    // A buffer of kDefaultSize bytes (contents undefined); both areas span it, positions at 0.
    MemoryStreamBuf();
    // Takes over `bytes` (left empty); both areas span its size, positions at 0.
    explicit MemoryStreamBuf(PlainRawVector<char>&& bytes);
    MemoryStreamBuf(const MemoryStreamBuf&) = delete;
    MemoryStreamBuf& operator=(const MemoryStreamBuf&) = delete;

    // Starts over on the storage that `buffer` holds now (kept, whatever its size): both
    // positions at 0, both areas spanning the whole block.
    void reset();
    // Makes room for `n` more bytes past the write position (never past maxSize()), so that
    // writing them neither grows the buffer nor copies what it holds.
    void reserve(int64_t n);
    // Bytes written so far, flushed or not.
    int64_t writePosition() const { return pptr() - pbase(); }

    // The bytes; after a flush its size is the larger of the write and read positions.
    PlainRawVector<char> buffer;
    int64_t written = 0;       // write position recorded by the last flush
    int64_t read_position = 0; // read position recorded by the last flush

protected:
    // Grows the buffer (see grow) and stores `c`. Returns eof, which fails the writing stream,
    // when the buffer cannot grow.
    int_type overflow(int_type c) override;
    // Copies the bytes in one piece (see kStreamingArea), growing the buffer once when they do not
    // fit. When it cannot grow enough, writes what fits and returns that count, which fails the
    // writing stream.
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Moves the read position (whatever `which` says) relative to the current read position,
    // the buffer's start or its end. The readable area then ends at the buffer's current size.
    // A target outside [0, size] fails and changes nothing.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    // Records both positions and resizes the buffer, keeping its storage, to the larger one.
    int sync() override;

    // The largest buffer the stream grows to.
    virtual int64_t maxSize() const { return kMaxSize; }

private:
    friend char* skipRead(std::istream& stream, uint64_t n);

    // Grows the buffer until `needed` bytes fit: doubling its size (kDefaultSize from empty) as
    // often as needed, never past maxSize(). Keeps the written bytes and both positions. False
    // when the buffer already is at maxSize() or the allocation fails.
    bool grow(int64_t needed);
    // Resizes the buffer to `size` bytes, keeping the first `keep`, and spans both areas over it
    // with the positions kept.
    void resizeAreas(int64_t keep, int64_t size);
};

// Read-and-write byte stream over a MemoryStreamBuf. Used either for writing (write, flush,
// then getBuffer) or for reading (construct from bytes, read); never both interleaved. Readers
// that see exactly this class borrow arrays from its buffer instead of copying (skipRead).
// Once the buffer has been moved out of getBuffer(), the stream is only reset or destroyed.
class MemoryStream : public std::iostream {
public:
    MemoryStream();
    explicit MemoryStream(PlainRawVector<char>&& bytes);

    PlainRawVector<char>& getBuffer() { return m_buf.buffer; }
    const PlainRawVector<char>& getBuffer() const { return m_buf.buffer; }

    // Empties the stream for a new write on the storage its buffer holds now, which is kept (a
    // buffer moved out or swapped in is taken as it is): both positions at 0, the state cleared.
    void reset();
    // Makes room for `n` more bytes past the write position, so that writing them neither grows
    // the buffer nor copies what it holds. Never reserves past the stream's size limit.
    void reserve(uint64_t n);
    // Bytes written so far, flushed or not.
    int64_t writePosition() const { return m_buf.writePosition(); }

private:
    MemoryStreamBuf m_buf;
};

// Returns a pointer to the next n bytes of a MemoryStream's buffer and moves the read position
// past them, copying nothing. `stream` must be a MemoryStream (callers test the exact type).
// When fewer than n bytes remain, or `stream` has no MemoryStreamBuf, it sets the stream's
// failbit and eofbit, moves nothing and returns null; the caller then leaves its target empty.
// With n = 0 the current read position is returned (null for an empty buffer).
char* skipRead(std::istream& stream, uint64_t n);

// Stream buffer that stores nothing and only counts the bytes written through it. Block writes
// are counted without a copy; single characters go to the calling thread's scratch area of
// kScratchSize bytes, whose contents are never read.
class CounterStreamBuf : public std::streambuf {
public:
    static constexpr size_t kScratchSize = 4096;

    CounterStreamBuf();
    CounterStreamBuf(const CounterStreamBuf&) = delete;
    CounterStreamBuf& operator=(const CounterStreamBuf&) = delete;

    int64_t count = 0; // bytes counted up to the last flush

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void restartArea();

    int64_t m_pending = 0; // bytes counted since the last flush, besides those in the write area
};

// Write-only stream that counts bytes (a message's content length). Flush before size(). Each
// thread writes into its own scratch area, so a counting stream is used on the thread that
// constructed it and several threads may count at once.
class CounterStream : public std::ostream {
public:
    CounterStream();

    // Bytes counted up to the last flush.
    int64_t size() const { return m_buf.count; }

private:
    CounterStreamBuf m_buf;
};

// Writes `object` (anything with serialize(std::ostream&)) into `stream` after the bytes it
// holds and flushes it, with room reserved from a counting pass first: at most one allocation,
// and every array goes in with one copy. The counting pass costs the encoding's per-value work a
// second time and saves the growth of the buffer, so it pays for objects of large arrays that
// outgrow the stream's free room (on a fresh stream 128 KiB): one mesh of 378 KB serializes in
// about 0.4 of the plain time, 24 MB of meshes in about 0.15. Below that nothing grows and the
// count only costs (about +10% for a 52 KB mesh), and scenes of small entities only (transforms)
// stay 1.3 to 1.7 times slower up to 1.2 MB. Small messages are written plainly.
// Throws std::logic_error when the writing pass produced another size than the counting pass (a
// serializer whose output depends on more than the object); a stream that failed (the size
// limit) keeps its state and is not checked.
template <class Object>
void serializeReserved(MemoryStream& stream, Object&& object)
{
    CounterStream counter;
    object.serialize(counter);
    counter.flush();
    const int64_t start = stream.writePosition();
    stream.reserve(uint64_t(counter.size()));
    object.serialize(stream);
    stream.flush();
    if (stream && stream.writePosition() - start != counter.size())
        throw std::logic_error("serialized size differs from the counted size");
}

} // namespace mu

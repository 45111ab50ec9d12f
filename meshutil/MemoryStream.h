#pragma once
// In-memory and counting byte streams for the binary serialization.
#include "meshutil/RawVector.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>

namespace mu {

char* skipRead(std::istream& stream, uint64_t n);

// Stream buffer over one growable 64-byte-aligned byte buffer. The write position and the read
// position are independent offsets from the buffer's start. The areas are kept as 32-bit counts,
// so the buffer never grows past maxSize(); a write that would need more fails the stream.
class MemoryStreamBuf : public std::streambuf {
public:
    static constexpr int64_t kDefaultSize = 131072;
    static constexpr int64_t kMaxSize = INT32_MAX;

    // A buffer of kDefaultSize bytes (contents undefined); both areas span it, positions at 0.
    MemoryStreamBuf();
    // Takes over `bytes` (left empty); both areas span its size, positions at 0.
    explicit MemoryStreamBuf(PlainRawVector<char>&& bytes);
    MemoryStreamBuf(const MemoryStreamBuf&) = delete;
    MemoryStreamBuf& operator=(const MemoryStreamBuf&) = delete;

    // The bytes; after a flush its size is the larger of the write and read positions.
    PlainRawVector<char> buffer;
    int64_t written = 0;       // write position recorded by the last flush
    int64_t read_position = 0; // read position recorded by the last flush

protected:
    // Grows the buffer (twice its size, or kDefaultSize from empty, never past maxSize()) and
    // stores `c`. Returns eof, which fails the writing stream, when the buffer is at maxSize().
    int_type overflow(int_type c) override;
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
};

// Read-and-write byte stream over a MemoryStreamBuf. Used either for writing (write, flush,
// then getBuffer) or for reading (construct from bytes, read); never both interleaved. Readers
// that see exactly this class borrow arrays from its buffer instead of copying (skipRead).
// Once the buffer has been moved out of getBuffer(), the stream is only destroyed.
class MemoryStream : public std::iostream {
public:
    MemoryStream();
    explicit MemoryStream(PlainRawVector<char>&& bytes);

    PlainRawVector<char>& getBuffer() { return m_buf.buffer; }
    const PlainRawVector<char>& getBuffer() const { return m_buf.buffer; }

private:
    MemoryStreamBuf m_buf;
};

// Returns a pointer to the next n bytes of a MemoryStream's buffer and moves the read position
// past them, copying nothing. `stream` must be a MemoryStream (callers test the exact type).
// When fewer than n bytes remain, or `stream` has no MemoryStreamBuf, it sets the stream's
// failbit and eofbit, moves nothing and returns null; the caller then leaves its target empty.
// With n = 0 the current read position is returned (null for an empty buffer).
char* skipRead(std::istream& stream, uint64_t n);

// Stream buffer that stores nothing and only counts the bytes written through it. Its write
// area is the calling thread's scratch area of kScratchSize bytes, whose contents are never read.
class CounterStreamBuf : public std::streambuf {
public:
    static constexpr size_t kScratchSize = 4096;

    CounterStreamBuf();
    CounterStreamBuf(const CounterStreamBuf&) = delete;
    CounterStreamBuf& operator=(const CounterStreamBuf&) = delete;

    int64_t count = 0; // bytes counted so far, not including those still in the write area

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void restartArea();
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

} // namespace mu

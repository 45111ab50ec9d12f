#include "meshutil/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "meshutil/kernels/Kernels.h"

namespace mu {

MemoryStreamBuf::MemoryStreamBuf()
{
    buffer.resize(size_t(kDefaultSize));
    char* data = buffer.data();
    setp(data, data + buffer.size());
    setg(data, data, data + buffer.size());
}

MemoryStreamBuf::MemoryStreamBuf(PlainRawVector<char>&& bytes) : buffer(std::move(bytes))
{
    char* data = buffer.data();
    setp(data, data + buffer.size());
    setg(data, data, data + buffer.size());
}

void MemoryStreamBuf::resizeAreas(int64_t keep, int64_t size)
{
    const int64_t position = pptr() - pbase();
    const int64_t read = std::min<int64_t>(gptr() - eback(), size);
    buffer.resize(size_t(keep)); // within the block: no reallocation
    buffer.resize(size_t(size));
    char* data = buffer.data();
    setp(data, data + size);
    pbump(int(position)); // position <= size <= INT32_MAX
    setg(data, data + read, data + size);
}

bool MemoryStreamBuf::grow(int64_t needed)
{
    // After a flush shrank the buffer, the write position may lie past its size but still inside
    // its block; grow from there so that those bytes are kept and the position stays inside.
    const int64_t position = pptr() - pbase();
    const int64_t current = std::max(int64_t(buffer.size()), position);
    const int64_t limit = maxSize();
    if (current >= limit)
        return false;
    int64_t grown = current == 0 ? kDefaultSize : current * 2;
    while (grown < needed && grown < limit)
        grown *= 2;
    try {
        resizeAreas(current, std::min(grown, limit));
    } catch (const std::bad_alloc&) {
        return false; // fails the writing stream like the size limit
    }
    return true;
}

MemoryStreamBuf::int_type MemoryStreamBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (!grow(pptr() - pbase() + 1))
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize MemoryStreamBuf::xsputn(const char* s, std::streamsize n)
{
    if (n <= 0)
        return 0;
    if (n > epptr() - pptr())
        grow(pptr() - pbase() + n);
    const std::streamsize done = std::min<std::streamsize>(n, epptr() - pptr());
    if (done >= kStreamingPiece && epptr() - pbase() >= kStreamingArea) {
        copyStreaming(pptr(), s, uint64_t(done));
        pbump(int(done));
    } else if (done > 0) {
        std::memcpy(pptr(), s, size_t(done));
        pbump(int(done)); // done <= maxSize() <= INT32_MAX
    }
    return done;
}

void MemoryStreamBuf::reserve(int64_t n)
{
    const int64_t position = pptr() - pbase();
    const int64_t needed = std::min(position + std::max<int64_t>(n, 0), maxSize());
    if (needed <= epptr() - pbase())
        return;
    try {
        // Only the written bytes are kept, so that the block is allocated at the size asked for.
        resizeAreas(position, needed);
    } catch (const std::bad_alloc&) {
        // Nothing reserved: the writes grow the buffer step by step, or fail the stream.
    }
}

void MemoryStreamBuf::reset()
{
    written = 0;
    read_position = 0;
    // Within the block: no reallocation, and no byte is touched.
    buffer.resize(std::min(buffer.capacity(), size_t(maxSize())));
    char* data = buffer.data();
    setp(data, data + buffer.size());
    setg(data, data, data + buffer.size());
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode)
{
    const pos_type failed(off_type(-1));
    const int64_t size = int64_t(buffer.size());
    int64_t base;
    if (dir == std::ios_base::beg)
        base = 0;
    else if (dir == std::ios_base::cur)
        base = gptr() - eback();
    else if (dir == std::ios_base::end)
        base = size;
    else
        return failed;
    if (off < -base || off > size - base)
        return failed;

    const int64_t position = base + off;
    char* data = buffer.data();
    setg(data, data + position, data + size);
    return pos_type(position);
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

int MemoryStreamBuf::sync()
{
    written = pptr() - pbase();
    read_position = gptr() - eback();
    // Both positions lie inside the block, so this keeps the storage.
    buffer.resize(size_t(std::max(written, read_position)));
    return 0;
}

MemoryStream::MemoryStream() : std::iostream(nullptr) { rdbuf(&m_buf); }

MemoryStream::MemoryStream(PlainRawVector<char>&& bytes) : std::iostream(nullptr), m_buf(std::move(bytes))
{
    rdbuf(&m_buf);
}

void MemoryStream::reset()
{
    m_buf.reset();
    clear();
}

void MemoryStream::reserve(uint64_t n)
{
    m_buf.reserve(int64_t(std::min<uint64_t>(n, uint64_t(MemoryStreamBuf::kMaxSize))));
}

char* skipRead(std::istream& stream, uint64_t n)
{
    auto* buf = dynamic_cast<MemoryStreamBuf*>(stream.rdbuf());
    if (!buf || !stream) {
        stream.setstate(std::ios_base::failbit);
        return nullptr;
    }
    // A view reaching past the readable bytes would read outside the buffer.
    const uint64_t remaining = uint64_t(buf->egptr() - buf->gptr());
    if (n > remaining) {
        stream.setstate(std::ios_base::failbit | std::ios_base::eofbit);
        return nullptr;
    }
    char* position = buf->gptr();
    buf->pubseekoff(std::streamoff(n), std::ios_base::cur, std::ios_base::in);
    return position;
}

namespace {

// Per thread, so that counting streams on several threads never write the same bytes.
PlainRawVector<char>& scratchArea()
{
    thread_local PlainRawVector<char> area;
    if (area.size() == 0)
        area.resize(CounterStreamBuf::kScratchSize);
    return area;
}

} // namespace

CounterStreamBuf::CounterStreamBuf() { restartArea(); }

void CounterStreamBuf::restartArea()
{
    PlainRawVector<char>& area = scratchArea();
    setp(area.data(), area.data() + area.size());
}

CounterStreamBuf::int_type CounterStreamBuf::overflow(int_type c)
{
    m_pending += pptr() - pbase();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        ++m_pending; // the byte that did not fit is counted, not stored
    restartArea();
    return traits_type::not_eof(c);
}

std::streamsize CounterStreamBuf::xsputn(const char*, std::streamsize n)
{
    if (n > 0)
        m_pending += n;
    return std::max<std::streamsize>(n, 0);
}

int CounterStreamBuf::sync()
{
    count += m_pending + (pptr() - pbase());
    m_pending = 0;
    restartArea();
    return 0;
}

CounterStream::CounterStream() : std::ostream(nullptr) { rdbuf(&m_buf); }

} // namespace mu

#include "meshutil/MemoryStream.h"

#include <algorithm>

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

MemoryStreamBuf::int_type MemoryStreamBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);

    // After a flush shrank the buffer, the write position may lie past its size but still inside
    // its block; grow from there so that those bytes are kept and the position stays inside.
    const int64_t position = pptr() - pbase();
    const int64_t current = std::max(int64_t(buffer.size()), position);
    const int64_t limit = maxSize();
    if (current >= limit)
        return traits_type::eof();
    const int64_t grown = std::min(current == 0 ? kDefaultSize : current * 2, limit);
    buffer.resize(size_t(current)); // within the block: no reallocation
    buffer.resize(size_t(grown));

    char* data = buffer.data();
    setp(data, data + grown);
    pbump(int(position)); // position < limit <= INT32_MAX
    setg(data, data, data + grown);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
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
    count += pptr() - pbase();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        ++count; // the byte that did not fit is counted, not stored
    restartArea();
    return traits_type::not_eof(c);
}

int CounterStreamBuf::sync()
{
    count += pptr() - pbase();
    restartArea();
    return 0;
}

CounterStream::CounterStream() : std::ostream(nullptr) { rdbuf(&m_buf); }

} // namespace mu

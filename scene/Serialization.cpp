/*
 * Writes and reads the variable-length parts of the encoding and limits how far a count from the
 * stream is believed. A string or list read takes its length or count first, compares it with the
 * bytes left when the stream can tell, and otherwise grows the target as data arrives. Strings and
 * booleans fill whole multiples of 4 bytes.
 */
#include "scene/Serialization.h"

namespace ms {

namespace {

// First step of a read whose size the stream cannot vouch for; later steps double.
constexpr uint64_t kReadStepBytes = 1 << 20;

const char kZeros[4] = {};

} // namespace

void writeBool(std::ostream& os, bool v)
{
    const char bytes[4] = {char(v ? 1 : 0), 0, 0, 0};
    writeRaw(os, bytes, 4);
}

void readBool(std::istream& is, bool& v)
{
    char bytes[4];
    if (is.read(bytes, 4))
        v = bytes[0] != 0;
}

uint64_t bytesAvailable(std::istream& is)
{
    std::streambuf* buf = is.rdbuf();
    if (!buf)
        return 0;
    std::streamsize n = buf->in_avail();
    return n > 0 ? uint64_t(n) : 0;
}

bool checkRecordCount(std::istream& is, uint64_t count, uint64_t min_record_bytes)
{
    if (knowsRemaining(is) && count * min_record_bytes > bytesAvailable(is)) {
        is.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

uint64_t initialReadCount(std::istream& is, uint64_t count, uint64_t element_bytes)
{
    if (element_bytes == 0)
        return count;
    // With nothing buffered and 16-byte elements the first step is 1048576 / 16 = 65536 elements.
    // The minimum of 1 matters for elements larger than the step: readGrowing doubles this number,
    // and zero would never grow.
    uint64_t backed = std::max(bytesAvailable(is), kReadStepBytes) / element_bytes;
    return std::min(count, std::max<uint64_t>(backed, 1));
}

void writeString(std::ostream& os, const std::string& s)
{
    uint32_t length = uint32_t(s.size());
    writeValue(os, length);
    if (length)
        writeRaw(os, s.data(), length);
    if (uint32_t pad = paddingOf(length))
        writeRaw(os, kZeros, pad);
}

void readString(std::istream& is, std::string& s)
{
    uint32_t length = 0;
    readValue(is, length);
    if (!is || length == 0) {
        s.clear();
        return;
    }
    bool ok;
    if (knowsRemaining(is) && length > bytesAvailable(is)) {
        ok = false;
    } else {
        ok = detail::readGrowing(is, length, 1, [&](uint64_t n) {
            s.resize(size_t(n));
            return s.data();
        });
    }
    if (ok) {
        uint32_t pad = paddingOf(length);
        // An ignore() that meets the end sets only eofbit, which does not make the stream test
        // false, so the number of skipped bytes is checked too.
        ok = !pad || (is.ignore(pad) && is.gcount() == std::streamsize(pad));
    }
    if (!ok) {
        // Release what the read reserved: recycled strings would keep it.
        std::string().swap(s);
        is.setstate(std::ios::failbit);
    }
}

void writeStringArray(std::ostream& os, const std::vector<std::string>& list)
{
    uint32_t count = uint32_t(list.size());
    writeValue(os, count);
    for (const std::string& s : list)
        writeString(os, s);
}

void readStringArray(std::istream& is, std::vector<std::string>& list)
{
    uint32_t count = 0;
    readValue(is, count);
    // An empty string still takes its 4-byte length, hence the minimum record size.
    readList(is, list, count, 4, [&](std::string& s) { readString(is, s); });
}

} // namespace ms

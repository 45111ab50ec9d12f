#pragma once
// Binary encoding shared by every scene object, the scene protocol's messages and the scene-cache
// segments. Little-endian plain values; strings and byte payloads as a uint32 length, the bytes
// and zero padding to a multiple of 4; element arrays as a uint32 count and the raw elements;
// booleans as one byte and three zero bytes.
//
// Readers never trust a count: a count that the stream cannot deliver fails the stream, and the
// target comes out empty. Once a stream has failed, every further string, payload, list and array
// reads as empty and plain values keep what they held.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "meshutil/MemoryStream.h"
#include "meshutil/RawVector.h"

namespace ms {

// The writers' way to a stream: what std::ostream::write does, without its sentry (whose tie flush
// and unitbuf sync no serialization stream uses), so that the many small values of an encoding
// cost little more than their copy. A failed stream takes nothing more and gets failbit; a short
// write, or a stream buffer that throws, sets badbit.
inline void writeRaw(std::ostream& os, const void* data, std::streamsize n)
{
    if (!os.good()) {
        os.setstate(std::ios::failbit);
        return;
    }
    bool written = false;
    try {
        written = os.rdbuf()->sputn(static_cast<const char*>(data), n) == n;
    } catch (...) {}
    if (!written)
        os.setstate(std::ios::badbit);
}

// Raw bytes of a plain value (integer, float, fixed vector or matrix, plain record).
template <class T>
inline void writeValue(std::ostream& os, const T& v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    writeRaw(os, &v, sizeof(T));
}

// Reads a plain value; on a failed or short read `v` keeps its value.
template <class T>
inline void readValue(std::istream& is, T& v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T tmp;
    if (is.read(reinterpret_cast<char*>(&tmp), sizeof(T)))
        v = tmp;
}

// One byte 1 or 0, then three zero bytes.
void writeBool(std::ostream& os, bool v);
// Any non-zero first byte reads as true; the three bytes after it are skipped unread.
void readBool(std::istream& is, bool& v);

// Number of zero bytes that follow a string or payload of `length` bytes.
constexpr uint32_t paddingOf(uint64_t length) { return uint32_t((4 - length % 4) % 4); }

void writeString(std::ostream& os, const std::string& s);
// Reads a string block into `s`. A length the stream cannot deliver fails the stream and leaves
// `s` empty, its storage released.
void readString(std::istream& is, std::string& s);

void writeStringArray(std::ostream& os, const std::vector<std::string>& list);
// Resizes `list` to the count read and reads each string in place (so recycled strings keep their
// storage). On failure the list is left empty.
void readStringArray(std::istream& is, std::vector<std::string>& list);

// True when `is` is exactly a mu::MemoryStream (not a class derived from it): only then do the
// readers borrow from its buffer.
inline bool isMemoryStream(const std::istream& is) { return typeid(is) == typeid(mu::MemoryStream); }

// True for a mu::MemoryStream or a class derived from it: all its data lies in its buffer, so
// what is left to read is known exactly.
inline bool knowsRemaining(const std::istream& is)
{
    return dynamic_cast<const mu::MemoryStream*>(&is) != nullptr;
}

// Bytes that the stream's buffer holds ready to read without asking its source for more. For a
// memory stream this is exactly what is left of its readable area.
uint64_t bytesAvailable(std::istream& is);

// Fails the stream when it cannot hold `count` records of at least `min_record_bytes` each.
// Streams other than memory streams cannot tell what is left, so they always pass and the caller
// grows its list as records arrive.
bool checkRecordCount(std::istream& is, uint64_t count, uint64_t min_record_bytes);

// Initial element count for a list or copying read of `count` elements: everything when the
// stream is known to hold it, otherwise a bounded first step so that a damaged count cannot make
// the reader allocate more than the data that actually arrives.
uint64_t initialReadCount(std::istream& is, uint64_t count, uint64_t element_bytes);

namespace detail {

// Copying read of `count` elements of `element_bytes` into a vector that grows in steps. `grow(n)`
// makes room for n elements keeping the first ones and returns the storage. Returns false (the
// stream failed) when the data ran out.
template <class Grow>
bool readGrowing(std::istream& is, uint64_t count, uint64_t element_bytes, Grow&& grow)
{
    uint64_t have = initialReadCount(is, count, element_bytes);
    char* dst = grow(have);
    uint64_t done = 0;
    for (;;) {
        if (have > done) {
            if (!is.read(dst + done * element_bytes, std::streamsize((have - done) * element_bytes)))
                return false;
            done = have;
        }
        if (done == count)
            return true;
        have = std::min<uint64_t>(count, have * 2);
        dst = grow(have);
    }
}

} // namespace detail

// Element array: uint32 count, then the elements as they lie in memory, no padding.
template <class T>
inline void writeRawVector(std::ostream& os, const mu::RawVector<T>& v)
{
    static_assert(sizeof(T) >= 4, "arrays of bytes are written as byte payloads");
    uint32_t count = uint32_t(v.size());
    writeValue(os, count);
    if (count)
        writeRaw(os, v.cdata(), std::streamsize(uint64_t(count) * sizeof(T)));
}

// Borrowed read of a count and that many elements (the body of arrays and payloads). From a
// mu::MemoryStream the target becomes a view into the stream's buffer (nothing is copied), so the
// buffer must outlive it; from any other stream, a class derived from mu::MemoryStream included,
// the elements are copied into owned storage. A count that the stream cannot deliver fails the
// stream and leaves the target empty; a copying read that fails releases its storage.
template <class T>
inline void readBorrowed(std::istream& is, mu::RawVector<T>& v)
{
    uint32_t count = 0;
    readValue(is, count);
    if (!is || count == 0) {
        v.resizeDiscard(0);
        return;
    }
    uint64_t bytes = uint64_t(count) * sizeof(T);
    if (knowsRemaining(is) && bytes > bytesAvailable(is)) {
        v.resizeDiscard(0);
        is.setstate(std::ios::failbit);
        return;
    }
    if (isMemoryStream(is)) {
        v.borrow(reinterpret_cast<const T*>(mu::skipRead(is, bytes)), count);
        return;
    }
    bool first = true;
    bool ok = detail::readGrowing(is, count, sizeof(T), [&](uint64_t n) {
        // The first step overwrites everything, so it need not keep old contents.
        if (first) {
            v.resizeDiscard(size_t(n));
            first = false;
        } else {
            v.resize(size_t(n));
        }
        return reinterpret_cast<char*>(v.data());
    });
    if (!ok) {
        // Release what the read reserved: pooled objects would keep it.
        v.resizeDiscard(0);
        v.shrinkToFit();
        is.setstate(std::ios::failbit);
    }
}

template <class T>
inline void readRawVector(std::istream& is, mu::RawVector<T>& v)
{
    static_assert(sizeof(T) >= 4, "arrays of bytes are read as byte payloads");
    readBorrowed(is, v);
}

// Byte payload: uint32 byte count, the bytes, zero padding to a multiple of 4.
template <class T>
inline void writeBytes(std::ostream& os, const mu::RawVector<T>& v)
{
    static_assert(sizeof(T) == 1);
    uint32_t count = uint32_t(v.size());
    writeValue(os, count);
    if (count)
        writeRaw(os, v.cdata(), count);
    static const char zeros[4] = {};
    if (uint32_t pad = paddingOf(count))
        writeRaw(os, zeros, pad);
}

// Borrowed read of a byte payload, then the padding. A payload whose padding is missing counts as
// cut short: the stream fails and the payload is left empty.
template <class T>
inline void readBytes(std::istream& is, mu::RawVector<T>& v)
{
    static_assert(sizeof(T) == 1);
    readBorrowed(is, v);
    if (uint32_t pad = paddingOf(v.size())) {
        if (!is.ignore(pad) || is.gcount() != std::streamsize(pad)) {
            v.resizeDiscard(0);
            is.setstate(std::ios::failbit);
        }
    }
}

// List of records: resizes `list` to `count` (what the stream can back at once, the rest as the
// records arrive) and reads each element with `read_one`. On failure the list is left empty.
template <class List, class ReadOne>
inline void readList(std::istream& is, List& list, uint32_t count, uint64_t min_record_bytes,
                     ReadOne&& read_one)
{
    if (!is || !checkRecordCount(is, count, min_record_bytes)) {
        list.clear();
        return;
    }
    // Records in memory are larger than on the wire, so an unbacked count grows the list only as
    // records actually arrive.
    list.resize(
        size_t(std::min<uint64_t>(count, std::max<uint64_t>(bytesAvailable(is) / min_record_bytes, 1024))));
    for (uint32_t i = 0; i < count; ++i) {
        if (i >= list.size())
            list.emplace_back();
        read_one(list[i]);
        if (!is) {
            list.clear();
            return;
        }
    }
}

} // namespace ms

#pragma once
// Small helpers shared by the scene tests: byte fixtures, memory-stream readers, and a derived
// stream class that must not be borrowed from.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "meshutil/MemoryStream.h"

namespace scenetest {

using Bytes = std::vector<uint8_t>;

// What an object writes.
template <class T>
Bytes bytesOf(const T& obj)
{
    std::ostringstream os;
    obj.serialize(os);
    std::string s = os.str();
    return Bytes(s.begin(), s.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline Bytes f32(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u32(u);
}

inline Bytes floats(std::initializer_list<float> values)
{
    Bytes out;
    for (float f : values) {
        Bytes b = f32(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The string block of `s`.
inline Bytes str(const std::string& s)
{
    Bytes out(4 + s.size() + (4 - s.size() % 4) % 4, 0);
    const uint32_t n = uint32_t(s.size());
    std::memcpy(out.data(), &n, 4);
    for (size_t i = 0; i < s.size(); ++i)
        out[4 + i] = uint8_t(s[i]);
    return out;
}

inline mu::PlainRawVector<char> bufferOf(const Bytes& bytes)
{
    mu::PlainRawVector<char> v;
    v.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return v;
}

inline std::stringstream stringStreamOf(const Bytes& bytes)
{
    return std::stringstream(std::string(bytes.begin(), bytes.end()));
}

// A stream class derived from mu::MemoryStream: readers copy from it instead of borrowing.
class DerivedMemoryStream : public mu::MemoryStream {
public:
    using mu::MemoryStream::MemoryStream;
};

// True when `p` points into the buffer of `stream`.
inline bool pointsInto(const void* p, const mu::MemoryStream& stream)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(stream.getBuffer().cdata());
    return a >= b && a < b + stream.getBuffer().size();
}

} // namespace scenetest

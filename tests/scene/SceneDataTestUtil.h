#pragma once
// Helpers of the scene-data tests: bytes of a serialized object, hex fixtures, float bytes and
// streams to read them back from.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "meshutil/MemoryStream.h"

namespace scenedatatest {

using Bytes = std::vector<uint8_t>;

template <class T>
Bytes bytesOf(const T& obj)
{
    std::ostringstream os;
    obj.serialize(os);
    const std::string s = os.str();
    return Bytes(s.begin(), s.end());
}

// Serialization through a non-const object (Scene::serialize recomputes its flags).
template <class T>
Bytes bytesOfMutable(T& obj)
{
    std::ostringstream os;
    obj.serialize(os);
    const std::string s = os.str();
    return Bytes(s.begin(), s.end());
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (const auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

inline Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes i32(int32_t v) { return u32(uint32_t(v)); }

inline Bytes f32(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u32(u);
}

inline Bytes f32s(std::initializer_list<float> vs)
{
    Bytes r;
    for (float v : vs) {
        Bytes b = f32(v);
        r.insert(r.end(), b.begin(), b.end());
    }
    return r;
}

// A string block: length, bytes, zero padding to a multiple of 4.
inline Bytes str(const std::string& s)
{
    Bytes r = u32(uint32_t(s.size()));
    for (char c : s)
        r.push_back(uint8_t(c));
    while (r.size() % 4)
        r.push_back(0);
    return r;
}

// The Entity record: type code, id, host_id, path.
inline Bytes entityHeader(int32_t type, int32_t id, int32_t host_id, const std::string& path)
{
    return cat({i32(type), i32(id), i32(host_id), str(path)});
}

inline mu::PlainRawVector<char> plainBytes(const Bytes& b)
{
    mu::PlainRawVector<char> v;
    v.resize(b.size());
    if (!b.empty())
        std::memcpy(v.data(), b.data(), b.size());
    return v;
}

// A memory stream over a copy of `b` (readers borrow from its buffer).
inline mu::MemoryStream memoryStreamOf(const Bytes& b) { return mu::MemoryStream(plainBytes(b)); }

inline std::istringstream stringStreamOf(const Bytes& b) { return std::istringstream(std::string(b.begin(), b.end())); }

// True when `p` lies inside the buffer of `ms`.
inline bool pointsInto(const void* p, const mu::MemoryStream& ms)
{
    const char* c = static_cast<const char*>(p);
    const auto& buf = ms.getBuffer();
    return c >= buf.cdata() && c < buf.cdata() + buf.size();
}

} // namespace scenedatatest

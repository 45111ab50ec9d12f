#pragma once
// Small helpers shared by the scene tests: bytes of a serialized object, byte fixtures, streams to
// read them back from, and a derived stream class that must not be borrowed from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "SceneFixtures.h"
#include "meshutil/MemoryStream.h"

namespace scene_test {

using Bytes = std::vector<uint8_t>;

// What an object writes (also through a non-const object: Scene::serialize recomputes its flags).
template <class T>
Bytes bytesOf(T&& obj)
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
inline Bytes i32(int32_t v) { return u32(uint32_t(v)); }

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

// A string block: length, bytes, zero padding to a multiple of 4.
inline Bytes str(const std::string& s)
{
    Bytes out = u32(uint32_t(s.size()));
    for (char c : s)
        out.push_back(uint8_t(c));
    while (out.size() % 4)
        out.push_back(0);
    return out;
}

// The Entity record: type code, id, host_id, path.
inline Bytes entityHeader(int32_t type, int32_t id, int32_t host_id, const std::string& path)
{
    return concat({i32(type), i32(id), i32(host_id), str(path)});
}

inline mu::PlainRawVector<char> bufferOf(const Bytes& bytes)
{
    mu::PlainRawVector<char> v;
    v.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return v;
}

// A memory stream over a copy of `bytes` (readers borrow from its buffer).
inline mu::MemoryStream memoryStreamOf(const Bytes& bytes) { return mu::MemoryStream(bufferOf(bytes)); }

inline std::stringstream stringStreamOf(const Bytes& bytes)
{
    return std::stringstream(std::string(bytes.begin(), bytes.end()));
}

// Reads `bytes` twice, each time under a trace naming the stream: first from a mu::MemoryStream,
// whose arrays readers may borrow, then from a std::istringstream, which readers copy from. `read`
// takes (std::istream&) or (std::istream&, const mu::MemoryStream*); the pointer is the memory
// stream on the first read and null on the second.
template <class Read>
void readThroughBothStreams(const Bytes& bytes, Read&& read)
{
    auto call = [&read](std::istream& in, const mu::MemoryStream* memory) {
        if constexpr (std::is_invocable_v<Read&, std::istream&, const mu::MemoryStream*>)
            read(in, memory);
        else
            read(in);
    };
    {
        SCOPED_TRACE("read from a mu::MemoryStream");
        mu::MemoryStream memory = memoryStreamOf(bytes);
        call(memory, &memory);
    }
    {
        SCOPED_TRACE("read from a std::istringstream");
        std::istringstream plain(std::string(bytes.begin(), bytes.end()));
        call(plain, nullptr);
    }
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

} // namespace scene_test

#pragma once
// Shared pieces of the fuzz targets. Every target is one file defining LLVMFuzzerTestOneInput; it
// either runs under libFuzzer (the fuzz build) or under ReplayMain.cpp, which feeds it the files
// of its corpus (the normal test run). A broken contract aborts with a line naming the finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "meshutil/MemoryStream.h"
#include "scene/Scene.h"

#define MF_FUZZ_TARGET extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)

namespace fuzz {

[[noreturn]] inline void finding(const std::string& what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Runs `read`. Returns true when it returned, false when it threw the reader's documented kind
// `Error`; any other exception is a finding.
template <class Error = std::runtime_error, class Read>
bool cleanOrFinding(Read&& read)
{
    try {
        read();
        return true;
    } catch (const Error&) {
        return false;
    } catch (const std::exception& e) {
        finding(std::string("undocumented exception ") + typeid(e).name() + ": " + e.what());
    } catch (...) {
        finding("exception of no standard type");
    }
}

// Runs code that documents no exception at all.
template <class Run>
void noThrowOrFinding(Run&& run)
{
    struct Never {};
    cleanOrFinding<Never>(run);
}

inline std::string bytesOf(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Writes an object with serialize(std::ostream&).
template <class T>
std::string written(T& object)
{
    std::ostringstream os;
    object.serialize(os);
    return os.str();
}

// serialize(read(b)) must equal serialize(read(serialize(read(b)))); `read` gives the object or
// throws the documented kind. Nothing is checked when b itself does not read.
template <class Read>
void expectStableRoundTrip(const std::string& bytes, Read&& read)
{
    std::string first;
    if (!cleanOrFinding([&] {
            auto object = read(bytes);
            first = written(*object);
        }))
        return;
    std::string second;
    if (!cleanOrFinding([&] {
            auto object = read(first);
            second = written(*object);
        }))
        finding("what was written from a read object does not read back");
    if (first != second)
        finding("round trip changes the bytes");
}

// A scene read through a mu::MemoryStream (arrays borrowed from its buffer) or a plain stream.
inline ms::ScenePtr readScene(const std::string& bytes, bool memory_stream, bool check_hash)
{
    if (!memory_stream) {
        std::istringstream is(bytes);
        return ms::Scene::create(is, check_hash);
    }
    mu::PlainRawVector<char> buffer;
    buffer.assign(bytes.data(), bytes.size());
    mu::MemoryStream is(std::move(buffer));
    ms::ScenePtr scene = ms::Scene::create(is, check_hash);
    scene->buffers.push_back(std::move(is.getBuffer()));
    return scene;
}

inline void fuzzScene(const uint8_t* data, size_t size, bool memory_stream, bool check_hash)
{
    expectStableRoundTrip(bytesOf(data, size),
                          [&](const std::string& b) { return readScene(b, memory_stream, check_hash); });
}

// A factory of scene records (Entity::create and the like): a clean error or an object that can
// be written.
template <class Create>
void fuzzRecord(const uint8_t* data, size_t size, Create&& create)
{
    std::istringstream is(bytesOf(data, size));
    cleanOrFinding([&] {
        auto object = create(is);
        if (!object)
            finding("empty object without an error");
        written(*object);
    });
}

// A message class read from a seekable stream, as the client reads replies.
template <class M>
void fuzzMessage(const uint8_t* data, size_t size)
{
    expectStableRoundTrip(bytesOf(data, size), [](const std::string& b) {
        auto m = std::make_shared<M>();
        std::istringstream is(b);
        m->deserialize(is);
        return m;
    });
}

} // namespace fuzz

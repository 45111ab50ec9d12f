#include "platform/os/NamedMutex.h"

#include <map>
#include <mutex>
#include <string>

namespace os {
namespace {

struct Registry {
    std::mutex mutex;
    // A node-based map: the address of an entry, the handle, stays put as names are added.
    std::map<std::u16string, size_t, std::less<>> creations;
};

Registry& registry()
{
    // Never destroyed: handles stay valid while static destructors of other objects run at exit.
    static Registry* r = new Registry;
    return *r;
}

} // namespace

NamedMutex createNamedMutex(std::u16string_view name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto [it, inserted] = r.creations.try_emplace(std::u16string(name), 0);
    ++it->second;
    return {&*it, !inserted};
}

size_t namedMutexCreations(std::u16string_view name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.creations.find(name);
    return it == r.creations.end() ? 0 : it->second;
}

} // namespace os

#pragma once
// Stand-in for the operating system's named mutex objects. Creating one enters its name in a
// process-wide registry that is kept until the process exits: like the handles the system hands
// out, which the callers never close, nothing is ever removed. The mutex itself is never locked
// through this stand-in; callers create it only so that its name exists.
#include <cstddef>
#include <string_view>

namespace os {

struct NamedMutex {
    // Opaque, non-null, the same for every creation of one name.
    const void* handle;
    // The name existed before this call (the system's "already exists" case).
    bool alreadyExisted;
};

// Creates (or opens, when the name exists) the named mutex `name`. Never fails.
NamedMutex createNamedMutex(std::u16string_view name);

// For tests: how many times `name` was created in this process (0: it does not exist).
size_t namedMutexCreations(std::u16string_view name);

} // namespace os

#pragma once
// Where the test port writes its lines (standard output on the target). Called from the server
// thread, the worker and the main thread at once, so an output must be thread-safe.
#include <functional>
#include <string_view>

namespace facewalk {

using Output = std::function<void(std::string_view text)>;

// Writes to standard output and flushes it, so that a reader of the stream sees each line at once.
Output standardOutput();

} // namespace facewalk

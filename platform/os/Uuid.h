#pragma once
// Stand-in for the operating system's UUIDs.
#include <string>

namespace os {

// A fresh random UUID (version 4, RFC 4122 variant) in its standard text form: 36 characters,
// lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by "-". Thread-safe.
std::u16string createUuidString();

} // namespace os

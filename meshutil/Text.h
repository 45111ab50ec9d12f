#pragma once
// UTF-8 to UTF-16 text conversion for the file functions of the operating system.
#include <string>

namespace mu {

// Decodes UTF-8 `text` up to its first zero byte into UTF-16 code units: code points below U+10000
// become one unit, U+10000 to U+10FFFF a surrogate pair. Overlong forms and encoded surrogate
// halves are accepted and give their value; a byte-order mark is kept as U+FEFF. Throws
// std::range_error("bad conversion") on a continuation byte where a sequence must start, a missing
// continuation byte, a value above U+10FFFF or a sequence cut off by the end; nothing partial is
// returned. `text` must not be null.
std::u16string toWCS(const char* text);
// The same as toWCS(text.c_str()): characters after an embedded zero byte are not converted.
std::u16string toWCS(const std::string& text);

} // namespace mu

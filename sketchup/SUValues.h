#pragma once
// Reading SketchUp strings and arrays the way every reader does, and the identity transformation.
#include "platform/sketchup/SUApi.h"

#include <string>
#include <type_traits>
#include <vector>

inline SUTransformation IdentityTransformation()
{
    SUTransformation t{};
    t.values[0] = t.values[5] = t.values[10] = t.values[15] = 1.0;
    return t;
}

// Strings: create a string, let a getter fill it, ask its length, copy length + 1 units and
// release it. A getter that fails leaves the text empty.

// `fill(SUStringRef*)` is the getter, e.g. [&](SUStringRef* s) { return SUMaterialGetName(m, s); };
// Char is char (UTF-8) or char16_t (UTF-16).
template <class Char, class Fill>
std::basic_string<Char> ReadSUString(Fill&& fill)
{
    static_assert(std::is_same_v<Char, char> || std::is_same_v<Char, char16_t>);
    SUStringRef string = SU_INVALID;
    SUStringCreate(&string);
    std::basic_string<Char> text;
    size_t length = 0;
    if (fill(&string) == SU_ERROR_NONE) {
        SUResult known = std::is_same_v<Char, char> ? SUStringGetUTF8Length(string, &length)
                                                    : SUStringGetUTF16Length(string, &length);
        if (known == SU_ERROR_NONE) {
            text.resize(length + 1);
            size_t copied = 0;
            if constexpr (std::is_same_v<Char, char>)
                SUStringGetUTF8(string, length + 1, text.data(), &copied);
            else
                SUStringGetUTF16(string, length + 1, text.data(), &copied);
            text.resize(copied);
        }
    }
    SUStringRelease(&string);
    return text;
}

template <class Fill>
std::string ReadUtf8String(Fill&& fill)
{
    return ReadSUString<char>(fill);
}

// Arrays: `count(size_t*)` gives the number, `get(size_t len, Ref*, size_t* count)` fills them;
// the vector holds what was written (empty when a call fails).
template <class Ref, class Count, class Get>
std::vector<Ref> ReadSUArray(Count&& count, Get&& get)
{
    size_t n = 0;
    count(&n);
    std::vector<Ref> items(n);
    size_t written = 0;
    if (n > 0)
        get(n, items.data(), &written);
    items.resize(written);
    return items;
}

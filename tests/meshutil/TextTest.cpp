/*
 * Checks the conversion from UTF-8 to UTF-16 with two tables, one of accepted inputs with their
 * exact code units and one of inputs that must throw. The decoder is lenient about overlong forms
 * and lone surrogate halves, but rejects malformed sequences and values above U+10FFFF. Text ends
 * at the first zero byte.
 */
#include "meshutil/Text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct Decoded {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// A code point above U+FFFF becomes a pair. For U+1F600, subtracting 0x10000 leaves 0xF600: the
// upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give 0xDE00.
const Decoded kValid[] = {
    {"empty", "", u""},
    {"ascii", "abc", {0x61, 0x62, 0x63}},
    {"two bytes", "caf\xC3\xA9", {0x63, 0x61, 0x66, 0xE9}},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}},
    {"last of two bytes", "\xDF\xBF", {0x07FF}},
    {"last below pairs", "\xEF\xBF\xBF", {0xFFFF}},
    {"first pair", "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
    {"pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
    {"last code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    {"overlong zero", "\xC0\x80", {0x0000}},
    {"overlong slash", "\xC0\xAF", {0x002F}},
    {"overlong three bytes", "\xE0\x80\xAF", {0x002F}},
    {"overlong four bytes", "\xF0\x80\x80\xAF", {0x002F}},
    {"overlong five bytes", "\xF8\x80\x80\x80\xAF", {0x002F}},
    {"overlong six bytes", "\xFC\x80\x80\x80\x80\xAF", {0x002F}},
    {"high surrogate half", "\xED\xA0\x80", {0xD800}},
    {"low surrogate half", "\xED\xBF\xBF", {0xDFFF}},
    {"byte-order mark kept", "\xEF\xBB\xBFx", {0xFEFF, 0x78}},
    {"stops at embedded zero", std::string("a\0b", 3), {0x61}},
    {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x7A}},
};

TEST(ToWCS, DecodesValidAndLenientForms)
{
    for (const Decoded& c : kValid) {
        EXPECT_EQ(mu::toWCS(c.utf8), c.utf16) << c.name;
        // The std::string overload must stop at an embedded zero just as the pointer overload
        // does, so both share one expected value.
        EXPECT_EQ(mu::toWCS(c.utf8.c_str()), c.utf16) << c.name;
    }
}

struct Rejected {
    const char* name;
    std::string utf8;
};

// F4 90 80 80 encodes U+110000, the first value past the limit. A zero byte inside a sequence
// counts as cut off and not as a normal end.
const Rejected kRejected[] = {
    {"lone continuation", "\x80"},
    {"continuation after a character", "a\xBF"},
    {"cut-off two bytes", "\xC3"},
    {"cut-off three bytes", "\xE2\x82"},
    {"cut-off four bytes", "\xF0\x9F\x98"},
    {"cut-off by embedded zero", std::string("\xC3\0\xA9", 3)},
    {"missing continuation", "\xC3x"},
    {"lead instead of continuation", "\xE2\xC3\xA9"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
    {"four-byte lead F5", "\xF5\x80\x80\x80"},
    {"five bytes above U+10FFFF", "\xF8\x88\x80\x80\x80"},
    {"six bytes above U+10FFFF", "\xFD\x80\x80\x80\x80\x80"},
    {"byte FE", "\xFE"},
    {"byte FF", "\xFF\x80\x80\x80\x80\x80"},
    {"error after valid text", "abc\xF0\x9F\x98\x80\x80"},
};

TEST(ToWCS, ThrowsBadConversionOnEveryDecodingError)
{
    for (const Rejected& c : kRejected) {
        try {
            mu::toWCS(c.utf8);
            // Reached only if the call returned. The handler also checks the message, which
            // EXPECT_THROW alone could not do.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion") << c.name;
        }
    }
}

} // namespace

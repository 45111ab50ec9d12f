/*
 * Checks where debug text goes: to the innermost live recorder, or to the end of a file named by
 * an environment variable. Wide text is converted from UTF-16 to UTF-8 on the way, and the
 * conversion is also tested alone.
 */
#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/ScratchFolder.h"

namespace {

TEST(DebugOutput, RecorderCapturesNarrowAndWideTextsExactly)
{
    os::DebugOutputRecorder recorder;
    os::debugOutput(std::string_view("Meshtide info: one\n"));
    // The second character is a surrogate pair in UTF-16 and must become one sequence of four
    // UTF-8 bytes, not two of three.
    os::debugOutput(std::u16string_view(u"caf\u00e9 \U0001F600"));
    ASSERT_EQ(recorder.lines().size(), 2u);
    EXPECT_EQ(recorder.lines()[0], "Meshtide info: one\n");
    EXPECT_EQ(recorder.lines()[1], "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(DebugOutput, NestedRecordersRestoreThePreviousCapture)
{
    os::DebugOutputRecorder outer;
    {
        os::DebugOutputRecorder inner;
        os::debugOutput(std::string_view("a"));
        EXPECT_EQ(inner.text(), "a");
    }
    // The end of inner made outer the target again. "a" went to inner alone, so outer holds just
    // "b".
    os::debugOutput(std::string_view("b"));
    EXPECT_EQ(outer.text(), "b");
}

TEST(DebugOutput, EnvironmentNamesAFileToAppendTo)
{
    test_support::ScratchFolder scratch;
    auto file = scratch.file("debug.log");
    const char* old = std::getenv("MESHFERRY_DEBUG_OUTPUT");
    // Copied because setenv may invalidate the text that getenv returned; afterwards old is only
    // tested for null.
    std::string saved = old ? old : "";
    ::setenv("MESHFERRY_DEBUG_OUTPUT", file.c_str(), 1);
    os::debugOutput(std::string_view("first\n"));
    os::debugOutput(std::u16string_view(u"second\n"));
    if (old)
        ::setenv("MESHFERRY_DEBUG_OUTPUT", saved.c_str(), 1);
    else
        ::unsetenv("MESHFERRY_DEBUG_OUTPUT");
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "first\nsecond\n");
}

TEST(DebugOutput, Utf16ToUtf8ReplacesUnpairedSurrogates)
{
    EXPECT_EQ(os::toUtf8(u"abc"), "abc");
    EXPECT_EQ(os::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(os::toUtf8(std::u16string{char16_t(0xDE00), u'x'}), "\xEF\xBF\xBDx");
}

} // namespace

/*
 * Captures what print hands to the debug output and checks that a call arrives as one recorded
 * line, formatted by printf rules and cut to at most 1023 characters.
 */
#include "meshutil/Print.h"

#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Print, FormatsWithPrintfRulesInOneWriteWithoutAddingANewline)
{
    os::DebugOutputRecorder recorder;
    mu::print("Meshtide info: %s has %d points (%.2f)\n", "mesh", 42, 1.5);
    mu::print("no newline %u", 7u);
    ASSERT_EQ(recorder.lines().size(), 2u);
    EXPECT_EQ(recorder.lines()[0], "Meshtide info: mesh has 42 points (1.50)\n");
    EXPECT_EQ(recorder.lines()[1], "no newline 7");
}

TEST(Print, CutsTextAt1023Characters)
{
    struct Case {
        // The middle lengths straddle the limit: 1023 characters pass whole, 1024 lose one and
        // 2000 lose 977.
        size_t length, written;
    } const cases[] = {{0, 0}, {1022, 1022}, {1023, 1023}, {1024, 1023}, {2000, 1023}};
    for (const Case& c : cases) {
        std::string argument;
        for (size_t i = 0; i < c.length; ++i)
            argument += static_cast<char>('a' + i % 26);
        os::DebugOutputRecorder recorder;
        mu::print("%s", argument.c_str());
        ASSERT_EQ(recorder.lines().size(), 1u) << c.length;
        EXPECT_EQ(recorder.lines()[0], argument.substr(0, c.written)) << c.length;
    }
}

TEST(Print, CutsTheFormattedTextNotTheArgument)
{
    const std::string argument(2000, 'x');
    os::DebugOutputRecorder recorder;
    mu::print("Meshtide warning: %s\n", argument.c_str());
    // The prefix takes 18 of the 1023 characters, so 1005 of the 2000 x remain and the closing
    // newline is lost.
    const std::string expected = ("Meshtide warning: " + argument + "\n").substr(0, 1023);
    EXPECT_EQ(recorder.text(), expected);
}

} // namespace

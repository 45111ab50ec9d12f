/*
 * Checks how the text of a datagram becomes a command or a reason to drop it, and which byte
 * sequences pass as UTF-8. Each row of a table holds a datagram with the name, argument and drop
 * reason expected, and one parameterised test runs parseCommand() on it and compares all three.
 * The UTF-8 check is also called directly, for sequence lengths and limits that the table doesn't
 * cover.
 */
#include "facewalk/Command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Either dropReason is empty and the name is set, or dropReason is set and both name and argument
// are empty: a dropped text must leave nothing of itself in the command.
struct ParseCase {
    std::string datagram;
    std::string name;
    std::string argument;
    std::string dropReason;
};

// Test names show the datagram, its bytes outside printable ASCII as \xNN.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    // The bytes are read as unsigned char because a negative char would give a negative index
    // below. 0xE6, for example, splits into 14 and 6 and prints as \xe6.
    for (unsigned char b : c.datagram.substr(0, 24)) {
        if (b >= 0x20 && b < 0x7F)
            *os << char(b);
        else
            *os << "\\x"
                << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    }
    if (c.datagram.size() > 24)
        *os << "... (" << c.datagram.size() << " bytes)";
}

class ParseCommand : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommand, GivesTheCommandOrTheDropReason)
{
    const ParseCase& c = GetParam();
    const facewalk::ParsedCommand parsed = facewalk::parseCommand(c.datagram);
    EXPECT_EQ(parsed.dropReason, c.dropReason);
    EXPECT_EQ(parsed.command.name, c.name);
    EXPECT_EQ(parsed.command.argument, c.argument);
}

// The longest argument accepted. With the ten bytes of "OpenScene:" the text is 512 bytes long;
// one more "p" in the table below gets it dropped.
const std::string longest(502, 'p');

// Datagrams with a NUL inside need the s suffix: a plain literal would end at the NUL, and the
// bytes behind it would never reach the parser.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCommand,
    testing::Values(
        // The five names alone; OpenScene without an argument has the empty one.
        ParseCase{"StartSync", "StartSync", "", ""}, ParseCase{"StopSync", "StopSync", "", ""},
        ParseCase{"SyncLight", "SyncLight", "", ""}, ParseCase{"SyncScenes", "SyncScenes", "", ""},
        ParseCase{"OpenScene", "OpenScene", "", ""},
        // The argument is everything after the first colon.
        ParseCase{"OpenScene:/models/a b.json", "OpenScene", "/models/a b.json", ""},
        ParseCase{"OpenScene:C:\\m\\x:y.skp", "OpenScene", "C:\\m\\x:y.skp", ""},
        ParseCase{"OpenScene:\xE6\xA8\xA1\xE5\x9E\x8B.json", "OpenScene", "\xE6\xA8\xA1\xE5\x9E\x8B.json",
                  ""},
        ParseCase{"OpenScene:" + longest, "OpenScene", longest, ""},
        // The text ends at its first NUL.
        ParseCase{"StartSync\0garbage"s, "StartSync", "", ""},
        ParseCase{"OpenScene:/a\0/b"s, "OpenScene", "/a", ""},
        // Names are compared exactly; a colon with nothing after it belongs to the name.
        ParseCase{"startsync", "", "", "unknown command"}, ParseCase{"StartSync ", "", "", "unknown command"},
        ParseCase{"StartSync:", "", "", "unknown command"},
        ParseCase{"OpenScene:", "", "", "unknown command"}, ParseCase{"", "", "", "unknown command"},
        ParseCase{"\0StartSync"s, "", "", "unknown command"},
        ParseCase{":StartSync", "", "", "unknown command"},
        // Arguments out of bounds.
        ParseCase{"StartSync:now", "", "", "argument for a command without one"},
        ParseCase{"SyncLight:x", "", "", "argument for a command without one"},
        ParseCase{"OpenScene:" + longest + "p", "", "", "argument longer than 502 bytes"},
        ParseCase{"OpenScene:/a\n/b", "", "", "control byte in the argument"},
        ParseCase{"OpenScene:\x1f", "", "", "control byte in the argument"},
        ParseCase{"OpenScene:/a\xff", "", "", "argument not valid UTF-8"},
        ParseCase{"OpenScene:\xC0\xAF", "", "", "argument not valid UTF-8"},         // overlong "/"
        ParseCase{"OpenScene:\xED\xA0\x80", "", "", "argument not valid UTF-8"},     // surrogate
        ParseCase{"OpenScene:\xF4\x90\x80\x80", "", "", "argument not valid UTF-8"}, // above U+10FFFF
        ParseCase{"OpenScene:\xE6\xA8", "", "", "argument not valid UTF-8"}));       // cut short

TEST(Utf8, AcceptsEveryLengthOfSequence)
{
    // One to four bytes in turn: "a", U+00E9, U+20AC and U+1F600, then U+10FFFF, the last code
    // point there is.
    EXPECT_TRUE(facewalk::isValidUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
    EXPECT_TRUE(facewalk::isValidUtf8(""));
    // A continuation byte with no lead byte before it.
    EXPECT_FALSE(facewalk::isValidUtf8("\x80"));
    // These bytes decode to U+07FF, which fits in two.
    EXPECT_FALSE(facewalk::isValidUtf8("\xE0\x9F\xBF")); // overlong three-byte form
}

} // namespace

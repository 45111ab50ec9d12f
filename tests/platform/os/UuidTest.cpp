/*
 * Checks that createUuidString gives random version 4 UUIDs in standard text form, using a format
 * check that is itself tried on one wrong and one right text first.
 */
#include "platform/os/Uuid.h"
#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// 8-4-4-4-12 lower-case hexadecimal digits, version 4, variant 10xx.
bool isVersion4Text(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        // The first comparison rejects both a missing dash and a misplaced one; other places must
        // hold a digit or a to f, so upper case fails.
        if (dash != (c == '-') || (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))))
            return false;
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth; its top
    // bits 10 leave only 8, 9, a and b.
    return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

TEST(Uuid, IsRandomVersion4InStandardTextForm)
{
    EXPECT_FALSE(isVersion4Text("123e4567-e89b-12d3-a456-426614174000")); // version 1
    EXPECT_TRUE(isVersion4Text("123e4567-e89b-42d3-a456-426614174000"));
    std::set<std::u16string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::u16string uuid = os::createUuidString();
        EXPECT_TRUE(isVersion4Text(os::toUtf8(uuid))) << os::toUtf8(uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace

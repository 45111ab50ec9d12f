/*
 * Checks which port OrvaGetMeshtidePort returns. A value given to setMeshtidePort wins, then the
 * environment variable, read again at each call, then 8080. Both sources belong to the process, so
 * the fixture clears the variable before a test and clears both after it.
 */
#include "platform/orva/OrvaPlugin.h"

#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class MeshtidePort : public testing::Test {
protected:
    void SetUp() override { unsetenv(orva::plugin::meshtide_port_variable); }
    void TearDown() override
    {
        orva::plugin::setMeshtidePort(std::nullopt);
        unsetenv(orva::plugin::meshtide_port_variable);
    }
    static void setVariable(const char* text) { setenv(orva::plugin::meshtide_port_variable, text, 1); }
};

TEST_F(MeshtidePort, ComesFromTheEnvironmentAtEveryCall)
{
    os::DebugOutputRecorder debug;
    EXPECT_EQ(OrvaGetMeshtidePort(), 8080);
    setVariable("39123");
    EXPECT_EQ(OrvaGetMeshtidePort(), 39123);
    setVariable("1");
    EXPECT_EQ(OrvaGetMeshtidePort(), 1);
    setVariable("65535");
    EXPECT_EQ(OrvaGetMeshtidePort(), 65535);
    setVariable("");
    EXPECT_EQ(OrvaGetMeshtidePort(), 8080);
    // Neither an unset nor an empty variable is reported, so no debug line has appeared.
    EXPECT_EQ(debug.lines(), std::vector<std::string>{});
}

TEST_F(MeshtidePort, TextThatIsNoPortGivesTheDefaultAndALine)
{
    // 0 and 65536 lie just outside the range, "80x" and " 80" show that the whole text must be
    // digits, and the last number does not fit in 64 bits.
    for (const char* text : {"0", "65536", "-5", "80x", " 80", "port", "99999999999999999999"}) {
        SCOPED_TRACE(text);
        os::DebugOutputRecorder debug;
        setVariable(text);
        EXPECT_EQ(OrvaGetMeshtidePort(), 8080);
        EXPECT_EQ(debug.lines(),
                  std::vector<std::string>{"OrvaGetMeshtidePort: MESHFERRY_ORVA_PORT=\"" + std::string(text) +
                                           "\" is not a port number from 1 to 65535; "
                                           "using 8080\n"});
    }
}

TEST_F(MeshtidePort, SetterOverridesTheEnvironmentUntilCleared)
{
    setVariable("39123");
    orva::plugin::setMeshtidePort(41000);
    EXPECT_EQ(OrvaGetMeshtidePort(), 41000);
    // The new value stays hidden while the override stands, then shows up once it is cleared.
    setVariable("39124");
    EXPECT_EQ(OrvaGetMeshtidePort(), 41000);
    orva::plugin::setMeshtidePort(std::nullopt);
    EXPECT_EQ(OrvaGetMeshtidePort(), 39124);
}

} // namespace

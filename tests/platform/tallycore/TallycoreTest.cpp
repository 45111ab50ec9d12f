#include "platform/tallycore/TallycoreRecord.h"

#include "platform/os/DebugOutput.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using tallycore::RecordedCall;

class Tallycore : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv(tallycore::record_variable);
        unsetenv(tallycore::result_variable);
        tallycore::clearRecordedCalls();
    }
    void TearDown() override
    {
        unsetenv(tallycore::record_variable);
        unsetenv(tallycore::result_variable);
        tallycore::clearRecordedCalls();
    }
};

std::vector<std::string> linesOf(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(Tallycore, RecordsEveryCallInMemoryAndAsFileLines)
{
    test_support::ScratchFolder scratch;
    const std::filesystem::path file = scratch.file("calls.jsonl");
    setenv(tallycore::record_variable, file.c_str(), 1);
    TrackingMap properties{{"a", int32_t(1)}, {"b", std::string("x")}};
    EXPECT_EQ(InitDataTracking(7, "name", properties), 0);
    EXPECT_EQ(ReportDataTracking("event", {}, true), 0);
    EXPECT_EQ(FlushDataTracking(), 0);
    EXPECT_EQ(DestroyDataTracking(), 0);

    const std::vector<RecordedCall> expected{
        {.function = "InitDataTracking", .id = 7, .text = "name", .properties = properties},
        {.function = "ReportDataTracking", .text = "event", .flag = true},
        {.function = "FlushDataTracking"},
        {.function = "DestroyDataTracking"},
    };
    EXPECT_EQ(tallycore::recordedCalls(), expected);
    EXPECT_EQ(linesOf(file),
              (std::vector<std::string>{
                  R"({"function":"InitDataTracking","id":7,"name":"name",)"
                  R"("properties":{"a":["int32",1],"b":["text","x"]}})",
                  R"({"function":"ReportDataTracking","event":"event","flag":true,"properties":{}})",
                  R"({"function":"FlushDataTracking"})",
                  R"({"function":"DestroyDataTracking"})",
              }));
    tallycore::clearRecordedCalls();
    EXPECT_TRUE(tallycore::recordedCalls().empty());
}

TEST_F(Tallycore, LinesWriteEveryAlternativeExactlyWithTextsEscaped)
{
    struct Case {
        TrackingValue value;
        std::string written;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases{
        {std::string("q\"b\\c\x01\n\xc3\xa9"), R"(["text","q\"b\\c\u0001\u000a)"
                                               "\xc3\xa9"
                                               R"("])"},
        {int32_t(-2147483647 - 1), R"(["int32",-2147483648])"},
        {2.5f, R"(["float",2.5])"},
        {0.1f, R"(["float",0.10000000149011612])"},
        {-infinity, R"(["float",-Infinity])"},
        {std::nanf(""), R"(["float",NaN])"},
        {false, R"(["bool",false])"},
        {std::vector<std::string>{"x", "\"y\""}, R"(["list",["x","\"y\""]])"},
        {std::vector<std::string>{}, R"(["list",[]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        RecordedCall call{.function = "ReportDataTracking", .text = "e\"", .properties = {{"k\n", c.value}}};
        EXPECT_EQ(tallycore::recordLine(call),
                  R"({"function":"ReportDataTracking","event":"e\"","flag":false,)"
                  R"("properties":{"k\u000a":)" +
                      c.written + "}}");
    }
    RecordedCall sorted{
        .function = "InitDataTracking", .id = -3, .properties = {{"b", true}, {"a", true}, {"ab", true}}};
    EXPECT_EQ(tallycore::recordLine(sorted),
              R"({"function":"InitDataTracking","id":-3,"name":"",)"
              R"("properties":{"a":["bool",true],"ab":["bool",true],"b":["bool",true]}})");
}

TEST_F(Tallycore, ResultComesFromTheEnvironmentAtEveryCall)
{
    struct Case {
        const char* text;
        int32_t result;
        bool line;
    };
    const Case cases[] = {{"", 0, false},          {"-7", -7, false}, {"2147483647", 2147483647, false},
                          {"2147483648", 0, true}, {"7x", 0, true},   {" 7", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        os::DebugOutputRecorder debug;
        setenv(tallycore::result_variable, c.text, 1);
        EXPECT_EQ(InitDataTracking(0, "", {}), c.result);
        EXPECT_EQ(ReportDataTracking("", {}, false), c.result);
        EXPECT_EQ(FlushDataTracking(), c.result);
        EXPECT_EQ(DestroyDataTracking(), c.result);
        std::vector<std::string> expected;
        if (c.line)
            expected.assign(4, "Tallycore: TALLYCORE_RESULT=\"" + std::string(c.text) +
                                   "\" is not a 32-bit decimal number; returning 0\n");
        EXPECT_EQ(debug.lines(), expected);
    }
}

TEST_F(Tallycore, AFileThatCannotBeWrittenGivesALineAndTheCallIsStillRecorded)
{
    test_support::ScratchFolder scratch;
    const std::string path = scratch.file("no-folder/calls.jsonl").string();
    setenv(tallycore::record_variable, path.c_str(), 1);
    os::DebugOutputRecorder debug;
    EXPECT_EQ(FlushDataTracking(), 0);
    EXPECT_EQ(debug.lines(), std::vector<std::string>{"Tallycore: can't append the call to " + path + "\n"});
    EXPECT_EQ(tallycore::recordedCalls().size(), 1u);
}

} // namespace

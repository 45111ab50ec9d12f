/*
 * Checks that a call record turns its name and added fields into one JSON object, in the order
 * they were added, and that appendTo writes it as a line to the file an environment variable
 * names.
 */
#include "platform/os/CallRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/ScratchFolder.h"

namespace {

TEST(CallRecord, WritesOneJsonObjectWithEscapedTextsAndExactFloats)
{
    const float values[] = {0.1f, -2.5f, 1e-7f};
    const os::CallRecord record = os::CallRecord("Call")
                                      .add("n", int64_t(-7))
                                      .add("on", true)
                                      .add("text", u"a\"b\\c\n\u00e9")
                                      .add("none", static_cast<const char16_t*>(nullptr))
                                      .add("values", values, 3)
                                      .add("empty", static_cast<const float*>(nullptr), 0);
    EXPECT_EQ(record.line(),
              "{\"call\":\"Call\",\"n\":-7,\"on\":true,\"text\":\"a\\\"b\\\\c\\u000a\xC3\xA9\","
              "\"none\":null,\"values\":[0.100000001,-2.5,1.00000001e-07],\"empty\":null}");
}

TEST(CallRecord, AppendsALineToTheFileTheVariableNames)
{
    test_support::ScratchFolder scratch;
    const auto file = scratch.file("calls.jsonl");
    unsetenv("CALL_RECORD_TEST");
    // With the variable unset nothing is written, so "Unset" must be absent from the file below.
    os::CallRecord("Unset").appendTo("CALL_RECORD_TEST");
    setenv("CALL_RECORD_TEST", file.c_str(), 1);
    os::CallRecord("First").appendTo("CALL_RECORD_TEST");
    os::CallRecord("Second").appendTo("CALL_RECORD_TEST");
    unsetenv("CALL_RECORD_TEST");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "{\"call\":\"First\"}\n{\"call\":\"Second\"}\n");
}

} // namespace

// The Tallyhook extension loaded into an embedded interpreter, checked against the calls that the
// Tallycore stand-in records.
#include "platform/sketchup/ruby/EmbeddedRuby.h"
#include "platform/tallycore/TallycoreRecord.h"
#include "tests/support/HeapInUse.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using test_support::heapInUse;

class Tallyhook : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(su::embedded::running());
        su::embedded::eval("require 'Tallyhook'");
        tallycore::clearRecordedCalls();
    }
    void TearDown() override { tallycore::clearRecordedCalls(); }
};

TEST_F(Tallyhook, PassesTheConvertedArgumentsToTallycore)
{
    EXPECT_EQ(su::embedded::eval("OrvaCommonUtils.init_data_tracking(2**32 + 7, 'name', "
                                 "{'a' => 1, 'b' => 0.1, 'c' => false, 'd' => nil, 'e' => 'x', 'f' => :f})"),
              "0");
    const std::vector<tallycore::RecordedCall> expected{{
        .function = "InitDataTracking",
        .id = 7,
        .text = "name",
        .properties =
            {{"a", int32_t(1)}, {"b", 0.1f}, {"c", false}, {"d", std::string()}, {"e", std::string("x")}},
    }};
    EXPECT_EQ(tallycore::recordedCalls(), expected);
}

// The map and the texts built before a RangeError must be freed. LeakSanitizer checks this binary
// under the sanitizers, but the test main's suppression of the interpreter's own blocks covers
// every block allocated beneath a Ruby frame, the extension's too; so the heap in use is measured.
TEST_F(Tallyhook, RangeErrorsAfterLongTextsLeakNothing)
{
    su::embedded::eval(R"(
        def tallyhook_range_errors(rounds)
          long = "t" * 4000
          properties = {"a" => long, "b" => long + "b", "c" => 5, "d" => long + "d", "e" => 2**70}
          bignum_in_range = properties.merge("e" => 2**62)
          errors = 0
          rounds.times do |i|
            if i.even?
              OrvaCommonUtils.report_data_tracking("event", properties, true)
            else
              OrvaCommonUtils.init_data_tracking(1, "name", bignum_in_range)
            end
          rescue RangeError
            errors += 1
          end
          GC.start
          errors
        end
    )");
    EXPECT_EQ(su::embedded::eval("tallyhook_range_errors(200)"), "200");
    const size_t before = heapInUse();
    EXPECT_EQ(su::embedded::eval("tallyhook_range_errors(2000)"), "2000");
    EXPECT_LT(heapInUse(), before + (1u << 20));
    EXPECT_TRUE(tallycore::recordedCalls().empty());
}

} // namespace

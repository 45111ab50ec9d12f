// Loads the scripts' stand-in (orva_scripts.rb) into the embedded interpreter of
// mf_ruby_test_main before the tests run; the tests do not run when it cannot be loaded.
#include "platform/sketchup/ruby/EmbeddedRuby.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class LoadScripts : public testing::Environment {
public:
    void SetUp() override
    {
        try {
            su::embedded::eval("require 'orva_scripts'");
        } catch (const std::exception& e) {
            FAIL() << "can't load orva_scripts.rb: " << e.what();
        }
    }
};

testing::Environment* const load_scripts = testing::AddGlobalTestEnvironment(new LoadScripts);

} // namespace

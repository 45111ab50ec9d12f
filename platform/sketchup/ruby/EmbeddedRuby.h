#pragma once
// An embedded Ruby interpreter with the `Sketchup` module loaded, for C++ tests of code paths
// that call Ruby (as the host's interpreter runs them). A test binary links the object library
// mf_ruby_test_main, whose main() starts the interpreter on the main thread before the tests run
// and stops it after them; every Ruby call must then come from the main thread.
#include <string>

namespace su::embedded {

// Whether the interpreter runs and the `Sketchup` module is loaded.
bool running();

// Evaluates Ruby code at the top level; returns the result's `inspect`. Throws
// std::runtime_error with the Ruby exception's class and message when the code raises.
std::string eval(const std::string& code);

} // namespace su::embedded

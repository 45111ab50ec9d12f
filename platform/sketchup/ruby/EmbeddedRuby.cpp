/*
 * Evaluates Ruby text for C++ callers and reports a raised Ruby exception as std::runtime_error,
 * by running the code and the inspect of its result under Ruby's protect functions and reading the
 * pending exception when they report a state.
 */
#include "platform/sketchup/ruby/EmbeddedRuby.h"

#include <ruby.h>

#include <stdexcept>

namespace su::embedded {

namespace {

bool started = false;

VALUE inspectOf(VALUE value) { return rb_inspect(value); }

// The Ruby text of the pending exception, which is then cleared.
std::string pendingError()
{
    VALUE error = rb_errinfo();
    rb_set_errinfo(Qnil);
    if (NIL_P(error))
        return "Ruby error";
    int state = 0;
    // An exception's own inspect may raise; unprotected, that would longjmp through C++ frames.
    // Such a second failure is cleared and gives the fixed text.
    VALUE text = rb_protect(inspectOf, error, &state);
    if (state) {
        rb_set_errinfo(Qnil);
        return "Ruby error";
    }
    return std::string(RSTRING_PTR(text), size_t(RSTRING_LEN(text)));
}

} // namespace

bool running() { return started; }

std::string eval(const std::string& code)
{
    if (!started)
        throw std::runtime_error("su::embedded::eval: the interpreter is not running");
    int state = 0;
    VALUE result = rb_eval_string_protect(code.c_str(), &state);
    if (state)
        throw std::runtime_error(pendingError());
    VALUE text = rb_protect(inspectOf, result, &state);
    if (state)
        throw std::runtime_error(pendingError());
    return std::string(RSTRING_PTR(text), size_t(RSTRING_LEN(text)));
}

// Used by the test main only.
void markStarted(bool on) { started = on; }

} // namespace su::embedded

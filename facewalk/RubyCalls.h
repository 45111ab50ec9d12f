#pragma once
// Calls into Ruby that cannot unwind through C++ frames: each runs under rb_protect, and a raise
// becomes the C++ exception RubyJump, which unwinds the C++ side normally. The module functions
// catch it at their boundary (rubyBoundary) and raise the same Ruby exception again once their
// C++ objects are gone.
#include <ruby.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace facewalk {

// A Ruby exception raised under rb_protect; it stays pending until rb_jump_tag(state).
struct RubyJump {
    int state;
};

// Runs `f` (returning a VALUE, holding no C++ objects that need destruction at a raise) under
// rb_protect. Throws RubyJump when it raised.
template <class F>
VALUE protect(F&& f)
{
    using Body = std::remove_reference_t<F>;
    int state = 0;
    VALUE result = rb_protect([](VALUE body) -> VALUE { return (*reinterpret_cast<Body*>(body))(); },
                              reinterpret_cast<VALUE>(&f), &state);
    if (state)
        throw RubyJump{state};
    return result;
}

// Runs a module function's body: a RubyJump is raised again as the Ruby exception it stands
// for, a std::exception as a RuntimeError with its text, after the body's C++ objects are gone.
template <class F>
VALUE rubyBoundary(F&& body)
{
    int state = 0;
    bool failed = false;
    char message[1024] = {};
    try {
        return body();
    } catch (const RubyJump& jump) {
        state = jump.state;
    } catch (const std::exception& e) {
        failed = true;
        std::string_view text = e.what();
        text.copy(message, sizeof message - 1);
    }
    if (state)
        rb_jump_tag(state);
    rb_raise(rb_eRuntimeError, "%s", failed ? message : "unknown failure");
}

// receiver.method(arguments...)
template <class... Args>
VALUE call(VALUE receiver, const char* method, Args... arguments)
{
    return protect(
        [&] { return rb_funcall(receiver, rb_intern(method), int(sizeof...(Args)), arguments...); });
}

VALUE constant(const char* name);
VALUE global(const char* name);
// The value as an unsigned 64-bit integer (rb_num2ull); raises for a value that is no number.
uint64_t toUint64(VALUE value);
// The value as a Hash (to_hash); raises TypeError for other values.
VALUE toHash(VALUE value);
// Whether hash[key] is not nil.
bool hasValue(VALUE hash, VALUE key);
void setValue(VALUE hash, VALUE key, VALUE value);

// A new String with the UTF-8 text, tagged UTF-8.
VALUE ToRubyUtf8String(std::string_view text);
// A new String with the UTF-8 form of the UTF-16 text, tagged UTF-8.
VALUE WideToRubyUtf8String(std::u16string_view text);
// A String re-encoded to UTF-16LE, up to its first NUL; raises for no String or a text that
// cannot be re-encoded.
std::u16string RubyToWide(VALUE string);

} // namespace facewalk

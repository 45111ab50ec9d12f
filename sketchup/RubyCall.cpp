/*
 * Wraps Ruby C API calls so that a Ruby exception reaches C++ callers as a RubyError. The public
 * calls hand a small lambda to protect, which checks the thread, runs the lambda under rb_protect
 * and, on a nonzero state, lets takePendingError collect and clear the error. The throw happens
 * only after rb_protect has returned, so no C++ exception crosses Ruby's C frames. Number
 * conversions go through converted, which carries a C++ value out beside the VALUE.
 */
#include "sketchup/RubyCall.h"

#include <ruby/encoding.h>

#include <exception>

namespace {

void requireRubyThread()
{
    if (!IsRubyThread())
        throw std::logic_error("Ruby called off the main thread or without an interpreter");
}

// Runs script code that may itself raise, so it is called only under rb_protect. rb_obj_as_string
// ensures a String even if `message` returns something else.
VALUE messageText(VALUE error) { return rb_obj_as_string(rb_funcall(error, rb_intern("message"), 0)); }

// Uses the stored length, so zero bytes inside the string are kept.
std::string bytesOf(VALUE string) { return std::string(RSTRING_PTR(string), size_t(RSTRING_LEN(string))); }

// The exception that ended a protected call, which is then cleared.
RubyError takePendingError(int state)
{
    VALUE error = rb_errinfo();
    // Cleared at once, or the handled exception would stay behind as Ruby's current error.
    rb_set_errinfo(Qnil);
    if (NIL_P(error))
        return RubyError("Ruby", "jump out of a protected call (state " + std::to_string(state) + ")");
    std::string class_name = rb_obj_classname(error);
    int message_state = 0;
    VALUE message = rb_protect(messageText, error, &message_state);
    // The message method raised in turn: that second error is cleared too, and the first one's
    // class name is still reported.
    if (message_state) {
        rb_set_errinfo(Qnil);
        return RubyError(class_name, "(its message raised an exception)");
    }
    return RubyError(class_name, bytesOf(message));
}

// Runs `call` under rb_protect. `call` only calls the Ruby C API: it throws no C++ exception and
// owns nothing that a longjmp out of it would leak.
template <class Call>
VALUE protect(Call&& call)
{
    requireRubyThread();
    using Stored = std::remove_reference_t<Call>;
    int state = 0;
    // rb_protect passes on a single VALUE, so the address of `call` travels as one. That is sound
    // because `call` outlives this synchronous call.
    VALUE result = rb_protect([](VALUE data) { return (*reinterpret_cast<Stored*>(data))(); },
                              reinterpret_cast<VALUE>(&call), &state);
    if (state)
        throw takePendingError(state);
    return result;
}

// A number conversion that raises TypeError or RangeError for an unfit value, under rb_protect.
template <class T, class Convert>
T converted(Convert&& convert)
{
    T result{};
    // The number leaves through the captured `result`; the returned nil is only what rb_protect
    // requires.
    protect([&] {
        result = convert();
        return Qnil;
    });
    return result;
}

int utf8EncodingIndex()
{
    static const int index = rb_enc_find_index("UTF-8");
    return index;
}

} // namespace

RubyError::RubyError(const std::string& class_name, const std::string& message)
    : std::runtime_error(class_name + ": " + message), m_class_name(class_name), m_message(message)
{}

bool IsRubyThread() { return ruby_native_thread_p() != 0; }

VALUE CallRuby(VALUE receiver, const char* method, std::initializer_list<VALUE> args)
{
    return protect([&] { return rb_funcallv(receiver, rb_intern(method), int(args.size()), args.begin()); });
}

VALUE RubyConstant(VALUE scope, const char* name)
{
    return protect([&] { return rb_const_get(scope, rb_intern(name)); });
}

VALUE RubyGlobal(const char* name)
{
    return protect([&] { return rb_gv_get(name); });
}

VALUE NewUtf8String(std::string_view text)
{
    return protect([&] {
        VALUE string = rb_str_new(text.data(), long(text.size()));
        // rb_str_new makes a binary string, so the encoding has to be attached separately.
        rb_enc_associate_index(string, utf8EncodingIndex());
        return string;
    });
}

VALUE NewRubyFloat(double value)
{
    return protect([&] { return rb_float_new(value); });
}

std::string RubyText(VALUE value)
{
    // The conversion can raise and stays protected, while the copy into std::string allocates C++
    // memory and is made outside.
    VALUE string = protect([&] { return rb_string_value(&value); });
    return bytesOf(string);
}

int32_t RubyInt32(VALUE value)
{
    // 3000000000 does not fit, so NUM2INT raises RangeError and the caller gets a RubyError.
    return converted<int32_t>([value] { return NUM2INT(value); });
}

double RubyDouble(VALUE value)
{
    return converted<double>([value] { return NUM2DBL(value); });
}

VALUE SketchupActiveModel() { return CallRuby(RubyConstant(rb_cObject, "Sketchup"), "active_model"); }

void RunRubyProtected(const std::function<void()>& task)
{
    struct Run {
        const std::function<void()>* task;
        std::exception_ptr error;
    } run{&task, nullptr};
    protect([&run] {
        try {
            (*run.task)();
        } catch (...) {
            // Held here and rethrown below with its type intact, because it must not unwind
            // through rb_protect.
            run.error = std::current_exception();
        }
        return Qnil;
    });
    if (run.error)
        std::rethrow_exception(run.error);
}

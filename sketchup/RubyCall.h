#pragma once
// Protected calls into the Ruby interpreter. A Ruby exception unwinds by longjmp, which must not
// cross C++ frames; every call here runs under rb_protect and turns a Ruby exception into a
// RubyError, thrown once the interpreter has unwound. Only the main thread may use Ruby: every
// function throws std::logic_error on a thread that is not a Ruby thread (a worker, or no
// interpreter at all), before it touches Ruby.
#include <ruby.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

// A Ruby exception caught by a protected call; what() is "<class>: <message>".
class RubyError : public std::runtime_error {
public:
    RubyError(const std::string& class_name, const std::string& message);

    const std::string& className() const { return m_class_name; }
    const std::string& message() const { return m_message; }

private:
    std::string m_class_name;
    std::string m_message;
};

// Whether the calling thread may call Ruby (the interpreter runs and this is its thread).
bool IsRubyThread();

// receiver.method(*args).
VALUE CallRuby(VALUE receiver, const char* method, std::initializer_list<VALUE> args = {});
// The constant `name` of a module or class (rb_cObject for the top level).
VALUE RubyConstant(VALUE scope, const char* name);
// The global variable `name` ("$name"); nil when it was never set.
VALUE RubyGlobal(const char* name);
// A Ruby String of the UTF-8 bytes of `text`, marked with the "UTF-8" encoding.
VALUE NewUtf8String(std::string_view text);
// The Float `value`.
VALUE NewRubyFloat(double value);
// The bytes of a String (or of what its to_str gives).
std::string RubyText(VALUE value);
// An Integer (or what its to_int gives) that fits 32 bits.
int32_t RubyInt32(VALUE value);
// A Float or Integer (or what its to_f gives) as a double.
double RubyDouble(VALUE value);
// Sketchup.active_model.
VALUE SketchupActiveModel();

// Runs `task`, C++ code that may call Ruby, under rb_protect: a Ruby exception raised straight
// through the C API inside it (not through the calls above) ends the task and is thrown as a
// RubyError; C++ exceptions of the task pass through. The longjmp skips the task's own frames, so
// this is a last guard around code that should use the calls above.
void RunRubyProtected(const std::function<void()>& task);

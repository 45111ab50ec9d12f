#pragma once
// An exception caught beneath a Ruby method, kept until the method's C++ frames are gone and then
// raised as a Ruby exception. A Ruby raise unwinds by longjmp: raised from a catch handler or
// under C++ objects, it would skip their destructors.
#include <ruby.h>

#include <string>

class PendingRubyError {
public:
    // Inside a catch handler: takes the exception being handled. A RubyError keeps its Ruby class
    // name and message; any other exception becomes a RuntimeError with what().
    void capture();
    bool pending() const { return m_pending; }
    // Raises it as its Ruby class when that names a top-level exception class, else as a
    // RuntimeError. It owns no memory while the raise unwinds.
    [[noreturn]] void raise();

private:
    bool m_pending = false;
    std::string m_class_name;
    std::string m_message;
};

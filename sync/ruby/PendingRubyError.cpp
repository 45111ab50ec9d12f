/*
 * Keeps a C++ exception as plain text and later turns it into a Ruby one. capture must run inside
 * the catch handler, raise only after the C++ frames above it are gone.
 */
#include "sync/ruby/PendingRubyError.h"

#include "sketchup/RubyCall.h"

#include <exception>
#include <utility>

void PendingRubyError::capture()
{
    m_pending = true;
    try {
        // Rethrows the current exception so the handlers below can sort it by type; outside a
        // catch handler this would end the process.
        throw;
    } catch (const RubyError& e) {
        m_class_name = e.className();
        m_message = e.message();
    } catch (const std::exception& e) {
        m_message = e.what();
    } catch (...) {
        m_message = "unknown exception";
    }
}

namespace {

VALUE rubyExceptionClass(const std::string& name)
{
    if (name.empty())
        return rb_eRuntimeError;
    ID id = rb_intern2(name.data(), static_cast<long>(name.size()));
    // Checked first because rb_const_get itself raises for a missing constant.
    if (!rb_is_const_id(id) || !rb_const_defined(rb_cObject, id))
        return rb_eRuntimeError;
    VALUE klass = rb_const_get(rb_cObject, id);
    if (!RB_TYPE_P(klass, T_CLASS) || !RTEST(rb_class_inherited_p(klass, rb_eException)))
        return rb_eRuntimeError;
    return klass;
}

} // namespace

void PendingRubyError::raise()
{
    // The inner block destroys both local strings before the raise, whose longjmp would skip their
    // destructors. Only the VALUE lives on.
    VALUE exception;
    {
        std::string class_name = std::move(m_class_name);
        std::string message = std::move(m_message);
        m_class_name = std::string();
        m_message = std::string();
        exception =
            rb_exc_new(rubyExceptionClass(class_name), message.data(), static_cast<long>(message.size()));
    }
    m_pending = false;
    rb_exc_raise(exception);
}

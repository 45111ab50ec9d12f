#include "facewalk/RubyCalls.h"

#include "platform/os/DebugOutput.h"

#include <ruby/encoding.h>

#include <cstring>

namespace facewalk {

VALUE constant(const char* name)
{
    return protect([&] { return rb_const_get(rb_cObject, rb_intern(name)); });
}

VALUE global(const char* name)
{
    return protect([&] { return rb_gv_get(name); });
}

uint64_t toUint64(VALUE value)
{
    unsigned long long result = 0;
    protect([&] {
        result = rb_num2ull(value);
        return Qnil;
    });
    return result;
}

VALUE toHash(VALUE value)
{
    return protect([&] { return rb_convert_type(value, T_HASH, "Hash", "to_hash"); });
}

bool hasValue(VALUE hash, VALUE key)
{
    return !NIL_P(protect([&] { return rb_hash_aref(hash, key); }));
}

void setValue(VALUE hash, VALUE key, VALUE value)
{
    protect([&] { return rb_hash_aset(hash, key, value); });
}

VALUE ToRubyUtf8String(std::string_view text)
{
    static const int utf8 = rb_enc_find_index("UTF-8");
    return protect([&] {
        VALUE string = rb_str_new(text.data(), long(text.size()));
        rb_enc_associate_index(string, utf8);
        return string;
    });
}

VALUE WideToRubyUtf8String(std::u16string_view text) { return ToRubyUtf8String(os::toUtf8(text)); }

std::u16string RubyToWide(VALUE string)
{
    VALUE wide = protect([&] {
        VALUE text = rb_str_to_str(string);
        return rb_str_encode(text, rb_enc_from_encoding(rb_enc_find("UTF-16LE")), 0, Qnil);
    });
    const char* bytes = RSTRING_PTR(wide);
    const size_t units = size_t(RSTRING_LEN(wide)) / 2;
    std::u16string result(units, u'\0');
    std::memcpy(result.data(), bytes, units * 2);
    RB_GC_GUARD(wide);
    return result.substr(0, result.find(u'\0'));
}

} // namespace facewalk

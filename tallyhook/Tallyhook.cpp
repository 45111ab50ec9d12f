// The Ruby extension Tallyhook: the module OrvaCommonUtils, whose four module functions convert
// their Ruby arguments and forward them to the Tallycore library, returning its results.
//
// A Ruby exception unwinds by a longjmp that runs no C++ destructor and, under AddressSanitizer,
// leaves the poisoned stack of the frames it skips behind. So every conversion that can raise
// runs under rb_protect in a function that has no locals, and the caught exception is raised
// again (rb_jump_tag, a noreturn call) only once the map and texts are destroyed.
#include "platform/tallycore/Tallycore.h"

#include <ruby.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

// The bytes of a String up to its first NUL, not re-encoded.
std::string textOf(VALUE string)
{
    const char* bytes = RSTRING_PTR(string);
    return std::string(bytes, strnlen(bytes, size_t(RSTRING_LEN(string))));
}

// The low 32 bits of a Fixnum.
int32_t lowBits(VALUE fixnum) { return static_cast<int32_t>(FIX2LONG(fixnum)); }

// For rb_protect: the value as a signed 32-bit integer (TypeError or RangeError when unfit).
VALUE int32Of(VALUE value) { return INT2FIX(NUM2INT(value)); }

// For rb_protect: turns the VALUE at `string` into a String without NUL bytes (TypeError,
// ArgumentError).
VALUE makeCString(VALUE string)
{
    rb_string_value_cstr(reinterpret_cast<VALUE*>(string));
    return Qnil;
}

// Sets `out` to the tracking value of a Ruby value; false for the kinds that give no entry. `big`
// is the value of a Bignum, converted beforehand.
bool trackingValue(VALUE value, int32_t big, TrackingValue& out)
{
    if (NIL_P(value))
        out.emplace<std::string>();
    else if (value == Qtrue || value == Qfalse)
        out.emplace<bool>(value == Qtrue);
    else if (RB_FLOAT_TYPE_P(value))
        out.emplace<float>(static_cast<float>(RFLOAT_VALUE(value)));
    else if (FIXNUM_P(value))
        out.emplace<int32_t>(lowBits(value));
    else if (RB_TYPE_P(value, T_BIGNUM))
        out.emplace<int32_t>(big);
    else if (RB_TYPE_P(value, T_STRING))
        out.emplace<std::string>(textOf(value));
    else
        return false;
    return true;
}

struct HashWalk {
    TrackingMap& map;
    int state = 0; // of a Ruby exception that ended the walk
};

// One pair of the Hash: a key that is not a String ends the walk; the first value of a key stays.
int HashToTrackingMap(VALUE key, VALUE value, VALUE data)
{
    auto& walk = *reinterpret_cast<HashWalk*>(data);
    if (!RB_TYPE_P(key, T_STRING))
        return ST_STOP;
    int32_t big = 0;
    if (RB_TYPE_P(value, T_BIGNUM)) {
        const VALUE converted = rb_protect(int32Of, value, &walk.state);
        if (walk.state)
            return ST_STOP;
        big = FIX2INT(converted);
    }
    TrackingValue converted;
    if (trackingValue(value, big, converted))
        walk.map.try_emplace(textOf(key), std::move(converted));
    return ST_CONTINUE;
}

// Fills `map` from `properties`: its pairs when it is a Hash, else nothing. Returns the jump state
// of a Ruby exception raised on the way (0 for none). The walk itself raises only for a Hash
// changed while it runs, which nothing here does.
int fillTrackingMap(VALUE properties, TrackingMap& map)
{
    if (!RB_TYPE_P(properties, T_HASH))
        return 0;
    HashWalk walk{map};
    rb_hash_foreach(properties, HashToTrackingMap, reinterpret_cast<VALUE>(&walk));
    return walk.state;
}

// Turns `text` into a String without NUL bytes, then fills `map` from `properties`; false, with
// `state` set, when a conversion raised.
bool convertTextAndMap(VALUE& text, VALUE properties, TrackingMap& map, int& state)
{
    rb_protect(makeCString, reinterpret_cast<VALUE>(&text), &state);
    if (!state)
        state = fillTrackingMap(properties, map);
    return !state;
}

// The calls below set `state` to the jump state of a Ruby exception of a conversion (then
// Tallycore is not called) and otherwise return Tallycore's result; their C++ objects are gone
// when they return.
int32_t initTracking(VALUE id, VALUE name, VALUE properties, int& state)
{
    int32_t id32 = 0;
    if (FIXNUM_P(id)) {
        id32 = lowBits(id);
    } else {
        const VALUE converted = rb_protect(int32Of, id, &state);
        if (state)
            return 0;
        id32 = FIX2INT(converted);
    }
    TrackingMap map;
    if (!convertTextAndMap(name, properties, map, state))
        return 0;
    return InitDataTracking(id32, RSTRING_PTR(name), std::move(map));
}

int32_t reportTracking(VALUE event, VALUE properties, VALUE flag, int& state)
{
    TrackingMap map;
    if (!convertTextAndMap(event, properties, map, state))
        return 0;
    return ReportDataTracking(RSTRING_PTR(event), std::move(map), RTEST(flag));
}

// Runs `call` (one of the above) and raises its Ruby exception, or returns its result.
template <class Call>
VALUE resultOrRaise(Call&& call)
{
    int state = 0;
    const int32_t result = call(state);
    if (state)
        rb_jump_tag(state);
    return INT2NUM(result);
}

VALUE rubyInitDataTracking(VALUE, VALUE id, VALUE name, VALUE properties)
{
    return resultOrRaise([&](int& state) { return initTracking(id, name, properties, state); });
}

VALUE rubyReportDataTracking(VALUE, VALUE event, VALUE properties, VALUE flag)
{
    return resultOrRaise([&](int& state) { return reportTracking(event, properties, flag, state); });
}

VALUE rubyFlushDataTracking(VALUE) { return INT2NUM(FlushDataTracking()); }

VALUE rubyDestroyDataTracking(VALUE) { return INT2NUM(DestroyDataTracking()); }

} // namespace

extern "C" __attribute__((visibility("default"))) void Init_Tallyhook()
{
    VALUE module = rb_define_module("OrvaCommonUtils");
    rb_define_module_function(module, "init_data_tracking", RUBY_METHOD_FUNC(rubyInitDataTracking), 3);
    rb_define_module_function(module, "report_data_tracking", RUBY_METHOD_FUNC(rubyReportDataTracking), 3);
    rb_define_module_function(module, "flush_data_tracking", RUBY_METHOD_FUNC(rubyFlushDataTracking), 0);
    rb_define_module_function(module, "destroy_data_tracking", RUBY_METHOD_FUNC(rubyDestroyDataTracking), 0);
}

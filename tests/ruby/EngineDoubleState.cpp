// Module EngineDouble: the Ruby tests' view of the engine double's state.
#include "tests/ruby/EngineDoubleState.h"

#include <ruby.h>

#include <cstdint>

EngineDoubleState& engineDoubleState()
{
    // Built on first use, so the static initialiser in EngineDouble.cpp can write to it while
    // libraries are still being loaded.
    static EngineDoubleState state;
    return state;
}

namespace {

// Gives the address as an integer, so a test can compare it with other model addresses; a null
// reference becomes nil.
VALUE modelValue(SUModelRef model)
{
    if (model.ptr == nullptr)
        return Qnil;
    return ULL2NUM(uint64_t(reinterpret_cast<uintptr_t>(model.ptr)));
}

// Leaves current_model and edit_trans_cache alone: they are set once, when the extension is
// loaded, and nothing would set them again.
VALUE reset(VALUE)
{
    auto& s = engineDoubleState();
    s.created = s.live_on = s.paused = s.started = s.updating = false;
    s.model = {};
    s.calls.clear();
    s.reply.clear();
    s.failure.clear();
    return Qnil;
}

VALUE created(VALUE) { return engineDoubleState().created ? Qtrue : Qfalse; }

// Builds a new array of new strings on each call, so changes made in Ruby do not reach the
// recorded list. The length is passed along, so a zero byte does not cut an entry short.
VALUE calls(VALUE)
{
    VALUE out = rb_ary_new();
    for (const std::string& call : engineDoubleState().calls)
        rb_ary_push(out, rb_str_new(call.data(), long(call.size())));
    return out;
}

// The comma operator stores the flag and then returns the argument. RTEST takes only nil and false
// as false, so 0 switches the flag on.
VALUE setStarted(VALUE, VALUE on) { return engineDoubleState().started = RTEST(on), on; }
VALUE setPaused(VALUE, VALUE on) { return engineDoubleState().paused = RTEST(on), on; }
VALUE setUpdating(VALUE, VALUE on) { return engineDoubleState().updating = RTEST(on), on; }
// StringValueCStr raises a Ruby error for a value that is not a string or that contains a zero
// byte, and the old reply then stays.
VALUE setReply(VALUE, VALUE text) { return engineDoubleState().reply = StringValueCStr(text), text; }
// An empty text means no failure, so assigning one cancels a failure that is still pending.
VALUE setFailure(VALUE, VALUE text) { return engineDoubleState().failure = StringValueCStr(text), text; }
VALUE model(VALUE) { return modelValue(engineDoubleState().model); }

VALUE currentModel(VALUE)
{
    auto& s = engineDoubleState();
    // The function is empty until the extension has been loaded; the answer is nil then, as it is
    // for a null model.
    return s.current_model ? modelValue(s.current_model()) : Qnil;
}

VALUE ids(const std::vector<int32_t>& values)
{
    VALUE out = rb_ary_new();
    for (int32_t v : values)
        rb_ary_push(out, INT2NUM(v));
    return out;
}

// [instance ids, definition ids, number of edit transforms]
VALUE editTransCache(VALUE)
{
    auto& s = engineDoubleState();
    if (!s.edit_trans_cache)
        return Qnil;
    // Fetched once, so the three parts describe the same moment. Instance ids 3 and 4, definition
    // id 9 and two transforms give [[3, 4], [9], 2].
    EditTransCache cache = s.edit_trans_cache();
    return rb_ary_new_from_args(3, ids(cache.instance_ids), ids(cache.definition_ids),
                                LONG2NUM(long(cache.edit_transforms.size())));
}

} // namespace

// Ruby's require looks this function up by the library's name, so it needs C linkage and default
// visibility. The last number of each definition is the argument count without the receiver and
// must match the C++ signature.
extern "C" __attribute__((visibility("default"))) void Init_engine_double()
{
    VALUE m = rb_define_module("EngineDouble");
    rb_define_module_function(m, "reset", RUBY_METHOD_FUNC(reset), 0);
    rb_define_module_function(m, "created?", RUBY_METHOD_FUNC(created), 0);
    rb_define_module_function(m, "calls", RUBY_METHOD_FUNC(calls), 0);
    rb_define_module_function(m, "started=", RUBY_METHOD_FUNC(setStarted), 1);
    rb_define_module_function(m, "paused=", RUBY_METHOD_FUNC(setPaused), 1);
    rb_define_module_function(m, "updating=", RUBY_METHOD_FUNC(setUpdating), 1);
    rb_define_module_function(m, "reply=", RUBY_METHOD_FUNC(setReply), 1);
    rb_define_module_function(m, "failure=", RUBY_METHOD_FUNC(setFailure), 1);
    rb_define_module_function(m, "model", RUBY_METHOD_FUNC(model), 0);
    rb_define_module_function(m, "current_model", RUBY_METHOD_FUNC(currentModel), 0);
    rb_define_module_function(m, "edit_trans_cache", RUBY_METHOD_FUNC(editTransCache), 0);
}

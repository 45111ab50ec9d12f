/*
 * Turns requests from C++ into calls on named script modules. The posting functions capture their
 * arguments by value in a task and return at once, while the reading functions need an answer and
 * so call Ruby directly or wait for the main thread. Module constants are looked up afresh for
 * each call, so no Ruby object is kept between calls.
 */
#include "sketchup/RubyScripts.h"

#include "platform/os/DebugOutput.h"
#include "sketchup/MainThread.h"
#include "sketchup/RubyCall.h"

namespace {

constexpr std::string_view log_prefix = "[OrvaConverter Log] ";

VALUE scriptModule(const char* name) { return RubyConstant(rb_cObject, name); }

} // namespace

void LogConverter(std::string_view text)
{
    // Written first and on the calling thread, so the line appears even if the queue is never
    // drained.
    os::debugOutput(std::string(log_prefix).append(text).append("\n"));
    PostPuts(text);
}

void PostPuts(std::string_view text)
{
    // Copies the text, since the view may be gone when the task runs.
    PostMainThreadTask([text = std::string(text)] {
        try {
            CallRuby(scriptModule("OrvaMessage"), "orva_puts", {NewUtf8String(text), INT2FIX(0)});
        } catch (const RubyError& e) {
            // Not through LogConverter: that would post the report to the same failing call.
            os::debugOutput(std::string(log_prefix) + "Ruby exception in main-thread task: " + e.what() +
                            "\n");
        }
    });
}

std::string GetModelFileIdentifier(bool on_main_thread)
{
    std::string identifier = "Default file name";
    // Writes to a local of this frame, so RunOnMainThread must not return before the task has
    // ended.
    auto read = [&identifier] {
        VALUE protocol = RubyConstant(scriptModule("OrvaConv"), "SYNC_PROTOCOL");
        VALUE result = CallRuby(protocol, "model_file_identifier");
        if (!NIL_P(result))
            identifier = RubyText(result);
    };
    if (on_main_thread)
        RunOnMainThread(read);
    else
        read();
    return identifier;
}

std::string GetTextureDir()
{
    return RubyText(CallRuby(scriptModule("OrvaInfoTrans"), "get_texture_dir", {SketchupActiveModel()}));
}

void PostStopOnException(std::string_view text)
{
    PostMainThreadTask([text = std::string(text)] {
        CallRuby(scriptModule("OrvaMeshtide"), "stop_on_exception", {NewUtf8String(text)});
    });
}

void PostShowWaitingLivePause()
{
    PostMainThreadTask([] { CallRuby(scriptModule("OrvaMeshtide"), "show_waiting_live_pause"); });
}

void PostStartDone(double seconds)
{
    PostMainThreadTask([seconds] {
        // Looked up when the task runs, not when it is posted.
        VALUE implement = RubyGlobal("$orvaConverter_cmdImplement");
        if (!NIL_P(implement))
            CallRuby(implement, "on_start_done", {NewRubyFloat(seconds)});
    });
}

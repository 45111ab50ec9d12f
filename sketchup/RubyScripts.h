#pragma once
// Calls into the maker's Ruby scripts (the modules OrvaInfoTrans, OrvaConv, OrvaMeshtide,
// OrvaMessage and the global $orvaConverter_cmdImplement), and the system's log line.
//
// The Post functions may be called from any thread: they queue a posted task (MainThread.h)
// that makes the call on the main thread at the next drain. The others call Ruby on the calling
// thread, which must be the main thread, and throw RubyError when the script raises.
// Texts are UTF-8 and reach Ruby as "UTF-8" strings.
#include <string>
#include <string_view>

// The log line of the whole system: writes "[OrvaConverter Log] " + text + "\n" to the debugger
// output, then PostPuts(text). Any thread.
void LogConverter(std::string_view text);

// Posts OrvaMessage.orva_puts(text, 0). When that call raises, the failure is written to the
// debugger output only ("[OrvaConverter Log] Ruby exception in main-thread task: <class>:
// <message>"), so a failing console never feeds itself a new report.
void PostPuts(std::string_view text);

// OrvaConv::SYNC_PROTOCOL.model_file_identifier: its text, or "Default file name" for nil. With
// `on_main_thread` true the call runs through RunOnMainThread (from any thread; when the script
// raises, the failure is logged and the result is "Default file name"); otherwise on the calling
// thread, which must be the main thread (RubyError when the script raises).
std::string GetModelFileIdentifier(bool on_main_thread);

// OrvaInfoTrans.get_texture_dir(Sketchup.active_model): the live sync's texture folder, as the
// returned String's bytes. Main thread.
std::string GetTextureDir();

// Posts OrvaMeshtide.stop_on_exception(text): the live sync stops through the Ruby side.
void PostStopOnException(std::string_view text);

// Posts OrvaMeshtide.show_waiting_live_pause: the renderer started rendering.
void PostShowWaitingLivePause();

// Posts $orvaConverter_cmdImplement.on_start_done(seconds as a Float); skipped when the global is
// nil when the task runs.
void PostStartDone(double seconds);

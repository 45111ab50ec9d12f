/*
 * Checks the calls from C++ into the Ruby scripts: log lines, notices of the live sync, the model
 * file identifier and the texture folder. Posted calls only join a queue, so the tests look at the
 * recorded calls, drain the queue on the main thread and look again. An exception raised in a
 * queued task becomes a debugger line, while a direct call throws it as RubyError. Ruby is entered
 * on the main thread alone, so a worker that needs an answer depends on the main thread to drain.
 */
#include "tests/sketchup/HostTestSupport.h"

#include "platform/sketchup/Model.h"
#include "sketchup/RubyCall.h"
#include "sketchup/RubyScripts.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

// Comes without a model; the one test that needs an active model makes its own.
class RubyScripts : public HostTest {};

TEST_F(RubyScripts, LogConverterWritesTheLineAndHandsTheTextToTheConsole)
{
    LogConverter("Cost time: 0.500000 s.");
    EXPECT_EQ(debug.lines(), Names{"[OrvaConverter Log] Cost time: 0.500000 s.\n"});
    // The debugger line is written at once, but the console call waits in the queue until the
    // drain.
    EXPECT_EQ(calls(), "[]");
    DrainMainThreadTasks();
    EXPECT_EQ(calls(), "[[\"OrvaMessage.orva_puts\", \"Cost time: 0.500000 s.\", 0]]");
    EXPECT_EQ(debug.lines().size(), 1u);
}

TEST_F(RubyScripts, LogConverterFromAWorkerReachesTheConsoleAtTheNextDrain)
{
    // get() waits for the worker to finish, so its task is surely queued before the drain.
    std::async(std::launch::async, [] { LogConverter("from a worker"); }).get();
    EXPECT_EQ(debug.lines(), Names{"[OrvaConverter Log] from a worker\n"});
    DrainMainThreadTasks();
    EXPECT_EQ(calls(), "[[\"OrvaMessage.orva_puts\", \"from a worker\", 0]]");
}

TEST_F(RubyScripts, TextsReachRubyAsUtf8Strings)
{
    // The literal is split because "e" is a hex digit: without the break, the escape before it
    // would swallow it.
    PostPuts("Gr\xc3\xb6\xc3\x9f"
             "e \xe2\x9c\x93");
    DrainMainThreadTasks();
    EXPECT_EQ(ruby("OrvaScripts.calls.last[1].encoding.name"), "\"UTF-8\"");
    // 7 characters from 11 bytes, so the text was decoded as UTF-8 and not taken byte by byte.
    EXPECT_EQ(ruby("OrvaScripts.calls.last[1].codepoints"), "[71, 114, 246, 223, 101, 32, 10003]");
    EXPECT_EQ(ruby("OrvaScripts.calls.last[2].is_a?(Integer)"), "true");
}

TEST_F(RubyScripts, RaisingConsoleGivesOneDebuggerLineAndQueuesNothingMore)
{
    ruby("OrvaScripts.raise_in('OrvaMessage.orva_puts', IOError, 'console closed')");
    LogConverter("hello");
    DrainMainThreadTasks();
    EXPECT_EQ(debug.lines(), (Names{"[OrvaConverter Log] hello\n",
                                    "[OrvaConverter Log] Ruby exception in main-thread task: IOError: "
                                    "console closed\n"}));
    // The failure is reported to the debugger only. Sending it to the console would queue a call
    // that raises again, at every drain.
    EXPECT_EQ(MainThreadTaskCount(), 0u);
    EXPECT_EQ(calls(), "[[\"OrvaMessage.orva_puts\", \"hello\", 0]]");
}

// The posted calls of the live sync, each made at the next drain.
struct PostedCallCase {
    const char* name;
    std::function<void()> post;
    const char* setup; // Ruby run before the drain
    const char* calls;
};

TEST_F(RubyScripts, PostedCallsReachTheScriptsAtTheNextDrain)
{
    const PostedCallCase cases[] = {
        {"stop on exception", [] { PostStopOnException("MODEL_INVALID"); }, "",
         "[[\"OrvaMeshtide.stop_on_exception\", \"MODEL_INVALID\"]]"},
        {"waiting live pause", [] { PostShowWaitingLivePause(); }, "",
         "[[\"OrvaMeshtide.show_waiting_live_pause\"]]"},
        {"start done", [] { PostStartDone(1.5); }, "",
         "[[\"$orvaConverter_cmdImplement.on_start_done\", 1.5]]"},
        {"start done without a command object", [] { PostStartDone(1.5); },
         "$orvaConverter_cmdImplement = nil", "[]"},
    };
    for (const PostedCallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the calls and failures of the case before, as each case compares the whole list.
        ruby("OrvaScripts.reset");
        debug.clear();
        std::async(std::launch::async, c.post).get();
        EXPECT_EQ(calls(), "[]");
        ruby(c.setup);
        DrainMainThreadTasks();
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(debug.lines(), Names{});
        EXPECT_EQ(MainThreadTaskCount(), 0u);
    }
}

struct IdentifierCase {
    const char* name;
    const char* identifier; // Ruby expression that model_file_identifier returns
    std::string expected;
};

TEST_F(RubyScripts, ModelFileIdentifierOnEitherThread)
{
    // Only nil is replaced by the default name; an empty text is a valid answer and passes
    // through.
    const IdentifierCase cases[] = {
        {"nil", "nil", "Default file name"},
        {"a text", "'model-42.skp'", "model-42.skp"},
        {"an empty text", "''", ""},
    };
    for (const IdentifierCase& c : cases) {
        SCOPED_TRACE(c.name);
        ruby(std::string("OrvaScripts.reset; OrvaConv::SYNC_PROTOCOL.model_file_identifier = ") +
             c.identifier);
        EXPECT_EQ(GetModelFileIdentifier(false), c.expected);
        // On the main thread the call runs in place. Nobody drains here, so waiting for a queued
        // task would never end.
        EXPECT_EQ(GetModelFileIdentifier(true), c.expected);
        auto worker = std::async(std::launch::async, [] { return GetModelFileIdentifier(true); });
        // Draining before the task is queued would find nothing, and the worker would be left
        // waiting.
        waitUntilQueued(1);
        DrainMainThreadTasks();
        ASSERT_TRUE(ends(worker));
        EXPECT_EQ(worker.get(), c.expected);
        // Three queries make three calls: the answer is asked for anew each time and not kept.
        EXPECT_EQ(ruby("OrvaScripts.calls.size"), "3");
    }
}

TEST_F(RubyScripts, RaisingModelFileIdentifier)
{
    ruby("OrvaConv::SYNC_PROTOCOL.model_file_identifier = 'x'; "
         "OrvaScripts.raise_in('OrvaConv::SYNC_PROTOCOL.model_file_identifier', KeyError, 'no model')");
    // With false the exception reaches the caller and nothing is logged. With true, further down,
    // it is logged and the default name is returned.
    try {
        GetModelFileIdentifier(false);
        ADD_FAILURE() << "no error";
    } catch (const RubyError& e) {
        EXPECT_EQ(e.className(), "KeyError");
        EXPECT_EQ(e.message(), "no model");
        EXPECT_STREQ(e.what(), "KeyError: no model");
    }
    EXPECT_EQ(debug.lines(), Names{});
    EXPECT_EQ(GetModelFileIdentifier(true), "Default file name");
    EXPECT_EQ(debug.lines(),
              Names{"[OrvaConverter Log] Ruby exception in main-thread task: KeyError: no model\n"});
}

TEST_F(RubyScripts, TextureDirIsMadeBelowTheFolderTheScriptsUse)
{
    su::ScopedModel model;
    su::Model previous = su::Model::active();
    su::Model::setActive(*model);
    // The process id keeps test binaries that run at the same time out of each other's folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("meshferry-texture-dir-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    ruby("OrvaScripts.texture_root = '" + root.string() + "'");
    const std::string folder = GetTextureDir();
    // The path ends with a slash, so a file name can be appended directly.
    EXPECT_EQ(folder, (root / "OrvaConverterTextureCache/").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ruby("OrvaScripts.calls.map(&:first)"), "[\"OrvaInfoTrans.get_texture_dir\"]");
    EXPECT_EQ(ruby("OrvaScripts.calls[0][1] == Sketchup.active_model"), "true");
    std::filesystem::remove_all(root);
    // The local model ends with this scope, so the earlier active model must be back before that.
    su::Model::setActive(previous);
}

TEST_F(RubyScripts, RubyOffTheMainThreadIsRefusedBeforeItIsTouched)
{
    auto worker = std::async(std::launch::async, [] {
        EXPECT_FALSE(IsRubyThread());
        EXPECT_THROW(CallRuby(Qnil, "inspect"), std::logic_error);
        EXPECT_THROW(NewUtf8String("text"), std::logic_error);
        // With false the identifier is read directly and so is refused here; with true, a worker
        // would hand it to the main thread.
        EXPECT_THROW(GetModelFileIdentifier(false), std::logic_error);
        EXPECT_THROW(GetTextureDir(), std::logic_error);
    });
    ASSERT_TRUE(ends(worker));
    worker.get();
    EXPECT_TRUE(IsRubyThread());
    // No call was recorded, so the refusal came before any script ran.
    EXPECT_EQ(calls(), "[]");
}

} // namespace

// The Ruby module Facewalk: its entry, the four module functions and the process-wide state
// made when the extension loads (kept until the process ends; nothing is unloaded).
#include "facewalk/Module.h"

#include "facewalk/CommandPort.h"
#include "facewalk/EntityWalker.h"
#include "facewalk/PluginLibrary.h"
#include "facewalk/RubyCalls.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/NamedMutex.h"

#include <ruby.h>

namespace facewalk {
namespace {

VALUE g_helperModule = Qnil; // CHelper
VALUE g_infoModule = Qnil;   // OrvaInfoTrans
ProgressFunction g_progress = nullptr;
CmdHandler* g_handler = nullptr;

VALUE version(VALUE)
{
    return rubyBoundary(
        [] { return protect([] { return rb_iv_get(rb_define_module("Facewalk"), "@version"); }); });
}

VALUE processEntitiesC(VALUE)
{
    return rubyBoundary([] {
        {
            EntityWalker walker(g_helperModule, g_infoModule, g_progress);
            walker.run();
        }
        return ToRubyUtf8String("succeed to processEntities in C");
    });
}

VALUE enableTestPort(VALUE)
{
    return rubyBoundary([] {
        if (g_handler)
            return Qnil;
        // Torn down at exit, which stops the server.
        static CmdHandler handler;
        g_handler = &handler;
        handler.StartServer(readTestPortSettings(standardOutput()));
        return Qnil;
    });
}

// Runs one queued command through Ruby. The port's threads never call Ruby: commands reach it
// only here, on the main thread.
VALUE runTest(VALUE)
{
    return rubyBoundary([] {
        if (!g_handler)
            return Qnil;
        std::optional<Command> command = g_handler->takeRunCommand();
        if (!command)
            return Qnil;
        const VALUE impl = global("$orvaConverter_cmdImplement");
        g_handler->StartTimer();
        const std::string& name = command->name;
        if (name == "OpenScene") {
            call(constant("Sketchup"), "open_file", ToRubyUtf8String(command->argument));
        } else if (name == "StartSync") {
            call(impl, "start");
        } else if (name == "StopSync") {
            call(impl, "stop");
        } else if (name == "SyncLight") {
            call(impl, "view_switch", Qfalse);
            call(impl, "view_switch", Qtrue);
        } else if (name == "SyncScenes") {
            call(impl, "send_scenes");
        }
        g_handler->LogCommandTime(name);
        if (g_handler->runQueueLength() == 0)
            g_handler->EndTimingRow();
        return Qnil;
    });
}

void FindHelperModules()
{
    g_helperModule = protect([] { return rb_define_module("CHelper"); });
    g_infoModule = protect([] { return rb_define_module("OrvaInfoTrans"); });
    rb_gc_register_address(&g_helperModule);
    rb_gc_register_address(&g_infoModule);
}

void BindProgress()
{
    const std::u16string path = RubyToWide(call(g_helperModule, "getPBdll"));
    g_progress = BindProgressLibrary(os::toUtf8(path));
}

VALUE initialise()
{
    os::createNamedMutex(u"Orva Converter for SketchUp");
    const VALUE module = protect([] { return rb_define_module("Facewalk"); });
    const VALUE version_text = ToRubyUtf8String("1.6.1.0020");
    protect([&] {
        rb_iv_set(module, "@version", version_text);
        rb_define_module_function(module, "version", version, 0);
        rb_define_module_function(module, "processEntitiesC", processEntitiesC, 0);
        rb_define_module_function(module, "enable_test_port", enableTestPort, 0);
        rb_define_module_function(module, "run_test", runTest, 0);
        return module;
    });
    FindHelperModules();
    BindProgress();
    return Qnil;
}

} // namespace

void initialiseModule()
{
    rubyBoundary([] { return initialise(); });
}

} // namespace facewalk

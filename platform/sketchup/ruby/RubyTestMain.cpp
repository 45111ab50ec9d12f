// main() of C++ tests that run with an embedded Ruby: the interpreter starts on the main thread
// with the `Sketchup` module loaded (from MF_RUBY_EXTENSION_DIR), then GoogleTest runs.
#include "platform/sketchup/ruby/EmbeddedRuby.h"

#include <gtest/gtest.h>
#include <ruby.h>

#include <cstdio>

namespace su::embedded {
void markStarted(bool on);
}

#ifdef __SANITIZE_ADDRESS__
// The interpreter keeps its heap until the process ends; its blocks are no leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libruby-3.1.so\n"; }
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    ruby_sysinit(&argc, &argv);
    {
        RUBY_INIT_STACK;
        ruby_init();
        // The option pass loads Ruby's own built-in methods (GC.start, Kernel#class, ...) and the
        // load path, as the host's interpreter has them; the empty script is never run.
        char name[] = "meshferry-test", no_gems[] = "--disable-gems", eval[] = "-e", empty[] = "";
        char* options[] = {name, no_gems, eval, empty};
        ruby_options(4, options);
        ruby_script("meshferry-test");
        int state = 0;
        rb_eval_string_protect("$LOAD_PATH.unshift('" MF_RUBY_EXTENSION_DIR "'); require 'sketchup'", &state);
        if (state) {
            std::fprintf(stderr, "can't load the Sketchup module from %s\n", MF_RUBY_EXTENSION_DIR);
            ruby_cleanup(1);
            return 1;
        }
        su::embedded::markStarted(true);
        int result = RUN_ALL_TESTS();
        su::embedded::markStarted(false);
        // ruby_cleanup takes a pending jump state, not an exit code.
        int status = ruby_cleanup(0);
        return result != 0 ? result : status;
    }
}

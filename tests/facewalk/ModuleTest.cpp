// Facewalk's entry in the embedded interpreter (with the scripts' stand-in loaded).
#include "facewalk/Module.h"
#include "platform/os/NamedMutex.h"
#include "platform/sketchup/ruby/EmbeddedRuby.h"

#include <gtest/gtest.h>

namespace {

TEST(FacewalkModule, InitialisationCreatesTheNamedMutexAndTheModule)
{
    // Zero beforehand ties the creation to the call below; it also means that no earlier test in
    // the same process may initialise the module.
    EXPECT_EQ(os::namedMutexCreations(u"Orva Converter for SketchUp"), 0u);
    facewalk::initialiseModule();
    EXPECT_EQ(os::namedMutexCreations(u"Orva Converter for SketchUp"), 1u);
    EXPECT_EQ(su::embedded::eval("[Facewalk.version, Facewalk.version.encoding.name]"),
              "[\"1.6.1.0020\", \"UTF-8\"]");
    // Sorted, so the order of definition doesn't matter, but a method added to the module must be
    // added here.
    EXPECT_EQ(su::embedded::eval("Facewalk.singleton_methods.sort"),
              "[:enable_test_port, :processEntitiesC, :run_test, :version]");
    EXPECT_EQ(su::embedded::eval("OrvaScripts.calls.last"), "[\"CHelper.getPBdll\"]");
}

} // namespace

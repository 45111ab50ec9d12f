#pragma once
// The Ruby module Facewalk (version, processEntitiesC, enable_test_port, run_test).

namespace facewalk {

// Init_Facewalk's work, in this order: the named mutex "Orva Converter for SketchUp", the module
// with its "@version" and its four module functions, the maker's modules CHelper and
// OrvaInfoTrans, and the progress library that CHelper.getPBdll names. A Ruby exception (for
// example CHelper without getPBdll) is raised after the steps before it took effect.
void initialiseModule();

} // namespace facewalk

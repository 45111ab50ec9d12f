#pragma once
// Stand-in for the renderer's plug-in library (a shared library, as the real one is).
//
// OrvaGetMeshtidePort: the port of the renderer's scene server on 127.0.0.1. The stand-in reads
// it from the environment variable MESHFERRY_ORVA_PORT at every call: a decimal number from 1 to
// 65535; unset or empty gives the default 8080; any other text gives the default and a line on
// the debugger output. Tests set the port directly with orva::plugin::setMeshtidePort.
#include <cstdint>
#include <optional>

extern "C" uint16_t OrvaGetMeshtidePort();

namespace orva::plugin {

inline constexpr uint16_t default_meshtide_port = 8080;
inline constexpr const char* meshtide_port_variable = "MESHFERRY_ORVA_PORT";

// Makes OrvaGetMeshtidePort return `port` from now on; nullopt returns to the environment.
void setMeshtidePort(std::optional<uint16_t> port);

} // namespace orva::plugin

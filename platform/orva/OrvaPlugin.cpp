/*
 * Settles the port from three sources in order: the value set from code, the environment variable,
 * the default. The override is atomic, so one thread may set it while another asks.
 */
#include "platform/orva/OrvaPlugin.h"

#include "platform/os/DebugOutput.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The port that setMeshtidePort chose, or -1 for the environment.
std::atomic<int32_t> port_override{-1};

std::optional<uint16_t> parsePort(const char* text)
{
    const char* end = text + std::strlen(text);
    unsigned value = 0;
    auto [stop, error] = std::from_chars(text, end, value);
    // The whole text must be digits: "8080x" stops early and is refused, as is " 8080", because
    // from_chars skips no blanks. 70000 fits in unsigned but fails the range test.
    if (error != std::errc() || stop != end || value == 0 || value > 65535)
        return std::nullopt;
    return uint16_t(value);
}

} // namespace

extern "C" uint16_t OrvaGetMeshtidePort()
{
    const int32_t chosen = port_override.load();
    // Only a negative value means "not set".
    if (chosen >= 0)
        return uint16_t(chosen);
    const char* text = std::getenv(orva::plugin::meshtide_port_variable);
    if (text == nullptr || *text == '\0')
        return orva::plugin::default_meshtide_port;
    if (std::optional<uint16_t> port = parsePort(text))
        return *port;
    os::debugOutput(std::string("OrvaGetMeshtidePort: ") + orva::plugin::meshtide_port_variable + "=\"" +
                    text + "\" is not a port number from 1 to 65535; using " +
                    std::to_string(orva::plugin::default_meshtide_port) + "\n");
    return orva::plugin::default_meshtide_port;
}

namespace orva::plugin {

void setMeshtidePort(std::optional<uint16_t> port) { port_override.store(port ? int32_t(*port) : -1); }

} // namespace orva::plugin

// facewalk::parseCommand over a datagram's bytes: a drop reason, or one of the five commands
// with an argument inside its bounds, naming exactly the datagram's text.
#include "FuzzSupport.h"
#include "facewalk/Command.h"

#include <algorithm>
#include <string_view>

using fuzz::finding;

// Rebuilds the text from the parsed name and argument and compares it with the datagram up to its
// first NUL, or all of it without one. "SyncLight" followed by NUL and more bytes may thus parse
// as SyncLight, while "OpenScene:" must be dropped, because an empty argument is rebuilt without
// the colon.
MF_FUZZ_TARGET
{
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    facewalk::ParsedCommand parsed;
    fuzz::noThrowOrFinding([&] { parsed = facewalk::parseCommand(datagram); });
    if (parsed.dropped()) {
        if (!parsed.command.name.empty() || !parsed.command.argument.empty())
            finding("a dropped text carries a command");
        return 0;
    }
    const auto* info =
        std::find_if(std::begin(facewalk::commands), std::end(facewalk::commands),
                     [&](const facewalk::CommandInfo& c) { return c.name == parsed.command.name; });
    if (info == std::end(facewalk::commands))
        finding("a command that is not one of the five");
    const std::string& argument = parsed.command.argument;
    if (!argument.empty()) {
        // An argument is accepted just for the TextArgument kind.
        if (info->kind != facewalk::CommandKind::TextArgument)
            finding("an argument for a command without one");
        if (argument.size() > facewalk::max_argument_bytes)
            finding("an argument over 502 bytes");
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
        // negative and count as control bytes.
        if (std::any_of(argument.begin(), argument.end(), [](char c) { return (unsigned char)c < 0x20; }))
            finding("a control byte in the argument");
        if (!facewalk::isValidUtf8(argument))
            finding("an argument that is not UTF-8");
    }
    const std::string_view text = datagram.substr(0, datagram.find('\0'));
    const std::string rebuilt = parsed.command.name + (argument.empty() ? "" : ":" + argument);
    if (text != rebuilt)
        finding("the command is not the datagram's text");
    return 0;
}

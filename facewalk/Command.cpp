/*
 * Turns the bytes of one datagram into a command or a reason to drop it. parseCommand cuts the
 * text, splits off the argument, looks the name up in the commands table and then checks the
 * argument, with isValidUtf8 as the last test; the first check that fails decides the reason.
 * Nothing is kept between calls.
 */
#include "facewalk/Command.h"

#include <algorithm>

namespace facewalk {

bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t value = 0, least = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, value = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, value = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, value = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Compares with what is left, so a sequence cut off by the end is refused before its bytes
        // are read.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            value = value << 6 | (next & 0x3F);
        }
        // The bytes E2 82 AC give 0x20AC and pass, while C0 80 gives 0, below the least value 0x80
        // for two bytes, and fails.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

ParsedCommand parseCommand(std::string_view datagram)
{
    const std::string_view text = datagram.substr(0, datagram.find('\0'));
    std::string_view name = text, argument;
    bool has_argument = false;
    // The first colon splits, so "OpenScene:C:/a" has the argument "C:/a".
    if (const size_t colon = text.find(':'); colon != std::string_view::npos && colon + 1 < text.size()) {
        name = text.substr(0, colon);
        argument = text.substr(colon + 1);
        has_argument = true;
    }
    const auto* info = std::find_if(std::begin(commands), std::end(commands),
                                    [&](const CommandInfo& c) { return c.name == name; });
    if (info == std::end(commands))
        return {{}, "unknown command"};
    if (has_argument) {
        if (info->kind == CommandKind::NoArgument)
            return {{}, "argument for a command without one"};
        if (argument.size() > max_argument_bytes)
            return {{}, "argument longer than 502 bytes"};
        if (std::any_of(argument.begin(), argument.end(), [](char c) { return (unsigned char)c < 0x20; }))
            return {{}, "control byte in the argument"};
        if (!isValidUtf8(argument))
            return {{}, "argument not valid UTF-8"};
    }
    return {{std::string(name), std::string(argument)}, {}};
}

} // namespace facewalk

#pragma once
// The test port's command texts: what a datagram asks for, or why it is dropped.
//
// A datagram's text ends at its first NUL byte (or at its end). It is a command name, or a name,
// ":" and an argument. A text without ":", or whose ":" is followed by nothing, is a name alone
// (so "StartSync:" is looked up as the name "StartSync:", which is unknown). The name must equal
// one of the five commands; only OpenScene takes an argument, which is 1 to 502 bytes of valid
// UTF-8 without bytes below 0x20 (OpenScene without one has the empty argument).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace facewalk {

// 0: the command takes no argument; 1: it takes one text argument.
enum class CommandKind : int32_t { NoArgument = 0, TextArgument = 1 };

struct CommandInfo {
    std::string_view name;
    CommandKind kind;
};

// The five commands of the port.
inline constexpr CommandInfo commands[] = {
    {"OpenScene", CommandKind::TextArgument}, {"StartSync", CommandKind::NoArgument},
    {"StopSync", CommandKind::NoArgument},    {"SyncLight", CommandKind::NoArgument},
    {"SyncScenes", CommandKind::NoArgument},
};

inline constexpr size_t max_argument_bytes = 502;

// A command to run: its name (one of `commands`) and its argument (empty for none).
struct Command {
    std::string name;
    std::string argument;
};

// Either a command, or the reason why the text is dropped (empty for a command).
struct ParsedCommand {
    Command command;
    std::string dropReason;

    bool dropped() const { return !dropReason.empty(); }
};

// Parses one datagram's bytes. Never throws but std::bad_alloc.
ParsedCommand parseCommand(std::string_view datagram);

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);

} // namespace facewalk

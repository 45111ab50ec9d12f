#pragma once
// Fixed texts of the live sync engine: the live session's address and client name, and the
// render states that the renderer reports. Comparisons with them are exact and case-sensitive.
// The states the client makes itself ("STATUS_NULL", "SERVER_SESSION_CHANGED",
// "MS_SERVER_NOT_AVAILABLE") are literals of the code that returns them.
#include <string_view>

inline constexpr std::string_view SERVER_ADDRESS = "127.0.0.1";
inline constexpr std::string_view CLIENT_NAME = "OrvaConverter for SketchUp";

// The renderer is ready; the live sync sends only in this state and resumes from a pause on it.
inline constexpr std::string_view STATE_OK = "OK";
inline constexpr std::string_view STATE_USER_CANCEL = "USER_CANCEL";
// The renderer renders: the live sync pauses and sends nothing.
inline constexpr std::string_view STATE_RENDERING = "RENDERING";
inline constexpr std::string_view STATE_NOT_OPEN = "NOT_OPEN";
// After a send the client keeps asking while the state persists.
inline constexpr std::string_view STATE_WAIT = "WAIT";
inline constexpr std::string_view STATE_MODEL_INVALID = "MODEL_INVALID";

#pragma once
// The product's fixed log lines and the tag of its error texts. Every line is one write to the
// debugger output through mu::vprint, so the prefix counts toward the cut at 1023 characters.
#include <string>
#include <string_view>

namespace mu {

inline constexpr std::string_view kWarningPrefix = "Meshtide warning: ";
inline constexpr std::string_view kErrorPrefix = "Meshtide error: ";
inline constexpr std::string_view kInfoPrefix = "Meshtide info: ";
// Starts the texts of the exceptions that the library throws for broken data.
inline constexpr std::string_view kErrorTag = "[Meshtide] ";

// Writes kWarningPrefix and then the text formatted with the printf rules; formats end with "\n".
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As logWarning, with kErrorPrefix.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As logWarning, with kInfoPrefix.
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The line of a caught exception: "Meshtide error: exception: <what>\n".
void logException(const char* what);

// kErrorTag followed by `text`, for an exception's text.
std::string taggedError(std::string_view text);

} // namespace mu

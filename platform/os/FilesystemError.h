#pragma once
// A filesystem error whose what() is exactly the text given, worded as the target's runtime words
// it; the callers that report it (Ruby, logs) rely on the text.
#include <filesystem>
#include <string>
#include <system_error>

namespace os {

class FilesystemError : public std::filesystem::filesystem_error {
public:
    FilesystemError(const std::string& text, std::error_code code)
        : std::filesystem::filesystem_error(text, code), m_text(text)
    {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

} // namespace os

#include "platform/os/TempDirectory.h"

#include "platform/os/FilesystemError.h"

#include <cstdlib>
#include <system_error>

namespace os {

std::filesystem::path tempDirectory()
{
    const char* variable = std::getenv("TMPDIR");
    const std::filesystem::path folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw FilesystemError("temp_directory_path(): can't find temp directory",
                              error ? error : std::make_error_code(std::errc::not_a_directory));
    return folder;
}

} // namespace os

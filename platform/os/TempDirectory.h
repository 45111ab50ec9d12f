#pragma once
// Stand-in for the operating system's temporary folder of the user.
#include <filesystem>

namespace os {

// The folder that TMPDIR names, or the system's default (/tmp) when TMPDIR is unset or empty.
// Throws os::FilesystemError "temp_directory_path(): can't find temp directory" when that path
// is not an existing folder.
std::filesystem::path tempDirectory();

} // namespace os

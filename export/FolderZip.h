#pragma once
// Zip archives of folders: the package written from the export's folder, and the raw package of
// the renderer's plug-in opened into a folder. Library failures show only in the results.
#include <filesystem>

// Packs everything below source into a new archive at archive_path (replacing a file there),
// deflated at level 9. Entries are named relative to source with "/" separators; every subfolder
// has an entry of its own ("sub/"), so empty folders survive; source itself has none. True when
// the archive was written completely; false when it cannot be created (a missing parent folder),
// source is not a readable folder, or a write fails. A partial archive stays where it was written.
bool ZipFolder(const std::filesystem::path& source, const std::filesystem::path& archive_path);

// Unpacks every entry of the archive below destination and returns destination; an empty
// destination means the archive's folder / the archive's name without extension. Destination and
// its missing parents are created first; when that fails, throws FilesystemError
// "create_directories(p): invalid argument". An archive without entries writes nothing. Returns an
// empty path when the file is not a readable archive, when an entry name is absolute or has a ".."
// segment (either separator; checked before anything is written), or when an entry cannot be read
// or written; what was written stays.
std::filesystem::path UnzipArchive(const std::filesystem::path& archive_path,
                                   std::filesystem::path destination);

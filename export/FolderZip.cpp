/*
 * Packs a folder tree into a zip archive and unpacks one, using minizip. Packing lists the whole
 * tree first, sorts it by entry name, then writes one entry at a time through a single open
 * handle. Unpacking walks the archive twice: the first pass collects the names so that all can be
 * checked before an entry is written, the second extracts in the same order, so a name's index is
 * also its entry's position. The helpers stop at the first failure and return false, and the two
 * public functions then still close the handle.
 */
#include "export/FolderZip.h"

#include <zlib.h>
// zlib.h first: the minizip headers use its types.
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "sketchup/FilesystemError.h"

namespace fs = std::filesystem;

namespace {

// Files are streamed through a buffer of 65536 bytes in both directions, so memory use does not
// grow with the file size.
constexpr size_t kChunkSize = 1 << 16;
constexpr unsigned long kUtf8NameFlag = 1u << 11;      // general purpose bit 11
constexpr unsigned long kDosDirectoryAttribute = 0x10; // external attributes, MS-DOS byte

// Keeps the platform's own separators, since the result is a path to open. u8string gives char8_t
// text in C++20, which does not convert to std::string, hence the copy.
std::string ToUtf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The path with "/" separators, as entry names have them.
std::string ToEntryName(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The date falls back to 1 January 1980, 00:00:00, when the write time cannot be read or lies
// before 1980; a missing time never fails the archive.
zip_fileinfo EntryInfo(const fs::directory_entry& entry, bool directory)
{
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 0, 1, 0, 1980};
    std::error_code ec;
    const fs::file_time_type written = entry.last_write_time(ec);
    if (!ec) {
        // The file clock may have another epoch and a finer tick than the system clock, and
        // to_time_t takes only the latter's own duration, so both conversions are needed.
        const auto system_time = std::chrono::file_clock::to_sys(written);
        const std::time_t seconds = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(system_time));
        std::tm local{};
        // DOS dates start in 1980.
        if (localtime_r(&seconds, &local) && local.tm_year >= 80) {
            // tm_year counts from 1900 while minizip takes the full year: 124 becomes 2024. Months
            // count from 0 on both sides.
            info.tmz_date = {static_cast<uInt>(local.tm_sec),  static_cast<uInt>(local.tm_min),
                             static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                             static_cast<uInt>(local.tm_mon),  static_cast<uInt>(local.tm_year + 1900)};
        }
    }
    if (directory)
        info.external_fa = kDosDirectoryAttribute;
    return info;
}

// Folders are stored with method 0, files deflated at level 9. The negative window bits ask for a
// raw deflate stream without zlib header, as zip entries need. zip64 has to be chosen here, before
// any data, because it shapes the local header.
bool OpenEntry(zipFile zip, const std::string& name, const zip_fileinfo& info, bool directory, bool zip64)
{
    // A pure ASCII name reads the same in the old code page and in UTF-8, so the flag is set only
    // when some byte has its top bit set.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    return zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   directory ? 0 : Z_DEFLATED, directory ? 0 : 9, 0, -MAX_WBITS,
                                   DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                   ascii ? 0 : kUtf8NameFlag, zip64 ? 1 : 0) == ZIP_OK;
}

// The size 0xFFFFFFFF is itself the zip64 marker in the 32-bit field, so a file of exactly that
// size already needs zip64, hence >= and not >.
bool AddFile(zipFile zip, const fs::directory_entry& entry, const std::string& name)
{
    std::error_code ec;
    const std::uintmax_t size = entry.file_size(ec);
    std::ifstream in(entry.path(), std::ios::binary);
    if (ec || !in || !OpenEntry(zip, name, EntryInfo(entry, false), false, size >= 0xFFFFFFFFu))
        return false;
    std::vector<char> buffer(kChunkSize);
    bool written = true;
    // The last read is usually short and sets the fail state, yet gcount still tells how much
    // arrived. A file of 70000 bytes gives 65536, then 4464, then the loop ends; an empty file
    // writes no data but still gets its entry.
    while (written && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize count = in.gcount();
        if (count > 0)
            written = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(count)) == ZIP_OK;
    }
    // The entry is closed even after a failed write, since it was opened. Reaching the end of the
    // file also sets failbit, so only bad() tells a real read error.
    const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
    return written && !in.bad() && closed;
}

// Every folder and file below source, named relative to it, in name order.
bool AddFolderContents(zipFile zip, const fs::path& source)
{
    std::error_code ec;
    std::vector<std::pair<std::string, fs::directory_entry>> entries;
    // On an error, increment turns the iterator into the end iterator, which looks like a normal
    // finish; ec therefore has to be tested after the loop.
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        entries.emplace_back(ToEntryName(it->path().lexically_relative(source)), *it);
    if (ec)
        return false;
    // Directory order is unspecified, so sorting makes the entry order repeatable. A name sorts
    // before its own extensions, so "sub" comes before "sub/a.txt" and a folder's entry before its
    // contents.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, entry] : entries) {
        if (entry.is_directory(ec)) {
            if (!OpenEntry(zip, name + "/", EntryInfo(entry, true), true, false) ||
                zipCloseFileInZip(zip) != ZIP_OK)
                return false;
        } else if (entry.is_regular_file(ec)) {
            if (!AddFile(zip, entry, name))
                return false;
        }
    }
    return true;
}

// An entry name that stays below the destination on every platform: not absolute (a leading
// separator or a drive letter) and without a ".." segment, with either separator.
bool StaysInside(const std::string& name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return false;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    // Whole segments are compared: "a/../b" is refused at its second segment, while "a..b/c"
    // passes. A trailing separator leaves an empty last segment, which also passes.
    size_t start = 0;
    while (true) {
        const size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// The classic reader looks for the end record only after offset 0, so it refuses an archive that
// holds nothing but that record: no entries, perhaps a comment.
bool IsArchiveWithoutEntries(const fs::path& archive_path)
{
    // The end record has 22 fixed bytes, with little-endian entry counts at offsets 8 and 10 and
    // the comment length at 20. With a 5-byte comment the file must be exactly 27 bytes long.
    unsigned char record[22];
    std::ifstream in(archive_path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(record), sizeof record))
        return false;
    const auto u16 = [&](int at) { return unsigned(record[at]) | unsigned(record[at + 1]) << 8; };
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(archive_path, ec);
    return !ec && std::memcmp(record, "PK\x05\x06", 4) == 0 && u16(8) == 0 && u16(10) == 0 &&
           size == sizeof record + u16(20);
}

// Moves to entry `index`, visiting them in order from 0.
bool GoToEntry(unzFile zip, ZPOS64_T index)
{
    // The index is only compared with 0; any other value moves one step on from the current entry,
    // so callers must not skip or repeat one.
    return (index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) == UNZ_OK;
}

bool ReadEntryNames(unzFile zip, std::vector<std::string>& names)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return false;
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info{};
        if (!GoToEntry(zip, i) ||
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // The first query gave only the name's length; this buffer adds a byte for the terminator
        // before the second query fetches the text.
        std::vector<char> name(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(zip, nullptr, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        names.emplace_back(name.data());
    }
    return true;
}

// Creates the parent folder itself, because an archive may hold "a/b.txt" without an entry for
// "a/". An existing target file is overwritten.
bool ExtractCurrentEntry(unzFile zip, const fs::path& target)
{
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(kChunkSize);
    int count = 0;
    // A positive count is data, 0 the end of the entry, a negative one an error. If the output
    // fails first, the stream state reports it, even when count is still 0.
    while (out && (count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        out.write(buffer.data(), count);
    // Closing flushes the last bytes, so a write that fails only now still shows in the test of
    // out below.
    out.close();
    // Closing checks the CRC of an entry read to its end.
    const bool closed = unzCloseCurrentFile(zip) == UNZ_OK;
    return count == 0 && out && closed;
}

bool ExtractAll(unzFile zip, const fs::path& destination, const std::vector<std::string>& names)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (!GoToEntry(zip, i))
            return false;
        // The / operator drops destination when its right side is absolute, so the names must have
        // passed StaysInside before this runs.
        const fs::path target = destination / FromUtf8(names[i]);
        if (!names[i].empty() && names[i].back() == '/') {
            std::error_code ec;
            fs::create_directories(target, ec);
            if (ec)
                return false;
        } else if (!ExtractCurrentEntry(zip, target)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ZipFolder(const fs::path& source, const fs::path& archive_path)
{
    zipFile zip = zipOpen64(ToUtf8(archive_path).c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // Both results are taken before they are combined, so that zipClose runs and releases the
    // handle even when adding failed.
    const bool added = AddFolderContents(zip, source);
    const bool closed = zipClose(zip, nullptr) == ZIP_OK;
    return added && closed;
}

fs::path UnzipArchive(const fs::path& archive_path, fs::path destination)
{
    // For "/a/b/model.vxa" this gives "/a/b/model".
    if (destination.empty())
        destination = archive_path.parent_path() / archive_path.stem();
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec)
        throw FilesystemError("create_directories(p): invalid argument", ec);

    unzFile zip = unzOpen64(ToUtf8(archive_path).c_str());
    if (!zip)
        return IsArchiveWithoutEntries(archive_path) ? destination : fs::path();
    std::vector<std::string> names;
    // The order matters: && stops at the first failure, so one refused name means that no entry is
    // extracted.
    const bool ok = ReadEntryNames(zip, names) && std::all_of(names.begin(), names.end(), StaysInside) &&
                    ExtractAll(zip, destination, names);
    unzClose(zip);
    return ok ? destination : fs::path();
}

/*
 * Packs folders with ZipFolder, unpacks archives with UnzipArchive and compares the outcome with
 * the files on disk. ReadArchive and WriteArchive go straight to minizip, so one direction can be
 * checked without the other and an archive can carry names that no real folder would yield. The
 * tests share no state, since each makes its own ScratchFolder. Failure shows in different ways:
 * ZipFolder returns false, while UnzipArchive returns an empty path for an archive it refuses and
 * throws when the destination can't be created.
 */
#include "export/FolderZip.h"

#include <gtest/gtest.h>
#include <zlib.h>
// zlib.h first: the minizip headers use its types.
#include <unzip.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sketchup/FilesystemError.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Parent folders are made first because ofstream won't create them. The temporary stream closes at
// the end of its statement, so the content is on disk when this returns.
void WriteFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file and folder below root: relative generic path -> content, "<dir>" for a folder.
std::map<std::string, std::string> ReadTree(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // Relative names with forward slashes make the trees of two different roots comparable:
        // root/_0_12/package.bin becomes "_0_12/package.bin" under either root.
        const std::string name = entry.path().lexically_relative(root).generic_string();
        tree[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path());
    }
    return tree;
}

struct ArchiveEntry {
    std::string name;
    std::string content;
    unsigned long method = 0;
    unsigned long flag = 0;
};

// Entries come back in the order of the archive's directory, which lets a test check the order
// too. The checks here are EXPECT because ASSERT needs a function returning void; an archive that
// won't open therefore gives a recorded failure and an empty list.
std::vector<ArchiveEntry> ReadArchive(const fs::path& archive)
{
    std::vector<ArchiveEntry> entries;
    unzFile zip = unzOpen64(archive.c_str());
    EXPECT_NE(zip, nullptr) << archive;
    if (!zip)
        return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // minizip adds the terminator only when the name is shorter than the buffer, so names must
        // stay below 512 bytes.
        char name[512] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        ArchiveEntry entry{name, "", info.compression_method, info.flag};
        EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
        char buffer[4096];
        int count;
        // Zero means the end of the entry and a negative count an error; both end the loop.
        while ((count = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            entry.content.append(buffer, count);
        // Closing compares the checksum once the entry has been read to its end, so damaged
        // content shows up here and not in the read loop.
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;
        entries.push_back(entry);
    }
    unzClose(zip);
    return entries;
}

// An archive whose entries are stored under exactly the names given.
void WriteArchive(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        6, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

TEST(FolderZip, EmptyFolderRoundTripsThroughAnArchiveWithoutEntries)
{
    test_support::ScratchFolder scratch;
    fs::create_directory(scratch.file("vxa"));
    ASSERT_TRUE(ZipFolder(scratch.file("vxa"), scratch.file("out.vxa")));
    // Nothing but the end record: signature, no entries, no comment.
    EXPECT_EQ(ReadFile(scratch.file("out.vxa")), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // An archive without entries is a success: the destination comes back and exists, unlike the
    // empty path that stands for a refused archive.
    EXPECT_EQ(UnzipArchive(scratch.file("out.vxa"), scratch.file("dest")), scratch.file("dest"));
    EXPECT_TRUE(fs::is_empty(scratch.file("dest")));
}

TEST(FolderZip, NestedFoldersRoundTripWithEmptySubfolders)
{
    test_support::ScratchFolder scratch;
    const fs::path source = scratch.file("vxa");
    WriteFile(source / "groupinfo.json", "{}\n");
    // The explicit length 3 keeps the leading NUL, which would otherwise end the literal. With
    // 100003 bytes the file also needs more than one 4096-byte read.
    WriteFile(source / "_0_12" / "package.bin", std::string("\0\x01\xff", 3) + std::string(100000, 'z'));
    WriteFile(source / "_0_12" / "deeper" / "caf\xc3\xa9.txt", "caf\xc3\xa9");
    fs::create_directories(source / "_0_13");
    ASSERT_TRUE(ZipFolder(source, scratch.file("out.vxa")));

    // Named relative to the source, in name order, a folder entry for each subfolder; files deflated
    // at the highest level (general purpose bits 1-2 = 01).
    const std::vector<ArchiveEntry> entries = ReadArchive(scratch.file("out.vxa"));
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : entries) {
        names.push_back(entry.name);
        if (entry.name.back() != '/') {
            EXPECT_EQ(entry.method, unsigned(Z_DEFLATED)) << entry.name;
            EXPECT_EQ(entry.flag & 6u, 2u) << entry.name;
        }
    }
    // '_' (0x5F) sorts before 'g' (0x67), so groupinfo.json comes last. A subfolder is finished
    // before its next sibling, hence deeper/ and its file before package.bin.
    EXPECT_EQ(names, (std::vector<std::string>{"_0_12/", "_0_12/deeper/", "_0_12/deeper/caf\xc3\xa9.txt",
                                               "_0_12/package.bin", "_0_13/", "groupinfo.json"}));

    const fs::path unpacked = UnzipArchive(scratch.file("out.vxa"), scratch.file("unpacked"));
    EXPECT_EQ(unpacked, scratch.file("unpacked"));
    // Folders count in the comparison as well, so losing the empty _0_13 would fail here.
    EXPECT_EQ(ReadTree(unpacked), ReadTree(source));
}

TEST(FolderZip, ReplacesAnExistingArchive)
{
    test_support::ScratchFolder scratch;
    WriteFile(scratch.file("vxa") / "a.txt", "new");
    // The old file is no archive and is longer than the new one, so it has to be replaced as a
    // whole.
    WriteFile(scratch.file("out.vxa"), std::string(5000, 'x'));
    ASSERT_TRUE(ZipFolder(scratch.file("vxa"), scratch.file("out.vxa")));
    const std::vector<ArchiveEntry> entries = ReadArchive(scratch.file("out.vxa"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].content, "new");
}

TEST(FolderZip, FailsWithoutTheArchiveFolderOrTheSource)
{
    test_support::ScratchFolder scratch;
    fs::create_directory(scratch.file("vxa"));
    EXPECT_FALSE(ZipFolder(scratch.file("vxa"), scratch.file("missing") / "out.vxa"));
    // The failed call must not create the missing folder on the way.
    EXPECT_FALSE(fs::exists(scratch.file("missing")));
    EXPECT_FALSE(ZipFolder(scratch.file("no-such-folder"), scratch.file("out.vxa")));
}

TEST(FolderZip, EmptyDestinationIsTheArchivesFolderAndStem)
{
    test_support::ScratchFolder scratch;
    fs::create_directories(scratch.file("a"));
    // "inner/" has no entry of its own, so unpacking has to create that folder for the file.
    WriteArchive(scratch.file("a") / "b.vxa", {{"inner/file.txt", "content"}});
    EXPECT_EQ(UnzipArchive(scratch.file("a") / "b.vxa", {}), scratch.file("a") / "b");
    EXPECT_EQ(ReadFile(scratch.file("a") / "b" / "inner" / "file.txt"), "content");
}

TEST(FolderZip, NonArchiveGivesAnEmptyPathAndAnEmptyFolder)
{
    test_support::ScratchFolder scratch;
    WriteFile(scratch.file("raw.vxa"), "this is not a zip archive");
    // Neither "out" nor "nested" exists yet. Both are created even though the archive is then
    // refused, so callers can find an empty folder next to an empty result.
    EXPECT_EQ(UnzipArchive(scratch.file("raw.vxa"), scratch.file("out") / "nested"), fs::path());
    ASSERT_TRUE(fs::is_directory(scratch.file("out") / "nested"));
    EXPECT_TRUE(fs::is_empty(scratch.file("out") / "nested"));
}

TEST(FolderZip, UncreatableDestinationThrowsTheFilesystemText)
{
    test_support::ScratchFolder scratch;
    // The archive itself is valid, which leaves the destination as the only cause of failure.
    WriteArchive(scratch.file("b.vxa"), {{"f", "x"}});
    WriteFile(scratch.file("taken"), "a file where the folder would go");
    try {
        UnzipArchive(scratch.file("b.vxa"), scratch.file("taken") / "sub");
        FAIL() << "no exception";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_STREQ(error.what(), "create_directories(p): invalid argument");
    }
}

TEST(FolderZip, EntryNamesLeavingTheDestinationWriteNothing)
{
    // Both separators and drive prefixes are refused on every platform. "sub/../../evil.txt"
    // enters one folder and climbs two, which ends beside the destination; the last name does the
    // same with mixed separators.
    const char* hostile[] = {
        "../evil.txt", "sub/../../evil.txt", "/tmp/evil.txt", "\\evil.txt",         "sub\\..\\..\\evil.txt",
        "..",          "C:\\evil.txt",       "c:evil.txt",    "ok/..\\../evil.txt",
    };
    for (const char* name : hostile) {
        // A new folder for each name, so a file left by one can't affect the checks of the next.
        test_support::ScratchFolder scratch;
        // A harmless entry first: the names are checked before anything is written.
        WriteArchive(scratch.file("b.vxa"), {{"first.txt", "1"}, {name, "evil"}});
        // The destination lies two levels down, so a single step up would land in dest and two
        // steps in the scratch folder; both places are checked below.
        EXPECT_EQ(UnzipArchive(scratch.file("b.vxa"), scratch.file("dest") / "inner"), fs::path()) << name;
        EXPECT_TRUE(fs::is_empty(scratch.file("dest") / "inner")) << name;
        EXPECT_FALSE(fs::exists(scratch.file("dest") / "evil.txt")) << name;
        EXPECT_FALSE(fs::exists(scratch.file("evil.txt"))) << name;
    }
}

TEST(FolderZip, DotsInsideNamesAreKept)
{
    test_support::ScratchFolder scratch;
    // Only a whole component ".." climbs. Dots within "a..b", "..c", "..." and "x.." are plain
    // characters, and a leading "./" drops out, so "./d" lands at dest/d.
    WriteArchive(scratch.file("b.vxa"), {{"a..b/..c", "1"}, {".../x..", "2"}, {"./d", "3"}});
    const fs::path dest = scratch.file("dest");
    ASSERT_EQ(UnzipArchive(scratch.file("b.vxa"), dest), dest);
    EXPECT_EQ(ReadFile(dest / "a..b" / "..c"), "1");
    EXPECT_EQ(ReadFile(dest / "..." / "x.."), "2");
    EXPECT_EQ(ReadFile(dest / "d"), "3");
}

} // namespace

/*
 * Checks that os::tempDirectory returns the folder in TMPDIR, falls back to /tmp when the variable
 * is unset or empty, and throws when it names something that is not a folder. The tests change the
 * variable for the whole process, so the fixture saves and restores it.
 */
#include "platform/os/TempDirectory.h"
#include "platform/os/FilesystemError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace {

// Sets TMPDIR (nullopt: unsets it) for the test and restores it afterwards.
class TempDirectory : public testing::Test {
protected:
    void SetUp() override
    {
        // An unset variable leaves m_saved without a value, which TearDown tells apart from a
        // variable set to empty text.
        if (const char* text = std::getenv("TMPDIR"))
            m_saved = text;
    }
    void TearDown() override
    {
        if (m_saved)
            setenv("TMPDIR", m_saved->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    static void setVariable(std::optional<std::string> text)
    {
        if (text)
            setenv("TMPDIR", text->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_saved;
};

TEST_F(TempDirectory, IsTmpdirElseTheSystemDefault)
{
    test_support::ScratchFolder scratch;
    setVariable(scratch.path().string());
    EXPECT_EQ(os::tempDirectory(), scratch.path());
    setVariable(std::nullopt);
    EXPECT_EQ(os::tempDirectory(), std::filesystem::path("/tmp"));
    setVariable("");
    EXPECT_EQ(os::tempDirectory(), std::filesystem::path("/tmp"));
}

TEST_F(TempDirectory, ThatIsNoFolderRaisesTheRuntimeText)
{
    test_support::ScratchFolder scratch;
    std::ofstream(scratch.file("file")) << "x";
    // One path does not exist and the other is a regular file; both must give the same error.
    for (const std::filesystem::path& folder : {scratch.file("missing"), scratch.file("file")}) {
        SCOPED_TRACE(folder.string());
        setVariable(folder.string());
        try {
            os::tempDirectory();
            // Reached only if nothing was thrown. An exception of another type passes the handler
            // below and fails the test too.
            ADD_FAILURE() << "no exception";
        } catch (const os::FilesystemError& e) {
            EXPECT_STREQ(e.what(), "temp_directory_path(): can't find temp directory");
        }
    }
}

} // namespace

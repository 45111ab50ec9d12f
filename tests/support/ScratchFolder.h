#pragma once
// A scratch folder for one test: a fresh folder under the system temp folder, removed with all it
// holds when the object goes away.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace test_support {

class ScratchFolder {
public:
    ScratchFolder()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        // create_directory is false for a name already taken; then the next name is tried.
        do {
            char name[32];
            std::snprintf(name, sizeof name, "meshferry-test-%08x%08x", random(), random());
            m_path = base / name;
        } while (!std::filesystem::create_directory(m_path));
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of `name` inside the folder; nothing is created.
    std::filesystem::path file(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace test_support

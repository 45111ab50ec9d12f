#include "facewalk/TimingLog.h"

#include "platform/os/PerformanceCounter.h"

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <system_error>

namespace facewalk {

Output standardOutput()
{
    return [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
}

void TimingLog::prepare(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        m_out("Directory already exists.\n");
    else if (!std::filesystem::create_directory(folder, error))
        m_out("Create Directory Failed.\n");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S.csv", &local);
    std::lock_guard lock(m_mutex);
    m_path = folder / name;
}

std::filesystem::path TimingLog::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

FILE* TimingLog::open() const { return std::fopen(path().c_str(), "ab"); }

void TimingLog::startTimer() { m_start = os::queryPerformanceCounter(); }

void TimingLog::logCommandTime(std::string_view name)
{
    const int64_t end = os::queryPerformanceCounter();
    const double seconds = double(end - m_start) / double(os::queryPerformanceFrequency());
    std::ostringstream text;
    text << seconds;
    const std::string label = std::string(name) + "Time:";
    m_out(label + text.str() + "\n");
    FILE* f = open();
    if (!f) {
        m_out("Failed to open the file!\n");
        return;
    }
    const std::string cells = label + ", " + text.str() + ", ";
    std::fwrite(cells.data(), 1, cells.size(), f);
    std::fclose(f);
}

bool TimingLog::endRow()
{
    FILE* f = open();
    if (!f) {
        m_out("Failed to open the file!\n");
        return false;
    }
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
    return true;
}

} // namespace facewalk

#pragma once
// The test port's timing log: one CSV row per burst of commands, each command adding its name
// + "Time:" and its seconds (cells followed by ", "), the row ended by CR LF when the run queue
// has run dry. The file is opened for each entry and closed again at once.
#include "facewalk/Output.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace facewalk {

class TimingLog {
public:
    explicit TimingLog(Output out) : m_out(std::move(out)) {}

    // Creates `folder` unless it is a folder already ("Directory already exists.\n"; a failure
    // prints "Create Directory Failed.\n") and names the file after the local time:
    // folder/YYYYmmdd-HHMMSS.csv.
    void prepare(const std::filesystem::path& folder);
    std::filesystem::path path() const;

    // Main thread only: the start stamp of the command that runs now.
    void startTimer();
    // Prints name + "Time:" + seconds since startTimer and appends the two cells.
    void logCommandTime(std::string_view name);
    // Ends the row; false (and "Failed to open the file!" printed) when the file can't be opened.
    bool endRow();

private:
    FILE* open() const;

    Output m_out;
    mutable std::mutex m_mutex;
    std::filesystem::path m_path;
    int64_t m_start = 0;
};

} // namespace facewalk

#pragma once
// The progress of the running scene package export, as the Ruby scripts read it.
#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>

// A copy of the export's progress: the running stage's text and its counters.
struct ExportProgress {
    std::string stage; // empty when no export runs
    uint64_t current = 0;
    uint64_t total = 0;
    // How the run ended: "" from "Started" until it ends, then "true", "false" or "error: " and
    // the text of the exception that ended it.
    std::string result;
};

// The process-wide progress of the export that runs (or ran last). Worker tasks add to `current`
// while the export's thread sets the stage and `total`; any thread may take a snapshot.
class SharedExportProgress {
public:
    std::atomic<uint64_t> current{0};
    std::atomic<uint64_t> total{0};
    // The asynchronous export started last; empty until the first one.
    std::future<bool> task;

    void setStage(std::string stage);
    std::string stage() const;
    void setResult(std::string result);
    std::string result() const;
    // Every field, the texts copied under the record's lock.
    ExportProgress snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::string m_stage;
    std::string m_result;
};

// The one progress record of the process, created with empty stage and zero counts on first use
// (thread-safe) and never destroyed.
SharedExportProgress& GetExportProgress();

#include "exchange/ExportProgress.h"

#include <utility>

void SharedExportProgress::setStage(std::string stage)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stage = std::move(stage);
}

std::string SharedExportProgress::stage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stage;
}

void SharedExportProgress::setResult(std::string result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = std::move(result);
}

std::string SharedExportProgress::result() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

ExportProgress SharedExportProgress::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ExportProgress{m_stage, current.load(), total.load(), m_result};
}

SharedExportProgress& GetExportProgress()
{
    // Never destroyed: export tasks may still report while the process exits.
    static SharedExportProgress* progress = new SharedExportProgress();
    return *progress;
}

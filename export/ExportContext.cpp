/*
 * Gives locked access to the parts table and hands out shared pointers, so a part lives on with
 * its holder after the table is cleared.
 */
#include "export/ExportContext.h"

#include "export/PartContext.h"

PartContextPtr ExportContext::FindPart(const std::string& path_key) const
{
    std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
    const PartContextPtr* found = m_parts.find(path_key);
    return found ? *found : PartContextPtr{};
}

std::vector<PartContextPtr> ExportContext::Parts() const
{
    // The lock covers only the copying; callers loop over the result without it and do not see
    // parts added later.
    std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
    std::vector<PartContextPtr> parts;
    parts.reserve(m_parts.size());
    for (const auto& entry : m_parts)
        parts.push_back(entry.second);
    return parts;
}

std::size_t ExportContext::PartCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
    return m_parts.size();
}

void ExportContext::ClearParts()
{
    std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
    m_parts.clear();
}

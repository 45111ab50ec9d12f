#include "export/ExportContext.h"

#include <string_view>

ExportPart::ExportPart(std::string part_path_key, std::string part_title)
    : title(std::move(part_title)), path_key(std::move(part_path_key)), file_name(MakePartFileName(path_key))
{}

std::string MakePartFileName(const std::string& path_key)
{
    std::string name = path_key;
    for (char& c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            c = '_';
    }
    return name;
}

ExportPartPtr ExportContext::FindPart(const std::string& path_key) const
{
    std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
    const ExportPartPtr* found = m_parts.find(path_key);
    return found ? *found : ExportPartPtr{};
}

std::vector<ExportPartPtr> ExportContext::Parts() const
{
    std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
    std::vector<ExportPartPtr> parts;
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

#pragma once
// A map from text keys to values that iterates in the order the keys were first entered.
// References to values stay valid while entries are added. Not synchronised.
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

template <class Value>
class InsertionOrderedMap {
public:
    using Entry = std::pair<const std::string, Value>;

    // The value under key, entered last with a default value when absent.
    Value& operator[](const std::string& key)
    {
        const auto found = m_index.find(key);
        if (found != m_index.end())
            return m_entries[found->second].second;
        m_index.emplace(key, m_entries.size());
        return m_entries.emplace_back(key, Value{}).second;
    }
    // The value under key, or nullptr.
    Value* find(const std::string& key)
    {
        const auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : &m_entries[found->second].second;
    }
    const Value* find(const std::string& key) const
    {
        const auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : &m_entries[found->second].second;
    }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::deque<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

#pragma once
// Names one entity across messages: its path and its host id.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace ms {

struct Identifier {
    std::string name; // the entity's path
    int32_t id = -1;  // the entity's host_id; -1 means none

    Identifier() = default;
    Identifier(const std::string& path, int32_t host_id) : name(path), id(host_id) {}

    // The name as a string block, then the id as int32.
    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    bool operator==(const Identifier&) const = default;
};

} // namespace ms

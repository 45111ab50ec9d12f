#pragma once
// Many placements of one node: two paths and a list of 4x4 matrices, carried as received.
#include "meshutil/RawVector.h"
#include "meshutil/VectorTypes.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace ms {

class InstanceInfo;
using InstanceInfoPtr = std::shared_ptr<InstanceInfo>;

class InstanceInfo {
public:
    // Contribution to the scene hash; not on the wire, and nothing in the system changes it.
    uint64_t hash_value = 0;
    std::string path;
    std::string parent_path;
    mu::RawVector<mu::float4x4> transforms;

    // Takes an instance info from its pool and reads it; the matrices borrow from a
    // mu::MemoryStream. If anything throws, the object goes back to its pool.
    static InstanceInfoPtr create(std::istream& is);
    void serialize(std::ostream& os) const;
    uint64_t hash() const;
    // Reset applied on release: empty paths, 0 matrices (storage kept); hash_value is kept.
    void clear();
};

} // namespace ms

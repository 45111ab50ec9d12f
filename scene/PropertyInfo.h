#pragma once
// A typed property record carried in a scene's list of property infos. Pooled; handed out in
// shared handles whose deleter resets it and returns it to the pool.
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "meshutil/RawVector.h"

namespace ms {

class PropertyInfo;
using PropertyInfoPtr = std::shared_ptr<PropertyInfo>;

class PropertyInfo {
public:
    // Type code of a byte payload set by setBytes.
    static constexpr int32_t kBytes = 4;

    std::string text1;
    std::string text2;
    std::string text3;
    std::string name;
    int32_t type = 0;
    int32_t sub_type = 0;
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    mu::RawVector<char> data;

    // A new property info from the pool (every field zero or empty).
    static PropertyInfoPtr create();

    // Takes a property info from the pool and reads type, sub_type, text2, text1, value1, value2,
    // data (borrowed from a mu::MemoryStream), text3, name. If a read throws, the object goes back
    // to the pool and the exception passes on.
    static PropertyInfoPtr deserialize(std::istream& is);
    // Writes the fields in the order deserialize reads them.
    void serialize(std::ostream& os) const;

    // Type 4 with a copy of `length` bytes; no other field changes.
    void setBytes(const char* bytes, size_t length);

    // Back to the construction state; the releaser runs it before the object is reused. String
    // storage is kept, owned payload storage is released.
    void clear();

private:
    void read(std::istream& is);
};

} // namespace ms

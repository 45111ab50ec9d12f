#pragma once
// Keyframes of one animated property, packed as keys of one of six kinds. Every key is a float32
// time followed directly by its value.
#include "meshutil/RawVector.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ms {

class AnimationCurve;
using AnimationCurvePtr = std::shared_ptr<AnimationCurve>;

class AnimationCurve {
public:
    // Key kinds (data_type). A value outside 0 to 6 behaves like kUnknown.
    enum DataType : int32_t {
        kUnknown = 0,
        kInt = 1,
        kFloat = 2,
        kFloat2 = 3,
        kFloat3 = 4,
        kFloat4 = 5,
        kQuaternion = 6,
    };
    // Conversion flags (bits of flags).
    enum Flags : uint32_t {
        kApplyScale = 1,
        kAffectHandedness = 2,
        kAffectScale = 4,
        kIgnoreNegate = 8,
    };

    std::string name;
    mu::RawVector<char> data;
    int32_t data_type = kUnknown;
    uint32_t flags = 0;
    // Spare buffers owned by the curve; never written.
    std::vector<mu::PlainRawVector<char>> buffers;

    virtual ~AnimationCurve();

    static AnimationCurvePtr create();
    // Reset for the pool: key storage (or view) is kept with size 0; spare buffers are freed.
    void clear();
    void serialize(std::ostream& os) const;
    // Keys borrow from a mu::MemoryStream; buffers are left as they are.
    void deserialize(std::istream& is);

    // Key size in bytes of data_type; 0 for an unknown kind.
    static size_t keySize(int32_t data_type);
    // Number of whole keys; 0 for an unknown kind.
    uint64_t size() const;
    // Key `index` for writing (a view is detached first); null for an unknown kind. The index is
    // not checked.
    void* at(uint64_t index);
    // Read-only key `index` (never detaches); null for an unknown kind.
    const void* at(uint64_t index) const;
    // Room for n keys without changing the size (a view is detached first).
    void reserve(uint64_t n);
    // Removes trailing keys that repeat the value before them. A curve that held a single value
    // is emptied, or with keep_ends keeps its first key and its former last key.
    void reduce(bool keep_ends);
};

} // namespace ms

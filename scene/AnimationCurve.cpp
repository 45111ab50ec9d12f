/*
 * Handles keys as raw bytes whose stride comes from a table indexed by data_type. Counting,
 * addressing, reserving and trimming look up that stride first and do nothing, or give 0 or null,
 * when it is 0. data_type therefore has to be set before keys are reserved or addressed.
 */
#include "scene/AnimationCurve.h"

#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <cmath>
#include <cstring>

namespace ms {

namespace {

// The negated test makes a NaN difference count as equal; that also covers two infinities of the
// same sign.
bool sameFloat(float a, float b) { return !(std::fabs(a - b) >= 1e-4f); }

// Value equality of two keys of one kind, times left out.
using ValueEquals = bool (*)(const char* a, const char* b);

bool intEquals(const char* a, const char* b)
{
    int32_t x, y;
    std::memcpy(&x, a + 4, 4);
    std::memcpy(&y, b + 4, 4);
    return x == y;
}

template <int N>
bool floatEquals(const char* a, const char* b)
{
    for (int i = 0; i < N; ++i) {
        float x, y;
        std::memcpy(&x, a + 4 + 4 * i, 4);
        std::memcpy(&y, b + 4 + 4 * i, 4);
        if (!sameFloat(x, y))
            return false;
    }
    return true;
}

// key_size includes the 4-byte time: a kFloat3 key takes 4 + 12 = 16 bytes.
struct KindRow {
    size_t key_size;
    ValueEquals equals;
};

// One row per data_type 0 to 6.
constexpr KindRow kKinds[7] = {
    {0, nullptr},         {8, intEquals},       {8, floatEquals<1>},  {12, floatEquals<2>},
    {16, floatEquals<3>}, {20, floatEquals<4>}, {20, floatEquals<4>},
};

const KindRow& rowOf(int32_t data_type)
{
    return data_type >= 0 && data_type <= 6 ? kKinds[data_type] : kKinds[0];
}

} // namespace

AnimationCurve::~AnimationCurve() = default;

AnimationCurvePtr AnimationCurve::create() { return makePooled<AnimationCurve>(); }

void AnimationCurve::clear()
{
    name.clear();
    data.clear();
    data_type = kUnknown;
    flags = 0;
    buffers.clear();
}

void AnimationCurve::serialize(std::ostream& os) const
{
    writeString(os, name);
    writeBytes(os, data);
    writeValue(os, data_type);
    writeValue(os, flags);
}

void AnimationCurve::deserialize(std::istream& is)
{
    readString(is, name);
    readBytes(is, data);
    readValue(is, data_type);
    readValue(is, flags);
}

size_t AnimationCurve::keySize(int32_t type) { return rowOf(type).key_size; }

uint64_t AnimationCurve::size() const
{
    const size_t s = keySize(data_type);
    // Rounds down: 30 bytes of 12-byte keys count as 2.
    return s ? data.size() / s : 0;
}

void* AnimationCurve::at(uint64_t index)
{
    const size_t s = keySize(data_type);
    if (!s)
        return nullptr;
    return data.data() + index * s;
}

const void* AnimationCurve::at(uint64_t index) const
{
    const size_t s = keySize(data_type);
    if (!s)
        return nullptr;
    return data.cdata() + index * s;
}

void AnimationCurve::reserve(uint64_t n)
{
    const size_t s = keySize(data_type);
    if (!s)
        return;
    data.reserve(size_t(n * s));
}

void AnimationCurve::reduce(bool keep_ends)
{
    const KindRow& row = rowOf(data_type);
    const size_t s = row.key_size;
    if (!s)
        return;
    uint64_t n = data.size() / s;
    // A lone key stays even without keep_ends; only a curve that starts with two or more keys can
    // be emptied.
    if (n < 2)
        return;
    data.detach();
    // Must hold the largest key_size in kKinds, which is 20 bytes.
    char last[20];
    std::memcpy(last, data.cdata() + (n - 1) * s, s);
    size_t bytes = data.size();
    // Compares neighbours from the end, so values 1, 2, 2, 2 become 1, 2.
    while (n >= 2 && row.equals(data.cdata() + (n - 1) * s, data.cdata() + (n - 2) * s)) {
        bytes -= s;
        n = bytes / s;
    }
    if (n == 1) {
        if (!keep_ends) {
            data.clear();
            return;
        }
        // Three 8-byte keys of one value at times 0, 1 and 2 have shrunk from 24 to 8 bytes;
        // growing to 16 and copying the saved key back leaves times 0 and 2.
        data.resize(bytes);
        data.resize(bytes + s);
        std::memcpy(data.data() + bytes, last, s);
        return;
    }
    data.resize(bytes);
}

} // namespace ms

#pragma once
// A named, typed value with a byte payload: the user properties of transforms and the parameters
// of materials. Copies view the source's payload instead of copying it.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "meshutil/RawVector.h"

namespace ms {

class Variant {
public:
    // Type codes. Only Int, Float and String are produced here; other codes are carried as read.
    enum Type : int32_t {
        Unknown = 0,
        Int = 1,        // 32-bit signed integers
        Float = 2,      // 32-bit floats
        Elements16 = 3, // 16-byte elements
        Elements64 = 4, // 64-byte elements
        Elements24 = 5, // 24-byte elements
        String = 6,     // the bytes of a text, as many as the setter was given
    };

    std::string name;
    int32_t type = Unknown;
    mu::RawVector<char> data;

    Variant() = default;
    ~Variant() = default;
    // Copies name and type; the payload becomes a view of the source's, so the copy is valid only
    // while the source's payload stays in place (detach `data` to keep it longer).
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    // Moves the name and exchanges the payloads.
    Variant(Variant&& other) noexcept;
    Variant& operator=(Variant&& other) noexcept;

    // Equal names, types and payload sizes, and the same payload memory or the same bytes.
    bool operator==(const Variant& other) const;
    // Orders by name alone, byte by byte as unsigned characters; a prefix comes first.
    bool operator<(const Variant& other) const { return name < other.name; }

    // Type 6 with a copy of the `length` bytes at `text` (callers include a terminating zero when
    // the reader expects zero-terminated text). The old payload is dropped, never copied.
    void setString(const char* text, size_t length);
    // Type 1 with the 4 bytes of `value`.
    void setType1(int32_t value);
    // Type 2 with the 4 bytes of `value`.
    void setType2(float value);
    // Type 2 with the 4 bytes of an integer: the form in which flag properties such as
    // "always_face_camera" have always been sent, so receivers rely on the float code.
    void setType2Int(int32_t value);

    // First byte of the payload, read-only (never detaches).
    const char* getData() const { return data.cdata(); }
    // Element count by type code: payload bytes / 4, 4, 16, 64, 24 for codes 1 to 5, the byte
    // count for code 6, 0 for code 0 and 1 for any other code.
    int64_t getArrayLength() const;

    // Name (string block), type (int32), payload (byte payload).
    void serialize(std::ostream& os) const;
    // Reads the same; from a mu::MemoryStream the payload views the stream's buffer.
    void deserialize(std::istream& is);

private:
    void setPayload(const void* bytes, size_t length);
};

} // namespace ms

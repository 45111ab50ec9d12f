/*
 * Holds a typed value and avoids duplicating its payload where it can. The setters go through
 * setPayload and store their own copy of the bytes, copying makes a view, moving swaps payloads,
 * and deserialize may view the stream's buffer. A view has to be detached before the memory behind
 * it goes away.
 */
#include "scene/Variant.h"

#include <cstring>
#include <utility>

#include "scene/Serialization.h"

namespace ms {

Variant::Variant(const Variant& other) : name(other.name), type(other.type), data(other.data) {}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other) {
        name = other.name;
        type = other.type;
        data = other.data;
    }
    return *this;
}

Variant::Variant(Variant&& other) noexcept : name(std::move(other.name)), type(other.type)
{
    std::swap(data, other.data);
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other) {
        name = std::move(other.name);
        type = other.type;
        // The old payload of this object lives on in `other` until that is changed or destroyed.
        std::swap(data, other.data);
    }
    return *this;
}

bool Variant::operator==(const Variant& other) const
{
    if (name != other.name || type != other.type || data.size() != other.data.size())
        return false;
    // A copy that still views its source is settled by the pointer test alone. The size test keeps
    // memcmp away from empty payloads, whose pointers may be null.
    return data.cdata() == other.data.cdata() || data.size() == 0 ||
           std::memcmp(data.cdata(), other.data.cdata(), data.size()) == 0;
}

void Variant::setPayload(const void* bytes, size_t length)
{
    // `bytes` must not point into this payload, whose contents are given up before the copy.
    data.resizeDiscard(length);
    if (length)
        std::memcpy(data.data(), bytes, length);
}

void Variant::setString(const char* text, size_t length)
{
    type = String;
    setPayload(text, length);
}

void Variant::setType1(int32_t value)
{
    type = Int;
    setPayload(&value, sizeof(value));
}

void Variant::setType2(float value)
{
    type = Float;
    setPayload(&value, sizeof(value));
}

void Variant::setType2Int(int32_t value)
{
    type = Float;
    setPayload(&value, sizeof(value));
}

int64_t Variant::getArrayLength() const
{
    int64_t bytes = int64_t(data.size());
    // The divisions drop a partial element: 10 bytes of type Int count as 2.
    switch (type) {
    case Unknown: return 0;
    case Int: return bytes / 4;
    case Float: return bytes / 4;
    case Elements16: return bytes / 16;
    case Elements64: return bytes / 64;
    case Elements24: return bytes / 24;
    case String: return bytes;
    default: return 1;
    }
}

void Variant::serialize(std::ostream& os) const
{
    writeString(os, name);
    writeValue(os, type);
    writeBytes(os, data);
}

void Variant::deserialize(std::istream& is)
{
    readString(is, name);
    readValue(is, type);
    readBytes(is, data);
}

} // namespace ms

/*
 * Moves a property record between its pool, a stream and memory. deserialize takes a record from
 * create and lets read fill it in the field order that serialize writes, so a field added or moved
 * in one must be changed in the other.
 */
#include "scene/PropertyInfo.h"

#include <cstring>

#include "scene/Pool.h"
#include "scene/Serialization.h"

namespace ms {

PropertyInfoPtr PropertyInfo::create() { return makePooled<PropertyInfo>(); }

PropertyInfoPtr PropertyInfo::deserialize(std::istream& is)
{
    PropertyInfoPtr ret = create();
    ret->read(is);
    return ret;
}

void PropertyInfo::read(std::istream& is)
{
    readValue(is, type);
    readValue(is, sub_type);
    readString(is, text2);
    readString(is, text1);
    readValue(is, value1);
    readValue(is, value2);
    readBytes(is, data);
    readString(is, text3);
    readString(is, name);
}

void PropertyInfo::serialize(std::ostream& os) const
{
    writeValue(os, type);
    writeValue(os, sub_type);
    writeString(os, text2);
    writeString(os, text1);
    writeValue(os, value1);
    writeValue(os, value2);
    writeBytes(os, data);
    writeString(os, text3);
    writeString(os, name);
}

void PropertyInfo::setBytes(const char* bytes, size_t length)
{
    type = kBytes;
    data.resizeDiscard(length);
    // An empty payload may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (length)
        std::memcpy(data.data(), bytes, length);
}

void PropertyInfo::clear()
{
    text1.clear();
    text2.clear();
    text3.clear();
    name.clear();
    type = 0;
    sub_type = 0;
    value1 = 0;
    value2 = 0;
    data.clear();
    // The class has no retainedBytes, so a large payload kept here would not count against the
    // pool's 64 MiB limit.
    data.shrinkToFit();
}

} // namespace ms

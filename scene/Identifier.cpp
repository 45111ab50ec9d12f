/*
 * Writes and reads an identifier as name, then id; both methods must keep that order.
 */
#include "scene/Identifier.h"

#include "scene/Serialization.h"

namespace ms {

void Identifier::serialize(std::ostream& os) const
{
    writeString(os, name);
    writeValue(os, id);
}

void Identifier::deserialize(std::istream& is)
{
    readString(is, name);
    readValue(is, id);
}

} // namespace ms

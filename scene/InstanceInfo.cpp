/*
 * Moves an instance record between a stream and a pooled object: path, parent path, then matrices,
 * in one order both ways.
 */
#include "scene/InstanceInfo.h"

#include "scene/Pool.h"
#include "scene/Serialization.h"

namespace ms {

InstanceInfoPtr InstanceInfo::create(std::istream& is)
{
    auto r = makePooled<InstanceInfo>();
    readString(is, r->path);
    readString(is, r->parent_path);
    readRawVector(is, r->transforms);
    return r;
}

void InstanceInfo::serialize(std::ostream& os) const
{
    writeString(os, path);
    writeString(os, parent_path);
    writeRawVector(os, transforms);
}

// Returns the stored field; nothing is computed from the matrices here.
uint64_t InstanceInfo::hash() const { return hash_value; }

void InstanceInfo::clear()
{
    path.clear();
    parent_path.clear();
    transforms.clear();
}

} // namespace ms

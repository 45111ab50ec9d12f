// ms::Entity::create: a clean error or an object that can be written.
#include "FuzzSupport.h"
#include "scene/Entity.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzRecord(data, size, [](std::istream& is) { return ms::Entity::create(is); });
    return 0;
}

// ms::Entity::create: a clean error or an object that can be written.
#include "FuzzSupport.h"
#include "scene/Entity.h"

MF_FUZZ_TARGET
{
    std::istringstream is(fuzz::bytesOf(data, size));
    fuzz::cleanOrFinding([&] {
        auto object = ms::Entity::create(is);
        if (!object)
            fuzz::finding("empty object without an error");
        fuzz::written(*object);
    });
    return 0;
}

// ms::Asset::create: a clean error or an object that can be written.
#include "FuzzSupport.h"
#include "scene/Asset.h"

MF_FUZZ_TARGET
{
    std::istringstream is(fuzz::bytesOf(data, size));
    fuzz::cleanOrFinding([&] {
        auto object = ms::Asset::create(is);
        if (!object)
            fuzz::finding("empty object without an error");
        fuzz::written(*object);
    });
    return 0;
}

// ms::Constraint::create: a clean error or an object that can be written.
#include "FuzzSupport.h"
#include "scene/Constraint.h"

MF_FUZZ_TARGET
{
    std::istringstream is(fuzz::bytesOf(data, size));
    fuzz::cleanOrFinding([&] {
        auto object = ms::Constraint::create(is);
        if (!object)
            fuzz::finding("empty object without an error");
        fuzz::written(*object);
    });
    return 0;
}

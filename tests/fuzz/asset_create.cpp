// ms::Asset::create: a clean error or an object that can be written.
#include "FuzzSupport.h"
#include "scene/Asset.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzRecord(data, size, [](std::istream& is) { return ms::Asset::create(is); });
    return 0;
}

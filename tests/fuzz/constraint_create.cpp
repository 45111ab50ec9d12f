// ms::Constraint::create: a clean error or an object that can be written.
#include "FuzzSupport.h"
#include "scene/Constraint.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzRecord(data, size, [](std::istream& is) { return ms::Constraint::create(is); });
    return 0;
}

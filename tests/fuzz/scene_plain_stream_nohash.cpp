// Scene::create through a plain std::istream, without the hash check.
#include "FuzzSupport.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzScene(data, size, false, false);
    return 0;
}

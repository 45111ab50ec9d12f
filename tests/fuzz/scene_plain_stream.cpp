// Scene::create through a plain std::istream, with the hash check.
#include "FuzzSupport.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzScene(data, size, false, true);
    return 0;
}

// Scene::create through a mu::MemoryStream, without the hash check.
#include "FuzzSupport.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzScene(data, size, true, false);
    return 0;
}

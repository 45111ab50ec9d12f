// Scene::create through a mu::MemoryStream, with the hash check.
#include "FuzzSupport.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzScene(data, size, true, true);
    return 0;
}

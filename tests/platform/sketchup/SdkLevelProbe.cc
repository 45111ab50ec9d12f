// Compiled by the SDK level tests with MESHFERRY_SDK_LEVEL and PROBE set: it compiles exactly
// when the header at that level declares the function PROBE.
#include "platform/sketchup/SUApi.h"

void* probe() { return (void*)&PROBE; }

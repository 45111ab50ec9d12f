// The extension's only export, called by Ruby on `require "Facewalk"`.
#include "facewalk/Module.h"

extern "C" __attribute__((visibility("default"))) void Init_Facewalk() { facewalk::initialiseModule(); }

#pragma once
// The Ruby Array that SaveSelection (Selection.h) fills; nil outside an export. It is registered
// with Ruby's garbage collector when SaveSelection first sets it, so the array lives as long as
// it is saved here.
#include <ruby.h>

extern VALUE SavedSelection;

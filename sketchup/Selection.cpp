/*
 * Keeps the user's selection across an export in two forms: entity ids for lookups from C++, and a
 * Ruby Array for putting the selection back.
 */
#include "sketchup/Selection.h"

#include "sketchup/RubyCall.h"
#include "sketchup/SavedSelection.h"

std::unordered_set<int32_t> SelectedEntityIds;
VALUE SavedSelection = Qnil;

namespace {

VALUE activeSelection() { return CallRuby(SketchupActiveModel(), "selection"); }

} // namespace

void SaveSelection()
{
    SelectedEntityIds.clear();
    VALUE selection = activeSelection();
    static bool registered = false;
    if (!registered) {
        RunRubyProtected([] { rb_gc_register_address(&SavedSelection); });
        // Set only after registration succeeded, so a throw leaves it to be tried again next time.
        registered = true;
    }
    const int32_t count = RubyInt32(CallRuby(selection, "count"));
    for (int32_t i = 0; i < count; ++i)
        SelectedEntityIds.insert(RubyInt32(CallRuby(CallRuby(selection, "at", {INT2FIX(i)}), "entityID")));
    // to_a takes a snapshot that later selection changes do not alter.
    SavedSelection = CallRuby(selection, "to_a");
}

// Adds to the current selection without clearing it first.
void RestoreSelection() { CallRuby(activeSelection(), "add", {SavedSelection}); }

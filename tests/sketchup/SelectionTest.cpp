/*
 * Checks how SaveSelection and RestoreSelection carry a selection across a change, through two
 * globals: the id set SelectedEntityIds and the Ruby value SavedSelection. Each test saves the
 * model's selection, changes it, restores it and compares. Neither call takes a model, so the
 * fixture makes its scratch model the active one first and puts the previous one back afterwards.
 */
#include "tests/sketchup/HostTestSupport.h"

#include "platform/sketchup/Model.h"
#include "sketchup/RubyCall.h"
#include "sketchup/SavedSelection.h"
#include "sketchup/Selection.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace {

int32_t idOf(SUEntityRef e)
{
    int32_t id = 0;
    SUEntityGetID(e, &id);
    return id;
}

class SelectionAroundExport : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        SUEntitiesRef root = model->rootEntities();
        a = SUGroupToEntity(model->addGroup(root, {.name = "A"}));
        b = SUGroupToEntity(model->addGroup(root, {.name = "B"}));
        c = SUGroupToEntity(model->addGroup(root, {.name = "C"}));
        previous = su::Model::active();
        su::Model::setActive(*model);
    }
    void TearDown() override
    {
        HostTest::TearDown();
        // Both globals outlive a test, so they are emptied here; otherwise the next test would
        // start with this one's ids and array.
        SelectedEntityIds.clear();
        SavedSelection = Qnil;
        su::Model::setActive(previous);
    }

    su::ScopedModel model;
    su::Model previous;
    SUEntityRef a{}, b{}, c{};
};

TEST_F(SelectionAroundExport, SavedSelectionSurvivesAGarbageCollectionAndIsRestored)
{
    model->setSelection({c, a});
    // A stale id: the comparison after the save shows that SaveSelection replaces the set instead
    // of adding to it.
    SelectedEntityIds = {12345};
    SaveSelection();
    EXPECT_EQ(SelectedEntityIds, (std::unordered_set<int32_t>{idOf(c), idOf(a)}));
    const std::string saved_id = std::to_string(RubyInt32(CallRuby(SavedSelection, "object_id")));

    // Only SavedSelection holds the array now; the collection must keep it.
    ruby("Sketchup.active_model.selection.clear");
    // The new arrays can take slots freed by the first collection, so a lost array would hardly
    // still be found under its object id.
    RunRubyProtected([] {
        rb_gc_start();
        for (int i = 0; i < 20000; ++i)
            rb_ary_new();
        rb_gc_start();
    });
    EXPECT_EQ(ruby("ObjectSpace._id2ref(" + saved_id + ").map(&:entityID)"),
              "[" + std::to_string(idOf(c)) + ", " + std::to_string(idOf(a)) + "]");

    // The restore adds to what is selected by then: b stays first, and c and a follow in their
    // saved order.
    model->setSelection({b});
    RestoreSelection();
    const std::vector<SUEntityRef> selected = model->selection();
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_TRUE(SUAreEqual(selected[0], b));
    EXPECT_TRUE(SUAreEqual(selected[1], c));
    EXPECT_TRUE(SUAreEqual(selected[2], a));
    EXPECT_EQ(SelectedEntityIds, (std::unordered_set<int32_t>{idOf(c), idOf(a)}));
}

TEST_F(SelectionAroundExport, EmptySelectionSavesNoIdsAndAnEmptyArray)
{
    SelectedEntityIds = {idOf(b)};
    SaveSelection();
    EXPECT_TRUE(SelectedEntityIds.empty());
    EXPECT_EQ(RubyInt32(CallRuby(SavedSelection, "size")), 0);
    model->setSelection({b});
    RestoreSelection();
    EXPECT_EQ(model->selection().size(), 1u);
}

} // namespace

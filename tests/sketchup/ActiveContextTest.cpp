/*
 * Checks which entity collection ReadActiveContext reports as the one being edited. With nothing
 * open it is the model's root; with a nested path open it is the contents of the innermost
 * instance's definition. The fixture builds such a path, and the tests compare the flag, leaf and
 * entities for a live model and for one read from a file.
 */
#include "sketchup/ActiveContext.h"
#include "tests/sketchup/ReaderTestSupport.h"

namespace {

using reader_test::entityOf;

class ActiveContextTest : public reader_test::ReaderTest {
protected:
    // A component holding a group, both opened for editing.
    void openNested()
    {
        outer_definition = model->addDefinition({.name = "Outer"});
        inner_definition = model->addDefinition({.name = "Inner"});
        outer = model->addInstance(root(), outer_definition);
        // Inner must sit in Outer's definition, not in the root, for the path from outer to inner
        // to exist.
        inner = model->addInstance(model->entitiesOf(outer_definition), inner_definition);
        model->setActivePath({outer, inner});
    }

    SUComponentDefinitionRef outer_definition{};
    SUComponentDefinitionRef inner_definition{};
    SUComponentInstanceRef outer{};
    SUComponentInstanceRef inner{};
};

TEST_F(ActiveContextTest, WithoutAnOpenContextTheRootIsActive)
{
    for (bool from_file : {false, true}) {
        const ActiveContext active = ReadActiveContext(model.ref(), from_file);
        EXPECT_TRUE(active.path_empty);
        EXPECT_FALSE(SUIsValid(active.leaf));
        EXPECT_EQ(active.entities.ptr, root().ptr);
    }
}

TEST_F(ActiveContextTest, AnOpenContextGivesItsLeafAndItsDefinitionsEntities)
{
    openNested();
    const ActiveContext active = ReadActiveContext(model.ref(), false);
    EXPECT_FALSE(active.path_empty);
    // The leaf is the instance, while the entities belong to its definition, which holds the
    // geometry.
    EXPECT_EQ(active.leaf.ptr, entityOf(inner).ptr);
    EXPECT_EQ(active.entities.ptr, model->entitiesOf(inner_definition).ptr);
}

// Ruby describes the active model; a model read from a file is another one.
TEST_F(ActiveContextTest, AModelFromAFileKeepsItsOwnContext)
{
    openNested();
    const ActiveContext active = ReadActiveContext(model.ref(), true);
    // Without active-path calls, a file's model falls back to its root even though a path is open.
    if (SU_HAS_ACTIVE_PATH) {
        EXPECT_FALSE(active.path_empty);
        EXPECT_EQ(active.entities.ptr, model->entitiesOf(inner_definition).ptr);
    } else {
        EXPECT_TRUE(active.path_empty);
        EXPECT_FALSE(SUIsValid(active.leaf));
        EXPECT_EQ(active.entities.ptr, root().ptr);
    }
}

} // namespace

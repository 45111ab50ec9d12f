/*
 * Builds large models and checks which instance paths get merged, and which ancestor path each one
 * maps to, through the export's builder and the sync's builder. The tests place instances of a few
 * definitions, call BuildGlobalMergeMapping or BuildSyncMergeMapping on the model, and look paths
 * up by the text that rootPath makes. Messages from the builders are only queued, so reports()
 * drains them after the builders have run, and their order there is the order of the builder
 * calls. The last test leaves the builders out and checks the parent links that MapPathsToParents
 * writes.
 */
#include "tests/sketchup/ReaderTestSupport.h"

#include "sketchup/MergeMapping.h"

#include <string>
#include <vector>

namespace {

using namespace reader_test;

class MergeMappingTest : public ReaderTest {
protected:
    // A definition with `faces` small faces (none: only what is placed into it later).
    SUComponentDefinitionRef definition(const std::string& name, int faces)
    {
        SUComponentDefinitionRef d = model->addDefinition({.name = name});
        // Face f is a triangle from x = f to f + 0.5, so neighbours stay half a unit apart and
        // share no edge or corner.
        for (int f = 0; f < faces; ++f)
            model->addFace(model->entitiesOf(d),
                           {.outer = {{double(f), 0, 0}, {double(f) + 0.5, 0, 0}, {double(f), 0.5, 0}}});
        return d;
    }

    // Copy k stands at x = k, and the result keeps the placing order, so placed[k] is that copy.
    std::vector<SUComponentInstanceRef> place(SUEntitiesRef where, SUComponentDefinitionRef d, int count)
    {
        std::vector<SUComponentInstanceRef> placed;
        for (int k = 0; k < count; ++k)
            placed.push_back(model->addInstance(where, d, {.transform = su::translation(k, 0, 0)}));
        return placed;
    }

    // Holds only for an instance placed directly in the root. For a deeper one, append "/" and its
    // id to the path of its parent.
    static std::string rootPath(SUComponentInstanceRef instance)
    {
        return "/0/" + std::to_string(idOf(instance));
    }

    // The console lines the builders reported, after a drain.
    std::string reports()
    {
        // Without the drain the messages would still wait in the queue and the recorded calls
        // would read "[]".
        drainAll();
        return calls();
    }

    // One recorded call in the form Ruby prints it. The text goes in unescaped, so it must hold no
    // quotes or backslashes.
    static std::string puts(const std::string& text)
    {
        return "[\"OrvaMessage.orva_puts\", \"" + text + "\", 0]";
    }
};

TEST_F(MergeMappingTest, NoMappingUpTo5000UsedInstances)
{
    // Exactly 5000 is still within the limit: no mapping, and no message either.
    place(root(), definition("A", 1), 5000);
    EXPECT_TRUE(BuildGlobalMergeMapping(model.ref()).empty());
    EXPECT_TRUE(BuildSyncMergeMapping(model.ref()).empty());
    EXPECT_EQ(reports(), "[]");
}

TEST_F(MergeMappingTest, From5001UsedInstancesEveryPathMapsToItsParent)
{
    SUComponentDefinitionRef a = definition("A", 1);
    const std::vector<SUComponentInstanceRef> placed = place(root(), a, 5001);
    // The hidden copy still counts as used, so both messages say 5001, but it gets no path of its
    // own.
    model->setHidden(entityOf(placed[7]), true);

    // The braced list is evaluated from left to right, which fixes the order of the two messages
    // expected below.
    for (const MergeMapping& mapping :
         {BuildGlobalMergeMapping(model.ref()), BuildSyncMergeMapping(model.ref())}) {
        EXPECT_EQ(mapping.size(), 5001u); // 5000 visible paths and their target "/0"
        EXPECT_EQ(mapping.at("/0"), "/0");
        EXPECT_EQ(mapping.at(rootPath(placed[0])), "/0");
        EXPECT_EQ(mapping.at(rootPath(placed[5000])), "/0");
        EXPECT_EQ(mapping.count(rootPath(placed[7])), 0u);
    }
    EXPECT_EQ(reports(),
              "[" + puts("Model with 5001 used instance will be merged.(Limit is 5000)") + ", " +
                  puts("Model with 5001 paths will be merged except those with to many faces.(Limit "
                       "paths num is 5000)") +
                  "]");
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(MergeMappingTest, ExportStopsAfterTheDefinitionThatTakesTheCountBelow5000)
{
    // The definition with the most copies goes first, whatever the placing order. Taking Big
    // leaves 5510 - 3000 = 2510, which is within 5000, so Large and Small stay as they are.
    const std::vector<SUComponentInstanceRef> small = place(root(), definition("Small", 1), 10);
    const std::vector<SUComponentInstanceRef> big = place(root(), definition("Big", 1), 3000);
    const std::vector<SUComponentInstanceRef> large = place(root(), definition("Large", 50), 2500);
    const MergeMapping mapping = BuildGlobalMergeMapping(model.ref());
    EXPECT_EQ(mapping.size(), 3001u);
    // A definition is merged whole: 510 copies fewer would have been enough, yet the last of the
    // 3000 is mapped too.
    EXPECT_EQ(mapping.at(rootPath(big[2999])), "/0");
    EXPECT_EQ(mapping.count(rootPath(large[0])), 0u);
    EXPECT_EQ(mapping.count(rootPath(small[0])), 0u);
    EXPECT_EQ(reports(), "[" + puts("Model with 5510 used instance will be merged.(Limit is 5000)") + "]");
}

TEST_F(MergeMappingTest, SyncStopsAtThePathLimit)
{
    // Many goes first and leaves 5011 - 5001 = 10 paths. That ends the walk, and Few is the one
    // definition the second message counts.
    const std::vector<SUComponentInstanceRef> many = place(root(), definition("Many", 1), 5001);
    const std::vector<SUComponentInstanceRef> few = place(root(), definition("Few", 1), 10);
    const MergeMapping mapping = BuildSyncMergeMapping(model.ref());
    EXPECT_EQ(mapping.count(rootPath(many[0])), 1u);
    EXPECT_EQ(mapping.count(rootPath(few[0])), 0u);
    EXPECT_EQ(reports(),
              "[" +
                  puts("Model with 5011 paths will be merged except those with to many faces.(Limit "
                       "paths num is 5000)") +
                  ", " + puts("Reach paths limit(5000). 1 definitions won't be merged") + "]");
}

TEST_F(MergeMappingTest, SyncStopsAtTheFaceLimit)
{
    // 5001 copies of 2001 faces in one parent gain 5000 x 2001 faces: past 10,000,000.
    place(root(), definition("Heavy", 2001), 5001);
    // 5000 x 2001 is 10,005,000, while 2000 faces each would give exactly 10,000,000. The
    // definition is refused as a whole, so not even a "/0" entry remains.
    EXPECT_TRUE(BuildSyncMergeMapping(model.ref()).empty());
    EXPECT_EQ(reports(),
              "[" +
                  puts("Model with 5001 paths will be merged except those with to many faces.(Limit "
                       "paths num is 5000)") +
                  ", " + puts("Reach faces limit(10000000). 1 definitions won't be merged") + "]");
    // The export's builder knows no face limit.
    EXPECT_EQ(BuildGlobalMergeMapping(model.ref()).size(), 5002u);
}

TEST_F(MergeMappingTest, SyncTakesMoreFacesFirstAmongEqualCounts)
{
    // Light is placed first, so placing order cannot explain the result. With 2600 copies each,
    // the face count decides; taking Heavy leaves 5200 - 2600 = 2600 paths and the walk ends.
    const std::vector<SUComponentInstanceRef> light = place(root(), definition("Light", 1), 2600);
    const std::vector<SUComponentInstanceRef> heavy = place(root(), definition("Heavy", 2), 2600);
    const MergeMapping mapping = BuildSyncMergeMapping(model.ref());
    EXPECT_EQ(mapping.count(rootPath(heavy[0])), 1u);
    EXPECT_EQ(mapping.count(rootPath(light[0])), 0u);
}

// A definition without faces (only nested instances) never stops the walk at the path limit, but
// its paths are mapped, and merged children map through it to the first unmerged ancestor.
TEST_F(MergeMappingTest, DefinitionWithoutFacesIsMappedWithoutCounting)
{
    SUComponentDefinitionRef leaf = definition("Leaf", 1);
    SUComponentDefinitionRef outer = definition("Outer", 0);
    SUComponentInstanceRef inner = model->addInstance(model->entitiesOf(outer), leaf);
    // Each copy gives two paths, its own and that of the inner leaf, 10002 in all. The message
    // still says 5001, because Outer has no faces.
    const std::vector<SUComponentInstanceRef> outers = place(root(), outer, 5001);
    const MergeMapping mapping = BuildSyncMergeMapping(model.ref());
    const std::string outer_path = rootPath(outers[42]);
    // The direct parent is merged itself, so the target is found one step further up, at the root.
    EXPECT_EQ(mapping.at(outer_path + "/" + std::to_string(idOf(inner))), "/0");
    EXPECT_EQ(mapping.at(outer_path), "/0");
    EXPECT_EQ(reports(),
              "[" +
                  puts("Model with 5001 paths will be merged except those with to many faces.(Limit "
                       "paths num is 5000)") +
                  "]");
}

TEST_F(MergeMappingTest, LightProxiesAreNeverCountedButTheirContentsAre)
{
    SUComponentDefinitionRef lamp = definition("Lamp", 1);
    model->addAttributeDictionary(entityOf(lamp), "OrvaRenderLight");
    // 6000 copies would be past the limit for an ordinary definition; the dictionary name makes
    // these lights, which are left out of the count.
    place(root(), lamp, 6000);
    EXPECT_TRUE(BuildGlobalMergeMapping(model.ref()).empty());
    EXPECT_TRUE(BuildSyncMergeMapping(model.ref()).empty());

    SUComponentDefinitionRef bulb = definition("Bulb", 1);
    // One instance added to the shared definition appears in all 6000 lamps, so it makes 6000 new
    // paths.
    SUComponentInstanceRef in_lamp = model->addInstance(model->entitiesOf(lamp), bulb);
    const MergeMapping mapping = BuildSyncMergeMapping(model.ref());
    // Only the bulbs are merged, into the lamps (which are not merged themselves).
    EXPECT_EQ(mapping.size(), 12000u);
    // A path longer than its target is a bulb and must lie directly below its lamp. The other
    // entries are the lamps, which map to themselves.
    for (const auto& [path, target] : mapping)
        if (path.size() > target.size())
            EXPECT_EQ(path, target + "/" + std::to_string(idOf(in_lamp)));
        else
            EXPECT_EQ(path, target);
    EXPECT_EQ(BuildGlobalMergeMapping(model.ref()).size(), 12000u);
}

TEST_F(MergeMappingTest, LinksAndTheirResolution)
{
    InstancePathInfo hidden{{}, {}, su::identity(), false};
    MergeLinkTable table;
    // A path that is not visible adds no link, so the table is still empty when the second call
    // fills it.
    MapPathsToParents(table, {hidden});
    EXPECT_TRUE(table.empty());
    SUComponentDefinitionRef d = definition("D", 1);
    SUComponentInstanceRef a = model->addInstance(root(), d);
    SUComponentInstanceRef b = model->addInstance(model->entitiesOf(d), definition("E", 1));
    // Only the path a/b is passed, yet its parent a gets an entry too, since the link needs
    // something to point to.
    MapPathsToParents(table, {{{entityOf(a), entityOf(b)}, {}, su::identity(), true}});
    ASSERT_EQ(table.size(), 2u);
    const std::string key = rootPath(a) + "/" + std::to_string(idOf(b));
    EXPECT_EQ(*table.at(key).next->path, rootPath(a));
    // A null next ends the chain: a was not passed as a path to merge, so b resolves to it.
    EXPECT_EQ(table.at(rootPath(a)).next, nullptr);
}

} // namespace

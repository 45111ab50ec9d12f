/*
 * Small models are built with the fixture's helpers, mapped into parts, and checked through the
 * path map and the part list that the mapping leaves in the context. Each mapping run goes through
 * mapParts, which installs a builder, rebuilds the map and registers parts by way of its callback,
 * so the expectations must come after it. The model and the context are shared within a test, and
 * a test that maps more than once has to clear the parts in between. The last test skips the model
 * and installs builders of its own, to check the rebuild step and its log line.
 */
#include "tests/export/PartTestSupport.h"

#include "platform/os/DebugOutput.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace part_test;

using PartMapping = PartTest;

// Reduces a chain to entity ids in chain order, outermost instance first, so that it compares
// directly with literal lists such as {G, B}.
std::vector<int32_t> idsOf(const MyInstancePath& chain)
{
    std::vector<int32_t> ids;
    for (SUEntityRef entity : chain.instances)
        ids.push_back(idOf(entity));
    return ids;
}

TEST_F(PartMapping, ModelWithoutInstancesHasOnlyTheRootPart)
{
    // The legs differ in length (2 along x, 4 along y), so bounds with swapped axes would fail
    // below.
    model->addFace(root(), {.outer = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}});
    mapParts(1);
    ASSERT_EQ(context.part_map.size(), 1u);
    EXPECT_TRUE(context.part_map.at("/0").instances.empty());
    ASSERT_EQ(context.PartCount(), 1u);
    const PartContextPtr part = context.Parts()[0];
    EXPECT_EQ(part->path_key, "/0");
    EXPECT_EQ(part->file_name, "_0");
    EXPECT_EQ(part->title, "Default Group");
    EXPECT_EQ(part->model_key, "0-0");
    ASSERT_TRUE(part->bounds.has_bounds);
    EXPECT_EQ(part->bounds.maximum.x, 2.0f);
    EXPECT_EQ(part->bounds.maximum.y, 4.0f);
    EXPECT_EQ(part->model.ptr, model.ref().ptr);
}

// Root faces, a top-level instance and a group holding an instance that holds another.
TEST_F(PartMapping, ChainsAreCutAtTheDepth)
{
    model->addFace(root(), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    SUComponentDefinitionRef middle = model->addDefinition({.name = "Middle"});
    // Instances are placed inside definitions, so the nesting is root, g, b, c. The leaf
    // definition is reached twice: directly through a, and through c at the end of that chain.
    SUComponentInstanceRef c = model->addInstance(model->entitiesOf(middle), leaf);
    SUGroupRef g = model->addGroup(root());
    SUComponentInstanceRef b =
        model->addInstance(model->entitiesOf(model->definitionOf(entityOf(g))), middle);
    SUComponentInstanceRef a = model->addInstance(root(), leaf);
    const int32_t A = idOf(a), G = idOf(g), B = idOf(b), C = idOf(c);

    // For one depth, `map` pairs each expected path key with the ids its cut chain keeps, and
    // `parts` lists the path keys that must be registered as parts.
    struct Case {
        int depth;
        std::vector<std::pair<std::string, std::vector<int32_t>>> map;
        std::vector<std::string> parts;
    };
    // Every path stays in the map at any depth; the depth limits just how long its chain is. The
    // path G/B/C maps to {} at depth 0, {G} at depth 1 and {G, B} at depth 2, so c's triangle
    // moves from the root part to g's part and then to b's.
    const Case cases[] = {
        {0,
         {{"/0", {}}, {pathOf({A}), {}}, {pathOf({G}), {}}, {pathOf({G, B}), {}}, {pathOf({G, B, C}), {}}},
         {"/0"}},
        {1,
         {{"/0", {}},
          {pathOf({A}), {A}},
          {pathOf({G}), {G}},
          {pathOf({G, B}), {G}},
          {pathOf({G, B, C}), {G}}},
         {"/0", pathOf({A}), pathOf({G})}},
        {2,
         {{"/0", {}},
          {pathOf({A}), {A}},
          {pathOf({G}), {G}},
          {pathOf({G, B}), {G, B}},
          {pathOf({G, B, C}), {G, B}}},
         {"/0", pathOf({A}), pathOf({G, B}), pathOf({G})}},
    };
    for (const Case& c_ : cases) {
        SCOPED_TRACE(c_.depth);
        // The context outlives the loop pass, so it is emptied first; the counts and keys compared
        // below must come from this depth alone.
        context.ClearParts();
        mapParts(c_.depth);
        // Equal sizes together with every expected key being found mean that the map holds no
        // other path.
        EXPECT_EQ(context.part_map.size(), c_.map.size());
        for (const auto& [key, chain] : c_.map) {
            ASSERT_TRUE(context.part_map.count(key)) << key;
            EXPECT_EQ(idsOf(context.part_map.at(key)), chain) << key;
        }
        std::vector<std::string> keys;
        for (const PartContextPtr& part : context.Parts())
            keys.push_back(part->path_key);
        // Both lists are sorted because the order of Parts() is not part of what is checked.
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> expected = c_.parts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected);
    }
    // The context still holds the last case, depth 2, the one depth at which G/B is a part of its
    // own.
    const PartContextPtr nested = context.FindPart(pathOf({G, B}));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->title, GetDisplayName(entityOf(b)));
    // The file name is the path key with underscores for slashes: "/0/G/B" gives "_0_G_B".
    EXPECT_EQ(nested->file_name, "_0_" + std::to_string(G) + "_" + std::to_string(B));
}

TEST_F(PartMapping, PivotAndCorrectionOfATurnedInstance)
{
    SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    SUComponentInstanceRef turned_instance =
        model->addInstance(root(), leaf, {.transform = turned(10, 0, 0)});
    // This definition holds an edge but no face, so its part exists and yet has nothing to take
    // bounds from.
    SUComponentDefinitionRef empty = model->addDefinition({.name = "Empty"});
    model->addEdge(model->entitiesOf(empty), {0, 0, 0}, {1, 0, 0});
    SUComponentInstanceRef faceless =
        model->addInstance(root(), empty, {.transform = su::translation(0, 0, 5)});
    mapParts(1);
    for (const PartContextPtr& part : context.Parts())
        ComputePartPivot(*part);

    const PartContextPtr part = context.FindPart(pathOf({idOf(turned_instance)}));
    ASSERT_TRUE(part);
    ASSERT_TRUE(part->bounds.has_bounds); // in the base frame: the triangle itself
    EXPECT_TRUE(nearFloat(part->bounds.minimum.x, 0) && nearFloat(part->bounds.maximum.x, 1));
    EXPECT_TRUE(nearFloat(part->bounds.minimum.y, 0) && nearFloat(part->bounds.maximum.y, 1));
    // This transform maps (x, y, z) to (10 - y, x, z), so the box centre (0.5, 0.5, 0) lands at
    // (9.5, 0.5, 0), the translation expected of the pivot.
    EXPECT_TRUE(nearMatrix(part->base_transform, turned(10, 0, 0)));
    // Pivot (0.5, 0.5, 0) placed by the base transform.
    EXPECT_TRUE(nearMatrix(part->pivot_transform, turned(9.5, 0.5, 0)));
    // The correction takes the turn out of the part's instances.
    const mu::float4x4 corrected =
        mu::multiply(mu::toFloat4x4(turned(10, 0, 0).values), part->instance_correction);
    // Turned, the triangle covers x from 9 to 10 and y from 0 to 1. The unturned one moved by 9
    // fills the same box, so dropping the turn keeps the box in place.
    EXPECT_TRUE(mu::NearEqual(corrected, mu::toFloat4x4(su::translation(9, 0, 0).values), 1e-5f));

    const PartContextPtr without = context.FindPart(pathOf({idOf(faceless)}));
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->bounds.has_bounds);
    // Without bounds there is no centre to use: the pivot stays at the base transform and the
    // correction changes nothing.
    EXPECT_EQ(without->pivot_transform, without->base_transform);
    EXPECT_TRUE(mu::NearEqual(without->instance_correction, mu::float4x4::identity(), 1e-6f));
}

TEST_F(PartMapping, ModelKeysAndSourceParts)
{
    SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    SUMaterialRef red = model->addMaterial({.name = "Red"});
    SUMaterialRef blue = model->addMaterial({.name = "Blue"});
    SUComponentInstanceRef first = model->addInstance(root(), leaf, {.material = red});
    // It differs from the first instance in position alone. Definition and material make up the
    // model key, so both share one key and this part names the first as its source.
    SUComponentInstanceRef same =
        model->addInstance(root(), leaf, {.transform = su::translation(5, 0, 0), .material = red});
    SUComponentInstanceRef other = model->addInstance(root(), leaf, {.material = blue});
    SUTransformation sheared = su::translation(0, 0, 0);
    // Element 4 is the x component of the y axis, so (0, 1, 0) goes to (0.5, 1, 0) and the axes
    // are no longer perpendicular.
    sheared.values[4] = 0.5;
    SUComponentInstanceRef skew1 = model->addInstance(root(), leaf, {.transform = sheared, .material = red});
    SUComponentInstanceRef skew2 = model->addInstance(root(), leaf, {.transform = sheared, .material = red});
    // A light proxy adds no paths.
    SUComponentDefinitionRef light = triangleDefinition("Lamp");
    model->addAttributeDictionary(entityOf(light), "OrvaRenderLight");
    SUComponentInstanceRef lamp = model->addInstance(root(), light);
    mapParts(1);

    const std::string key = std::to_string(idOf(leaf)) + "-" + std::to_string(idOf(red));
    struct Case {
        SUComponentInstanceRef instance;
        std::string model_key;
        std::string source;
        bool skewed;
    };
    const Case cases[] = {
        {first, key, "", false},
        {same, key, pathOf({idOf(first)}), false},
        {other, std::to_string(idOf(leaf)) + "-" + std::to_string(idOf(blue)), "", false},
        {skew1, "", "", true},
        {skew2, "", "", true},
    };
    for (const Case& c : cases) {
        const PartContextPtr part = context.FindPart(pathOf({idOf(c.instance)}));
        ASSERT_TRUE(part) << c.model_key;
        SCOPED_TRACE(part->path_key);
        EXPECT_EQ(part->model_key, c.model_key);
        EXPECT_EQ(part->source_part, c.source);
        EXPECT_EQ(part->skewed, c.skewed);
        if (c.skewed) {
            // A sheared placement is not taken over as the base frame.
            EXPECT_EQ(part->base_transform, mu::float4x4::identity());
        }
    }
    // Two parts carry this key; the lookup must return the one that is the source, not the one
    // that refers to it.
    EXPECT_EQ(FindPartByModelKey(context, key)->path_key, pathOf({idOf(first)}));
    EXPECT_FALSE(FindPartByModelKey(context, ""));
    EXPECT_FALSE(context.part_map.count(pathOf({idOf(lamp)})));
    EXPECT_FALSE(context.FindPart(pathOf({idOf(lamp)})));
}

TEST_F(PartMapping, EachPartStartsItsMeshManagerOnceWithTheRunsValues)
{
    SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    SUComponentInstanceRef a = model->addInstance(root(), leaf);
    model->addInstance(model->entitiesOf(model->definitionOf(entityOf(model->addGroup(root())))), leaf);
    // The entry has to be in place before mapParts, which hands the mapping to the registry it
    // builds.
    merge_mapping[pathOf({idOf(a)})] = pathOf({idOf(a)});
    os::DebugOutputRecorder debug_lines;
    mapParts(1);
    const std::string text = debug_lines.text();
    size_t starts = 0;
    // The search resumes one character after each hit, so no occurrence is skipped or counted
    // twice.
    for (size_t at = text.find("MeshManager: onStart"); at != std::string::npos;
         at = text.find("MeshManager: onStart", at + 1))
        ++starts;
    EXPECT_EQ(starts, context.PartCount());
    const PartContextPtr part = context.FindPart(pathOf({idOf(a)}));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->mesh_manager.textureDirectory, (scratch.path() / "textures").string() + "/");
    EXPECT_EQ(part->mesh_manager.entityManager.ClassifyPath(pathOf({idOf(a)})), 2);
}

// The cost time is wall-clock time on the high-resolution counter, not processor time.
TEST_F(PartMapping, RebuildLogsTheWallClockCostAndEmptiesWithoutBuilder)
{
    os::DebugOutputRecorder debug_lines;
    // Sleeping uses next to no processor time, so a processor clock would report about 0 s instead
    // of 0.05 s. The lower bound of 0.045 below leaves room for timer granularity.
    context.part_map_builder = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return PartMap{{"/0", {}}};
    };
    RebuildPartMapping(context);
    EXPECT_EQ(context.part_map.size(), 1u);
    const std::vector<std::string> lines = debug_lines.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string head = "[OrvaConverter Log] RebuildPartMapping: Cost time: ";
    ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " s.\n");
    // Parsing starts right behind the head and stops at the blank before "s.", so the unit does
    // not disturb the number.
    const double seconds = std::strtod(lines[0].c_str() + head.size(), nullptr);
    EXPECT_GE(seconds, 0.045);
    // The wide upper bound tolerates a slow machine but catches a raw tick count logged as
    // seconds.
    EXPECT_LT(seconds, 3600.0);

    context.part_map_builder = nullptr;
    RebuildPartMapping(context);
    // A missing builder empties the map left by the first run, and the line count staying at 1
    // shows that nothing more was logged.
    EXPECT_TRUE(context.part_map.empty());
    EXPECT_EQ(debug_lines.lines().size(), 1u);
}

} // namespace

/*
 * Checks which part each model entity ends up in and what node it becomes there. The usual path
 * maps instance paths to parts, computes the pivots and converts the entities; the tests then read
 * the nodes from each part's entity manager, so nothing is sent. Geometry comes from a separate
 * pass over the definitions, which can run on several threads against the same context. Selection
 * settings and merge mappings must be in place before the mapping starts.
 */
#include "tests/export/PartTestSupport.h"

#include "exchange/ExportProgress.h"
#include "export/PartConversion.h"
#include "platform/os/Parallel.h"
#include "sketchup/Selection.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace part_test;

// The selection fields feed both the mapping and the conversion, so a test sets them before it
// calls convert.
class PartConversion : public PartTest {
protected:
    // Maps the parts at `depth`, then converts `entities` (the model's root by default).
    void convert(int depth, SUEntitiesRef entities = {})
    {
        // The order matters: mapping creates the parts, the pivots need the parts, and conversion
        // moves the nodes by the pivot correction.
        mapParts(depth, selection_only, active_leaf);
        for (const PartContextPtr& part : context.Parts())
            ComputePartPivot(*part);
        // A default-constructed reference is invalid in the SketchUp API and selects the model's
        // root here.
        ConvertEntitiesToParts(conversion(), SUIsValid(entities) ? entities : root());
    }
    // Built anew on each call, so it picks up the current selection fields.
    PartConversionContext conversion() { return {selection_only, active_leaf, context, progress}; }

    // The nodes the part's entity manager would send (each at its path + "/Instance").
    std::vector<ms::TransformPtr> nodesOf(const std::string& path_key)
    {
        const PartContextPtr part = context.FindPart(path_key);
        // A missing part gives the same empty list as a part without nodes; tests that care look
        // the part up themselves.
        if (!part)
            return {};
        ms::MyEntityManager& entities = part->mesh_manager.entityManager;
        // Held across Prepare and the collection, so that the entities can't change between the
        // two.
        std::lock_guard<std::mutex> lock(part->mesh_manager.entityLock);
        entities.Prepare();
        std::vector<ms::TransformPtr> nodes;
        for (const ms::TransformPtr& t : entities.CollectDirtyTransforms())
            if (t->path.rfind("/0/", 0) == 0)
                nodes.push_back(t);
        return nodes;
    }
    // Null when either the part or the node is missing.
    ms::TransformPtr nodeAt(const std::string& path_key, const std::string& path)
    {
        for (const ms::TransformPtr& node : nodesOf(path_key))
            if (node->path == path + "/Instance")
                return node;
        return nullptr;
    }

    int selection_only = 0;
    SUEntityRef active_leaf{};
    SharedExportProgress progress;
};

// The number after "[unique]", whose length is 8: "x[unique]12" gives 12. Without the marker the
// result is 0, so callers ask for more than 0.
uint64_t copyNumber(const std::string& reference)
{
    const size_t at = reference.find("[unique]");
    return at == std::string::npos ? 0 : std::strtoull(reference.c_str() + at + 8, nullptr, 10);
}

TEST_F(PartConversion, InstancesThenGroupsThenImages)
{
    // Added in the reverse of the expected order, so the numbers can't be right merely because
    // they follow the order of creation.
    SUImageRef image = model->addImage(root(), {.file_name = "a.png", .width = 2, .height = 2});
    SUGroupRef group = model->addGroup(root());
    model->addFace(model->entitiesOf(model->definitionOf(entityOf(group))),
                   {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    SUComponentInstanceRef instance = model->addInstance(root(), triangleDefinition("Leaf"));
    convert(0);
    const ms::TransformPtr nodes[] = {nodeAt("/0", pathOf({idOf(instance)})),
                                      nodeAt("/0", pathOf({idOf(group)})),
                                      nodeAt("/0", pathOf({idOf(image)}))};
    for (const ms::TransformPtr& node : nodes)
        ASSERT_TRUE(node && copyNumber(node->reference) > 0);
    EXPECT_LT(copyNumber(nodes[0]->reference), copyNumber(nodes[1]->reference));
    EXPECT_LT(copyNumber(nodes[1]->reference), copyNumber(nodes[2]->reference));
}

TEST_F(PartConversion, NodesGoToTheirPartsMovedByTheCorrection)
{
    SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    SUComponentDefinitionRef faceless = model->addDefinition({.name = "Faceless"});
    // An edge without a face makes a definition that has content but no mesh: its instance still
    // gets a node, with an empty reference.
    model->addEdge(model->entitiesOf(faceless), {0, 0, 0}, {1, 0, 0});
    SUComponentInstanceRef turned_instance =
        model->addInstance(root(), leaf, {.transform = turned(10, 0, 0)});
    SUComponentInstanceRef bare = model->addInstance(root(), faceless);
    SUComponentInstanceRef hidden = model->addInstance(root(), leaf, {.hidden = true});
    SUComponentDefinitionRef light = triangleDefinition("Lamp");
    // The attribute dictionary is what marks the definition as a light; its triangle alone would
    // make it an ordinary part.
    model->addAttributeDictionary(entityOf(light), "OrvaRenderLight");
    SUComponentInstanceRef lamp = model->addInstance(root(), light);
    // At depth 1 each visible top-level instance becomes its own part, which leaves the root part
    // without nodes.
    convert(1);

    const std::string turned_key = pathOf({idOf(turned_instance)});
    const ms::TransformPtr node = nodeAt(turned_key, turned_key);
    ASSERT_TRUE(node);
    EXPECT_NE(node->visibility & ms::Transform::kVisible, 0u);
    // The expected matrix is a pure translation: the correction has taken out the turn and moved
    // the node from x = 10 to x = 9.
    EXPECT_TRUE(mu::NearEqual(node->world_matrix, mu::toFloat4x4(su::translation(9, 0, 0).values), 1e-5f));
    EXPECT_FALSE(node->reference.empty());
    EXPECT_TRUE(nodesOf("/0").empty());

    const ms::TransformPtr bare_node = nodeAt(pathOf({idOf(bare)}), pathOf({idOf(bare)}));
    ASSERT_TRUE(bare_node);
    EXPECT_TRUE(bare_node->reference.empty());
    // A hidden instance and a light give no node.
    EXPECT_FALSE(nodeAt(pathOf({idOf(hidden)}), pathOf({idOf(hidden)})));
    EXPECT_FALSE(context.FindPart(pathOf({idOf(lamp)})));
}

TEST_F(PartConversion, PathsOutsideThePartMapGoToTheRootPart)
{
    SUComponentInstanceRef instance = model->addInstance(root(), triangleDefinition("Leaf"));
    ConvertEntitiesToParts(conversion(), root()); // no part mapping ran
    // The root part was created on demand, as no mapping had made one.
    ASSERT_EQ(context.PartCount(), 1u);
    EXPECT_TRUE(nodeAt("/0", pathOf({idOf(instance)})));
}

TEST_F(PartConversion, SelectionOnlyTakesTheEditedDefinitionWhole)
{
    SUComponentDefinitionRef edited = triangleDefinition("Edited");
    SUComponentDefinitionRef other = triangleDefinition("Other");
    SUComponentInstanceRef picked = model->addInstance(root(), other);
    SUComponentInstanceRef unpicked = model->addInstance(root(), other);
    SUComponentInstanceRef open = model->addInstance(root(), edited);
    SUComponentInstanceRef sibling = model->addInstance(root(), edited);
    // Only one instance is selected. "open" and "sibling" are taken because they share the
    // definition being edited, while "unpicked" shares its definition only with a selected
    // instance and is left out.
    std::unordered_set<int32_t> selected{idOf(picked)};
    context.scope.selection_only = 1;
    // The scope keeps a plain pointer, so the set must outlive the conversion.
    context.scope.selected_ids = &selected;
    selection_only = 1;
    active_leaf = entityOf(open);
    convert(0);
    EXPECT_TRUE(nodeAt("/0", pathOf({idOf(picked)})));
    EXPECT_FALSE(nodeAt("/0", pathOf({idOf(unpicked)})));
    EXPECT_TRUE(nodeAt("/0", pathOf({idOf(open)})));
    EXPECT_TRUE(nodeAt("/0", pathOf({idOf(sibling)})));
}

TEST_F(PartConversion, MergeTargetsHandOverTheirNamedTarget)
{
    SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    SUMaterialRef red = model->addMaterial({.name = "Red"});
    SUComponentDefinitionRef holder = model->addDefinition({.name = "Holder"});
    SUComponentInstanceRef target = model->addInstance(root(), holder, {.material = red});
    SUComponentInstanceRef member = model->addInstance(model->entitiesOf(holder), leaf);
    model->addFace(model->entitiesOf(holder), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    const std::string target_path = pathOf({idOf(target)});
    // The target maps to itself and its member maps to the target, so both end up under one merged
    // geometry. The mapping must be filled before mapParts runs.
    merge_mapping[target_path] = target_path;
    merge_mapping[pathOf({idOf(target), idOf(member)})] = target_path;
    mapParts(0);
    ConvertEntitiesToParts(conversion(), root());
    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(model.ref(), definitions);
    for (SUComponentDefinitionRef definition : definitions)
        ConvertDefinitionToParts(conversion(), definition);
    // One step for each definition; the pass over the entities adds none.
    EXPECT_EQ(progress.current.load(), definitions.size());

    int64_t pid = 0;
    SUEntityGetPersistentID(SUMaterialToEntity(red), &pid);
    // The merged name joins the holder's entity id with the persistent id of the target's
    // material: ids 7 and 42 would give "/[D]7[M]42____".
    const std::string name = "/[D]" + std::to_string(idOf(holder)) + "[M]" + std::to_string(pid) + "____";
    const PartContextPtr part = context.FindPart("/0");
    ASSERT_TRUE(part);
    // The lock stays held to the end of the test, so the list is read without the entities
    // changing.
    std::lock_guard<std::mutex> lock(part->mesh_manager.entityLock);
    part->mesh_manager.entityManager.Prepare();
    std::vector<std::string> geometry_paths;
    for (const ms::EntityPtr& geometry : part->mesh_manager.entityManager.CollectDirtyGeometries())
        geometry_paths.push_back(geometry->path);
    EXPECT_NE(std::find(geometry_paths.begin(), geometry_paths.end(), name), geometry_paths.end()) << name;
}

// An export of a model file: the parts read their own model while CurrentModel names another.
TEST_F(PartConversion, AModelFilePartNeverReadsCurrentModel)
{
    su::ScopedModel file;
    SUComponentDefinitionRef leaf = file->addDefinition({.name = "Leaf"});
    file->addFace(file->entitiesOf(leaf), {.outer = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}});
    SUComponentInstanceRef instance = file->addInstance(file->rootEntities(), leaf);
    // Has to be set before convert, because the parts take their model from the context.
    context.model = file.ref();
    // If the two models were the same, the checks below would prove nothing.
    ASSERT_NE(CurrentModel.ptr, file.ref().ptr);
    // The root is passed explicitly, as the default belongs to the fixture's model.
    convert(1, file->rootEntities());
    const std::string key = pathOf({idOf(instance)});
    const PartContextPtr part = context.FindPart(key);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->model.ptr, file.ref().ptr);
    EXPECT_TRUE(part->bounds.has_bounds);
    EXPECT_TRUE(nearFloat(part->bounds.maximum.x, 3)) << part->bounds.maximum.x;
    const ms::TransformPtr node = nodeAt(key, key);
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->reference.empty());
    // The file model is a local and is destroyed before the fixture's context, so the parts that
    // refer to it are dropped first.
    context.ClearParts();
}

// Many definitions converted at once into parts made on demand by the workers.
TEST_F(PartConversion, ParallelConversionOfDefinitions)
{
    constexpr int kHolders = 24;
    SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    std::vector<std::string> expected;
    for (int i = 0; i < kHolders; ++i) {
        SUComponentDefinitionRef holder = model->addDefinition({.name = "Holder" + std::to_string(i)});
        SUComponentInstanceRef inner = model->addInstance(model->entitiesOf(holder), leaf);
        SUComponentInstanceRef outer =
            model->addInstance(root(), holder, {.transform = su::translation(i, 0, 0)});
        // The outer instance's path is the part's key and the inner one's is the node's path, so
        // every holder expects one node in a part of its own.
        expected.push_back(pathOf({idOf(outer), idOf(inner)}));
    }
    // A part map without parts: the workers create them.
    context.part_map = BuildPartMap(model.ref(), 1, 0,
                                    [](const InstancePathInfo&, const MyInstancePath&, SUEntitiesParent) {});
    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(model.ref(), definitions);
    // Built once before the threads start; all workers share the same context and progress through
    // it.
    const PartConversionContext shared = conversion();
    os::parallelForEach(definitions, [&](SUComponentDefinitionRef definition) {
        ConvertDefinitionToParts(shared, definition);
    });
    EXPECT_EQ(progress.current.load(), definitions.size());
    // Exactly one part for each holder: workers that ask for parts at the same time must neither
    // lose nor double one. No root part appears, since no definition puts a node there.
    EXPECT_EQ(context.PartCount(), size_t(kHolders));
    for (const std::string& path : expected) {
        // Cutting the last step gives the part's key: "/0/12/34" becomes "/0/12".
        const std::string key = path.substr(0, path.rfind('/'));
        const ms::TransformPtr node = nodeAt(key, path);
        ASSERT_TRUE(node) << path;
        EXPECT_FALSE(node->reference.empty()) << path;
    }
}

} // namespace

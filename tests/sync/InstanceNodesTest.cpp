/*
 * Checks the nodes that MakeInstanceNodes makes for an entity: one for each visible path that
 * leads to it, with the path text, the transform and a reference to the mesh copy the instance
 * shows. An entity that is no instance gives no nodes, and an instance whose definition has no
 * faces gives a node without a reference. The last test takes the nodes on through UpdateRecord
 * and Prepare, to see under which name a merge target's mesh is shared.
 */
#include "tests/sync/MeshTestSupport.h"

#include "sync/InstanceNodes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mesh_test;
using reader_test::entityOf;
using reader_test::idOf;

// Builds the expected path from the root "/0" inwards, outermost instance first: pathOf({5, 9})
// gives "/0/5/9".
std::string pathOf(std::initializer_list<int32_t> ids)
{
    std::string text = "/0";
    for (int32_t id : ids)
        text += "/" + std::to_string(id);
    return text;
}

using InstanceNodes = MeshManagerTest;

TEST_F(InstanceNodes, ComponentNodesReferToTheirCopyAndMayFaceTheCamera)
{
    SUComponentDefinitionRef sign = addTriangleDefinition("Sign", true);
    SUComponentInstanceRef placed = model->addInstance(root(), sign, {.transform = su::translation(4, 5, 6)});
    std::vector<ms::TransformPtr> nodes = MakeInstanceNodes(entityOf(placed), model.ref(), manager);
    ASSERT_EQ(nodes.size(), 1u);
    const ms::Transform& node = *nodes[0];
    EXPECT_EQ(node.path, pathOf({idOf(placed)}));
    EXPECT_NE(node.visibility & ms::Transform::kVisible, 0u);
    // Only the start is compared, because the counter after "[unique]" depends on how many copies
    // were named before.
    EXPECT_EQ(node.reference.rfind("/[Mesh]" + std::to_string(idOf(sign)) + "[unique]", 0), 0u)
        << node.reference;
    EXPECT_EQ(node.position.x, 4.0f);
    EXPECT_EQ(node.position.z, 6.0f);
    ASSERT_EQ(node.user_properties.size(), 1u);
    const ms::Variant& property = node.user_properties[0];
    EXPECT_EQ(property.name, "always_face_camera");
    EXPECT_EQ(property.type, ms::Variant::Float);
    // The property is typed Float but its four bytes hold the integer 1, so they are copied out
    // and compared as an int32_t. Read as a float they would not give 1.0.
    int32_t value = 0;
    ASSERT_EQ(property.data.size(), sizeof(value));
    std::memcpy(&value, property.getData(), sizeof(value));
    EXPECT_EQ(value, 1);
}

TEST_F(InstanceNodes, HiddenOuterInstancesHideEveryPathThroughThem)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    SUComponentDefinitionRef table = model->addDefinition({.name = "Table"});
    // The leg lies inside the table's definition, so the two placed tables give it two paths. The
    // hidden table takes its path away, and the one node left runs through the shown table.
    SUComponentInstanceRef inner = model->addInstance(model->entitiesOf(table), leg);
    SUComponentInstanceRef shown = model->addInstance(root(), table);
    model->addInstance(root(), table, {.hidden = true});
    std::vector<ms::TransformPtr> nodes = MakeInstanceNodes(entityOf(inner), model.ref(), manager);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->path, pathOf({idOf(shown), idOf(inner)}));
}

TEST_F(InstanceNodes, ReferencesOnlyForDefinitionsWithFaces)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    SUGroupRef group = model->addGroup(root());
    // The group's definition now holds an instance but no face of its own, so there is no mesh
    // that the group's node could refer to.
    model->addInstance(model->entitiesOf(model->definitionOf(entityOf(group))), leg);
    SUImageRef image = model->addImage(root(), {.file_name = "a.png", .width = 2, .height = 2});
    SUEntityRef edge = model->addEdge(root(), {0, 0, 0}, {1, 0, 0});
    struct Case {
        const char* name;
        SUEntityRef entity;
        size_t nodes;
        bool reference;
    };
    const Case cases[] = {
        {"group of instances only", entityOf(group), 1, false},
        {"image", entityOf(image), 1, true},
        {"edge", edge, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ms::TransformPtr> nodes = MakeInstanceNodes(c.entity, model.ref(), manager);
        ASSERT_EQ(nodes.size(), c.nodes);
        if (c.nodes) {
            EXPECT_EQ(!nodes[0]->reference.empty(), c.reference) << nodes[0]->reference;
        }
    }
}

TEST_F(InstanceNodes, MergeTargetsRegisterTheirMergedNodeByDefinitionAndMaterial)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    // The persistent id is above 2147483647, so a name made from a 32-bit value would show another
    // number than 4000000000.
    SUMaterialRef paint = model->addMaterial({.name = "Paint", .ids = {.persistent_id = 4000000000LL}});
    struct Case {
        const char* name;
        SUMaterialRef material;
        std::string material_text;
    };
    const Case cases[] = {{"no material", {}, "0"}, {"material", paint, "4000000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SUComponentInstanceRef target = model->addInstance(root(), leg, {.material = c.material});
        const std::string path = pathOf({idOf(target)});
        // Mapping the path to itself makes the instance a merge target, so its geometry leaves
        // through a "/MergedMesh" node.
        manager.entityManager.mapping = {{path, path}};
        std::vector<ms::TransformPtr> nodes = MakeInstanceNodes(entityOf(target), model.ref(), manager);
        ASSERT_EQ(nodes.size(), 1u);
        {
            std::lock_guard<std::mutex> lock(manager.entityLock);
            manager.entityManager.UpdateRecord(nodes[0], true, true);
        }
        manager.entityManager.Prepare();
        std::vector<std::string> sent;
        for (const ms::EntityPtr& e : manager.entityManager.CollectDirtyGeometries())
            sent.push_back(e->path);
        // For a definition with id 12 and no material the name is "/[D]12[M]0____".
        const std::string shared = "/[D]" + std::to_string(idOf(leg)) + "[M]" + c.material_text + "____";
        EXPECT_NE(std::find(sent.begin(), sent.end(), shared), sent.end()) << shared;
        std::vector<std::string> transforms;
        // Other dirty transforms may be in the list, so those that refer to the shared mesh are
        // picked out; exactly one must remain.
        for (const ms::TransformPtr& t : manager.entityManager.CollectDirtyTransforms())
            if (t->reference == shared)
                transforms.push_back(t->path);
        EXPECT_EQ(transforms, std::vector<std::string>{path + "/MergedMesh"});
        // Without this the second case would collect the first case's nodes and meshes again.
        manager.entityManager.ClearDirtyFlags();
    }
}

} // namespace

/*
 * Follows geometry through MeshManager: UpdateDefinitionMesh builds a definition's mesh and
 * remembers its GUID, and UpdateInstanceCache or GetInstanceMesh hands out the copy an instance
 * refers to. Copies are kept per material and told apart by their shear. After a definition is
 * rebuilt, RunPendingJobs is called before its copies are read, while definitions open for editing
 * wait for RunQueuedTasks. The tests count builds by owner.queries. The last two run conversions
 * or sends on a second thread while the main thread keeps rebuilding a definition.
 */
#include "tests/sync/MeshTestSupport.h"

#include "platform/os/Parallel.h"
#include "scene/Material.h"
#include "scene/Pool.h"
#include "sketchup/SUValues.h"
#include "sync/InstanceNodes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>
#include <unordered_set>

namespace {

using namespace mesh_test;
using reader_test::entityOf;
using reader_test::idOf;

// Width and height differ, so the factors for u and v differ too and swapped axes would show.
const su::TextureSpec kTexture{
    .file_name = "t.png", .width = 8, .height = 8, .width_inches = 40, .height_inches = 20};

// Flattens the points to x, y, z in order, nine numbers for a triangle, so a whole mesh can be
// compared with one literal list.
std::vector<float> coordinates(const ms::Mesh& mesh)
{
    std::vector<float> out;
    for (const mu::float3& p : mesh.points)
        out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

std::vector<int32_t> materialIds(const ms::Mesh& mesh)
{
    return std::vector<int32_t>(mesh.material_ids.begin(), mesh.material_ids.end());
}

// UpdateInstanceCache and GetInstanceMesh write the instance's matrix into the node they are
// given, so each call gets a fresh one.
ms::TransformPtr newNode() { return ms::makePooled<ms::Transform>(); }

// The definition mesh's path + "[unique]" + a decimal counter + "____".
bool isCopyName(const std::string& path, SUComponentDefinitionRef definition)
{
    const std::string prefix = "/[Mesh]" + std::to_string(idOf(definition)) + "[unique]";
    const std::string suffix = "____";
    // The length is tested first. It leaves at least one character for the counter, which all_of
    // would accept even if empty, and it keeps the subtractions below from wrapping around.
    if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string counter = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    return std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST_F(MeshManagerTest, DefinitionMeshIsBuiltOncePerGuid)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    manager.UpdateDefinitionMesh(leg);
    manager.UpdateDefinitionMesh(leg);
    EXPECT_EQ(owner.queries, 1) << "the second update returns after the GUID comparison";
    ms::MeshPtr mesh = definitionMesh(leg);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->path, "/[Mesh]" + std::to_string(idOf(leg)));
    EXPECT_EQ(mesh->id, idOf(leg));
    EXPECT_EQ(mesh->visibility & 0x7u, 0u);
    EXPECT_EQ(coordinates(*mesh), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));

    // A changed GUID rebuilds it.
    model->addFace(model->entitiesOf(leg), {.outer = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});
    manager.UpdateDefinitionMesh(leg);
    EXPECT_EQ(owner.queries, 2);
    // The two triangles share no points, so the count goes from three to six.
    EXPECT_EQ(definitionMesh(leg)->points.size(), 6u);

    // A definition without visible faces has no mesh, and instances get no copy.
    SUComponentDefinitionRef empty = model->addDefinition({.name = "Empty"});
    manager.UpdateDefinitionMesh(empty);
    EXPECT_FALSE(definitionMesh(empty));
    EXPECT_FALSE(manager.UpdateInstanceCache(idOf(empty), pathWith(su::identity()), newNode()));
}

TEST_F(MeshManagerTest, DefinitionWithUnreadableGuidIsBuiltOnce)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    // Two failures are queued, for the two updates that follow; the update after the added face
    // can read the GUID again.
    su::failNext("SUComponentDefinitionGetGuid", SU_ERROR_GENERIC, 2);
    manager.UpdateDefinitionMesh(leg);
    ASSERT_TRUE(definitionMesh(leg));
    manager.UpdateDefinitionMesh(leg);
    EXPECT_EQ(owner.queries, 1) << "an unreadable GUID counts as unchanged once built";

    // A readable GUID that changed rebuilds it.
    model->addFace(model->entitiesOf(leg), {.outer = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});
    manager.UpdateDefinitionMesh(leg);
    EXPECT_EQ(owner.queries, 2);
    EXPECT_EQ(definitionMesh(leg)->points.size(), 6u);

    // The reset of a mesh modification builds it again, readable GUID or not.
    su::failNext("SUComponentDefinitionGetGuid", SU_ERROR_GENERIC, 1);
    // The reset has to win over the rule that an unreadable GUID counts as unchanged. Otherwise a
    // modified mesh would stay stale for as long as its GUID cannot be read.
    manager.ResetDefinitionGuid(idOf(leg));
    manager.UpdateDefinitionMesh(leg);
    EXPECT_EQ(owner.queries, 3);
    EXPECT_TRUE(definitionMesh(leg));
}

TEST_F(MeshManagerTest, OrthogonalInstancesShareACopyAndShearedOnesGetTheirShearBaked)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    manager.UpdateDefinitionMesh(leg);
    struct Case {
        const char* name;
        SUTransformation world;
        size_t copy; // index among the copies made so far
        bool baked;  // the node keeps only the translation
    };
    // The first row makes copy 0, which every row without shear shares, since rotation and scale
    // stay in the node. The shear of 0.5 makes copy 1, used again at another position, and the
    // shear of 0.25 makes copy 2.
    const Case cases[] = {
        {"rotated", su::multiply(su::translation(3, 0, 0), su::rotation({0, 0, 1}, std::numbers::pi / 2)), 0,
         false},
        {"scaled", su::scaling(2, 2, 2), 0, false},
        {"sheared", shear(0.5, 4), 1, true},
        {"same shear elsewhere", shear(0.5, 9), 1, true},
        {"other shear", shear(0.25), 2, true},
        {"rotated again", su::rotation({1, 0, 0}, 0.3), 0, false},
    };
    std::vector<ms::MeshPtr> copies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ms::TransformPtr node = newNode();
        ms::MeshPtr copy = manager.UpdateInstanceCache(idOf(leg), pathWith(c.world), node);
        ASSERT_TRUE(copy);
        // An index equal to the number of copies so far announces a new copy, which is noted
        // before the comparison. A lower index must give back the very same mesh object as the
        // earlier row.
        if (c.copy == copies.size())
            copies.push_back(copy);
        ASSERT_LT(c.copy, copies.size());
        EXPECT_EQ(copy, copies[c.copy]);
        EXPECT_TRUE(isCopyName(copy->path, leg)) << copy->path;
        if (c.baked) {
            EXPECT_TRUE(nearMatrix(node->local_matrix, su::translation(c.world.values[12], 0, 0)));
            // (0, 1, 0) moved along x by the shear.
            EXPECT_FLOAT_EQ(copy->points[2].x, float(c.world.values[4]));
        } else {
            EXPECT_TRUE(nearMatrix(node->local_matrix, c.world));
            EXPECT_EQ(coordinates(*copy), coordinates(*definitionMesh(leg)));
        }
        // Copy then node matrix give the instance's world position of (0, 1, 0).
        mu::float3 p = copy->points[2];
        const mu::float4x4& m = node->local_matrix;
        // The matrix is applied to a row vector, with the translation in elements 12 to 14. For
        // shear(0.5, 4) the copy holds (0.5, 1, 0) and the node adds 4 along x, which gives (4.5,
        // 1, 0), the same as the full world matrix applied to (0, 1, 0).
        mu::float3 world = {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
        SUPoint3D expected = su::transformPoint(c.world, {0, 1, 0});
        EXPECT_NEAR(world.x, expected.x, 1e-5);
        EXPECT_NEAR(world.y, expected.y, 1e-5);
        EXPECT_NEAR(world.z, expected.z, 1e-5);
    }
    // Six instances without a material, hence key 0, left three copies. The count also shows that
    // the rows announcing a new copy really added one.
    EXPECT_EQ(manager.GetRecord(idOf(leg)).meshCaches[0].size(), 3u);
    // Every copy is tracked under its own name.
    for (const ms::MeshPtr& copy : copies)
        EXPECT_EQ(manager.entityManager.getRecord(copy->path).entity, copy);
}

TEST_F(MeshManagerTest, CopyNamesAreUniqueAcrossManagers)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    FakeOwner other_owner{model.ref()};
    MeshManager other{&other_owner};
    other.textureDirectory = manager.textureDirectory;
    std::vector<std::string> names;
    // The first manager comes round twice, with another manager in between, so a counter kept per
    // manager would give the same name twice.
    for (MeshManager* m : {&manager, &other, &manager}) {
        m->UpdateDefinitionMesh(leg);
        // The shear is 1, 2 and 3 in turn, because the size is read before the name is added. The
        // first manager therefore cannot answer its second call with the copy it already has.
        names.push_back(
            m->UpdateInstanceCache(idOf(leg), pathWith(shear(names.size() + 1.0)), newNode())->path);
    }
    // std::unique compares neighbours only, so the names have to be sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST_F(MeshManagerTest, InstanceMaterialGoesToTheFacesWithoutMaterialWithItsTextureScale)
{
    SUComponentDefinitionRef box = model->addDefinition({.name = "Box"});
    SUMaterialRef red = model->addMaterial({.name = "Red", .color = {255, 0, 0, 255}});
    // This face has no material and takes the instance's. The one after it is painted red and must
    // keep its own material and uvs.
    model->addFace(model->entitiesOf(box), {.outer = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}});
    model->addFace(model->entitiesOf(box), {.outer = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, .front = red});
    su::MaterialSpec metal_spec{.name = "Metal", .workflow = SUMaterialWorkflow_PBRMetallicRoughness};
    metal_spec.metallic = {.enabled = true, .texture = kTexture};

    // Inches are turned into metres. A texture of 40 by 20 inches measures 1.016 by 0.508 m, so u
    // is multiplied by about 0.984 and v by about 1.969.
    const double inch = 0.0254;
    struct Case {
        const char* name;
        SUMaterialRef material;
        double s, t; // expected factors of the untextured uvs
    };
    const Case cases[] = {
        {"plain colour", model->addMaterial({.name = "Blue", .color = {0, 0, 255, 255}}), 1, 1},
        {"colour texture", model->addMaterial({.name = "Wood", .texture = kTexture}), 1 / 40.0 / inch,
         1 / 20.0 / inch},
#if SU_HAS_PBR_MATERIALS
        {"metallic texture", model->addMaterial(metal_spec), 1 / 40.0 / inch, 1 / 20.0 / inch},
#else
        {"metallic texture", model->addMaterial(metal_spec), 1, 1}, // colour texture only
#endif
    };
    manager.UpdateDefinitionMesh(box);
    const ms::MeshPtr definition = definitionMesh(box);
    ASSERT_TRUE(definition);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ms::MeshPtr copy =
            manager.UpdateInstanceCache(idOf(box), pathWith(su::identity(), c.material), newNode());
        ASSERT_TRUE(copy);
        // There is one id per face: the instance's material for the unpainted face, then red.
        EXPECT_EQ(materialIds(*copy), (std::vector<int32_t>{GetMaterialId(c.material), GetMaterialId(red)}));
        for (size_t k = 0; k < 3; ++k) { // the first face's vertices
            EXPECT_FLOAT_EQ(copy->m_uv[0][k].x, definition->m_uv[0][k].x * float(c.s));
            EXPECT_FLOAT_EQ(copy->m_uv[0][k].y, definition->m_uv[0][k].y * float(c.t));
        }
        // Vertices 3 to 5 belong to the red face. The scale of the instance's texture must not
        // reach them, or the red face's own mapping would change.
        for (size_t k = 3; k < 6; ++k)
            EXPECT_EQ(copy->m_uv[0][k].x, definition->m_uv[0][k].x);
    }
    EXPECT_EQ(materialIds(*definition), (std::vector<int32_t>{0, GetMaterialId(red)}))
        << "the source is untouched";
}

TEST_F(MeshManagerTest, RebuiltDefinitionKeepsItsCopiesNamesMaterialsAndShear)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    SUMaterialRef blue = model->addMaterial({.name = "Blue", .color = {0, 0, 255, 255}});
    manager.UpdateDefinitionMesh(leg);
    // Both copies use the blue material, so they share one cache list and differ by shear alone.
    ms::MeshPtr plain = manager.UpdateInstanceCache(idOf(leg), pathWith(su::identity(), blue), newNode());
    ms::MeshPtr sheared = manager.UpdateInstanceCache(idOf(leg), pathWith(shear(0.5), blue), newNode());

    model->addFace(model->entitiesOf(leg), {.outer = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});
    manager.UpdateDefinitionMesh(leg);
    manager.RunPendingJobs();
    // The caches are keyed by the material's entity id, with 0 for no material, not by the id that
    // GetMaterialId gives. The list keeps the order in which the copies were made.
    const std::vector<ms::MeshPtr>& copies = manager.GetRecord(idOf(leg)).meshCaches[idOf(blue)];
    ASSERT_EQ(copies.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // These pointers still hold the meshes from before the rebuild, so the old names and
        // matrices can be compared with the new ones.
        const ms::MeshPtr& before = i == 0 ? plain : sheared;
        SCOPED_TRACE(before->path);
        // Nodes refer to a copy by its path, so a kept name lets nodes already made go on working
        // without being converted again.
        EXPECT_EQ(copies[i]->path, before->path);
        EXPECT_EQ(copies[i]->points.size(), 6u);
        EXPECT_EQ(materialIds(*copies[i]), std::vector<int32_t>(2, GetMaterialId(blue)));
        // The matrices are compared byte for byte, so even a rounding difference after the rebuild
        // would fail.
        EXPECT_EQ(std::memcmp(&copies[i]->local_matrix, &before->local_matrix, sizeof(mu::float4x4)), 0);
        // The record under the old name must now hold the rebuilt mesh, or the next send would
        // still carry the old points.
        EXPECT_EQ(manager.entityManager.getRecord(before->path).entity, copies[i]);
    }
    EXPECT_FLOAT_EQ(copies[1]->points[5].x, 0.5f) << "(0, 1, 1) sheared";
}

TEST_F(MeshManagerTest, MaterialsAreRegisteredOnceWithAHiddenPlaceholder)
{
    // The persistent id is one above the largest int32_t. It must still give a usable material id,
    // here 1, which also stays clear of the 0 that stands for no material.
    SUMaterialRef high = model->addMaterial({.name = "High", .ids = {.persistent_id = 2147483648LL}});
    struct Case {
        SUMaterialRef material;
        int32_t id;
        const char* name;
    };
    const Case cases[] = {{SUMaterialRef{}, 0, "No Material"}, {high, 1, "High"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(manager.RegisterMaterial(c.material), c.id);
        // Counted after the first registration, so a second placeholder mesh or material record
        // from the repeated call would show.
        const size_t records = manager.entityManager.recordCount();
        EXPECT_EQ(manager.RegisterMaterial(c.material), c.id);
        EXPECT_EQ(manager.entityManager.recordCount(), records) << "registered once";
        auto material = std::dynamic_pointer_cast<ms::Material>(manager.materialRegistry.find(c.id));
        ASSERT_TRUE(material);
        EXPECT_EQ(material->name, c.name);
        auto tiny = std::dynamic_pointer_cast<ms::Mesh>(
            manager.entityManager.getRecord("/[tiny]" + std::to_string(c.id)).entity);
        ASSERT_TRUE(tiny);
        EXPECT_EQ(tiny->visibility & ms::Transform::kVisible, 0u);
        // The placeholder is one small triangle whose single material id is that of the registered
        // material.
        EXPECT_EQ(coordinates(*tiny), (std::vector<float>{0, 0, 0, 0, 1, 0, 1, 0, 0}));
        EXPECT_EQ(materialIds(*tiny), std::vector<int32_t>{c.id});
    }
    // Hidden and unused, the placeholders are sent all the same.
    manager.entityManager.Prepare();
    std::vector<std::string> sent;
    for (const ms::EntityPtr& e : manager.entityManager.CollectDirtyGeometries())
        sent.push_back(e->path);
    std::sort(sent.begin(), sent.end());
    // The list is compared as a whole, so registering each material twice has not led to a
    // placeholder being sent twice either.
    EXPECT_EQ(sent, (std::vector<std::string>{"/[tiny]0", "/[tiny]1"}));
}

TEST_F(MeshManagerTest, The500thCopyOfOneMaterialWarnsOnce)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    manager.UpdateDefinitionMesh(leg);
    const std::string warning =
        "[OrvaConverter Log] Record with id:" + std::to_string(idOf(leg)) + " has too many mesh caches:500\n";
    auto warnings = [&] {
        // The whole line is compared, including the newline at its end, so other output does not
        // count as the warning.
        const std::vector<std::string> lines = debug.lines();
        return std::count(lines.begin(), lines.end(), warning);
    };
    // The shears run from 0.01 to 4.99, all different, so each call adds a copy and the list ends
    // one short of the limit.
    for (int k = 1; k <= 499; ++k)
        manager.UpdateInstanceCache(idOf(leg), pathWith(shear(0.01 * k)), newNode());
    EXPECT_EQ(warnings(), 0);
    // A shear of 5 makes the 500th copy, which warns. A shear of 6 makes the 501st, which is still
    // added but stays silent, so the warning goes with reaching the number and not with exceeding
    // it.
    manager.UpdateInstanceCache(idOf(leg), pathWith(shear(5.0)), newNode());
    EXPECT_EQ(warnings(), 1);
    manager.UpdateInstanceCache(idOf(leg), pathWith(shear(6.0)), newNode());
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(manager.GetRecord(idOf(leg)).meshCaches[0].size(), 501u);
}

TEST_F(MeshManagerTest, DefinitionOpenForEditingIsBuiltAgainAfterThePathChanges)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    SUComponentInstanceRef placed = model->addInstance(root(), leg, {.transform = su::translation(10, 0, 0)});
    model->setActivePath({placed});
    // The cached edit transform does not follow the active path by itself, so it is updated after
    // each change of the path and before the meshes that depend on it are built.
    UpdateEditTransCache(model.ref());
    const std::string guid =
        ReadUtf8String([leg](SUStringRef* s) { return SUComponentDefinitionGetGuid(leg, s); });

    manager.UpdateDefinitionMesh(leg);
    // The suffix keeps the stored GUID from matching the real one, so the definition does not
    // count as up to date when the queued task updates it.
    EXPECT_EQ(manager.GetRecord(idOf(leg)).guid, guid + "[Temporary]");
    EXPECT_EQ(manager.QueuedTaskCount(), 1u);
    // The host reports the open definition moved into model coordinates; the correction undoes it.
    EXPECT_EQ(coordinates(*definitionMesh(leg)), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));

    // The path is closed before the tasks run. With the definition still open, the build would be
    // marked temporary and queued again.
    model->setActivePath({});
    UpdateEditTransCache(model.ref());
    manager.RunQueuedTasks();
    EXPECT_EQ(manager.GetRecord(idOf(leg)).guid, guid);
    EXPECT_EQ(manager.QueuedTaskCount(), 0u);
    // One build while the definition was open and one from the queued task.
    EXPECT_EQ(owner.queries, 2);
    EXPECT_EQ(coordinates(*definitionMesh(leg)), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST_F(MeshManagerTest, QueuedTasksQueuedByTasksWaitForTheNextRun)
{
    SUComponentDefinitionRef leg = addTriangleDefinition("Leg");
    SUComponentInstanceRef placed = model->addInstance(root(), leg);
    model->setActivePath({placed});
    UpdateEditTransCache(model.ref());
    manager.UpdateDefinitionMesh(leg);
    // Still open: the re-run marks it temporary again and queues itself once more.
    manager.ResetDefinitionGuid(idOf(leg));
    manager.RunQueuedTasks();
    // One task left means that the run took the task queued before it and kept the one added
    // meanwhile for later. A run that also took new tasks could go on for as long as they queue
    // others.
    EXPECT_EQ(manager.QueuedTaskCount(), 1u);
}

// A from-file export's owner: its model is not CurrentModel, which holds a material with the same
// entity id as the owner's.
TEST_F(MeshManagerTest, AFileModelOwnerReadsOnlyItsOwnModel)
{
    su::ScopedModel file;
    // Both materials have entity id 900 but different persistent ids. A lookup in the wrong model
    // would succeed and show up as 7000 instead of 5000.
    SUMaterialRef paint = file->addMaterial({.name = "Paint", .ids = {.id = 900, .persistent_id = 5000}});
    model->addMaterial({.name = "Other", .ids = {.id = 900, .persistent_id = 7000}});
    SUComponentDefinitionRef leg = file->addDefinition({.name = "Leg"});
    file->addFace(file->entitiesOf(leg), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    SUComponentInstanceRef placed = file->addInstance(file->rootEntities(), leg, {.material = paint});
    SUImageRef image = file->addImage(file->rootEntities(), {.file_name = "a.png", .width = 2, .height = 2});

    FakeOwner file_owner{file.ref()};
    MeshManager file_manager{&file_owner};
    file_manager.textureDirectory = manager.textureDirectory;
    std::vector<InstancePathInfo> paths = CollectInstancePaths(file.ref(), entityOf(placed), 0);
    ASSERT_EQ(paths.size(), 1u);
    // The definition's mesh has to exist before an instance can get its copy; without one there is
    // nothing to copy.
    file_manager.UpdateDefinitionMesh(leg);
    ASSERT_TRUE(file_manager.GetInstanceMesh(paths[0], newNode()));

    // The rebuild finds the copy's material again in the owner's model.
    file->addFace(file->entitiesOf(leg), {.outer = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});
    file_manager.UpdateDefinitionMesh(leg);
    file_manager.RunPendingJobs();
    // The cache key is the material's entity id, 900, while the faces below carry the id made from
    // its persistent id, 5000.
    const auto& copies = file_manager.GetRecord(idOf(leg)).meshCaches[900];
    ASSERT_EQ(copies.size(), 1u);
    // There are two faces since the rebuild, both without a material of their own, so both take
    // the instance's.
    EXPECT_EQ(materialIds(*copies[0]), (std::vector<int32_t>{5000, 5000}));

    // An image's definition, scanned for where the SDK cannot ask for it, comes from the owner's
    // model too.
    std::vector<InstancePathInfo> image_paths = CollectInstancePaths(file.ref(), entityOf(image), 0);
    ASSERT_EQ(image_paths.size(), 1u);
    file_manager.UpdateDefinitionMesh(GetDefinitionOf(entityOf(image), file.ref()));
    EXPECT_TRUE(file_manager.GetInstanceMesh(image_paths[0], newNode()));

    // The merge mapping is built over the owner's model: past 5000 paths its instances merge.
    for (int k = 0; k < 5000; ++k)
        file->addInstance(file->rootEntities(), leg);
    // No mapping was handed over, so starting the manager builds one. The root "/0" is then its
    // own merge target, which ClassifyPath reports as 2.
    file_manager.onStart();
    EXPECT_EQ(file_manager.entityManager.ClassifyPath("/0"), 2);
    file_manager.onShutdown();
}

TEST_F(MeshManagerTest, TheOwnersExportScopeChoosesTheFaces)
{
    SUComponentDefinitionRef box = model->addDefinition({.name = "Box"});
    SUFaceRef kept = model->addFace(model->entitiesOf(box), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    model->addFace(model->entitiesOf(box), {.outer = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}});
    // Only the first of the two faces is named in the scope, so three points are expected instead
    // of six.
    const std::unordered_set<int32_t> selected = {idOf(kept)};
    const ExportScope scope{1, model->entitiesOf(box), &selected};
    owner.scope = &scope;
    manager.UpdateDefinitionMesh(box);
    EXPECT_EQ(definitionMesh(box)->points.size(), 3u);
}

TEST_F(MeshManagerTest, ToWStringWritesSignedDecimals)
{
    // The smallest int32_t has no positive counterpart, so a conversion that drops the sign by
    // negating the value would overflow on it.
    const std::pair<int32_t, std::u16string> cases[] = {
        {0, u"0"}, {42, u"42"}, {-7, u"-7"}, {std::numeric_limits<int32_t>::min(), u"-2147483648"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ToWString(value), text);
}

// Instances of two definitions (some of them merged into the first), converted in parallel as the
// live update does while the main thread rebuilds a definition as a mesh modification does.
class MeshManagerThreads : public MeshManagerTest {
protected:
    // Places 64 instances directly under the root, merges the first eight paths into the first one
    // and starts the manager with that mapping.
    void SetUp() override
    {
        MeshManagerTest::SetUp();
        leg = addTriangleDefinition("Leg");
        SUComponentDefinitionRef chair = addTriangleDefinition("Chair");
        SUMaterialRef blue = model->addMaterial({.name = "Blue", .color = {0, 0, 255, 255}});
        for (int k = 0; k < 64; ++k) {
            // The three remainders mix definition, shear and material. Instance 3 is a blue chair
            // moved by 3, instance 4 is a leg with shear 0.4 and no material, and instance 12 is a
            // chair with shear 1.2 and no material.
            SUComponentDefinitionRef definition = k % 3 == 0 ? chair : leg;
            const SUTransformation world = k % 4 == 0 ? shear(0.1 * k, k) : su::translation(k, 0, 0);
            instances.push_back(model->addInstance(
                root(), definition, {.transform = world, .material = k % 2 ? blue : SUMaterialRef{}}));
        }
        std::vector<std::string> leg_paths;
        MergeMapping mapping;
        for (SUComponentInstanceRef instance : instances) {
            for (const InstancePathInfo& info : CollectInstancePaths(model.ref(), entityOf(instance), 0)) {
                const std::string path = MakeInstancePathString(info);
                if (SUAreEqual(GetDefinitionOf(entityOf(instance), model.ref()), leg))
                    leg_paths.push_back(path);
                // In an assignment the right side is evaluated first, so the map is still empty
                // for the first path, which becomes its own target. Every value is that same path,
                // so it does not matter which entry begin() returns.
                if (mapping.size() < 8)
                    mapping[path] = mapping.empty() ? path : mapping.begin()->second;
            }
        }
        owner.setPaths(idOf(leg), leg_paths);
        // Handed over before onStart, which would otherwise build a mapping itself.
        manager.entityManager.pendingMapping = mapping;
        manager.onStart();
    }

    // Converts every instance once. Running it again replaces the records, since an instance's
    // path stays the same.
    void convertAll()
    {
        os::parallelFor(size_t(0), instances.size(), [&](size_t i) {
            std::vector<ms::TransformPtr> nodes =
                MakeInstanceNodes(entityOf(instances[i]), model.ref(), manager);
            // The nodes are made outside the lock, so the conversions really overlap in the mesh
            // manager. Only the recording is done one thread at a time.
            std::lock_guard<std::mutex> lock(manager.entityLock);
            for (const ms::TransformPtr& node : nodes)
                manager.entityManager.UpdateRecord(node, true, true);
        });
    }

    // The mesh-modified handling of the main thread, while `busy` holds.
    void rebuildWhile(const std::function<bool()>& busy)
    {
        int rounds = 0;
        // At least three rebuilds take place even if the other thread is done before the loop
        // begins.
        while (busy() || rounds < 3) {
            // The definition itself does not change, so without the reset the update would return
            // after comparing the GUIDs and there would be nothing to race with.
            manager.ResetDefinitionGuid(idOf(leg));
            manager.UpdateDefinitionMesh(leg);
            manager.RunPendingJobs();
            manager.entityManager.MarkSubtreeDirty("/0");
            ++rounds;
        }
    }

    // Every node refers to a tracked copy.
    void expectConsistent()
    {
        size_t nodes = 0;
        manager.entityManager.visitRecords([&](const std::string& path, ms::EntityManagerRecord& record) {
            auto* node = dynamic_cast<ms::Transform*>(record.entity.get());
            // Meshes are transforms too and pass the cast, so they are skipped by isGeometry. What
            // remains are the instance nodes.
            if (!node || node->isGeometry())
                return;
            ++nodes;
            EXPECT_NE(node->reference.find("[unique]"), std::string::npos) << path;
        });
        // Each instance lies directly under the root and so has one path. Merged members keep
        // their own records and are counted as well, which makes 64.
        EXPECT_EQ(nodes, instances.size());
    }

    SUComponentDefinitionRef leg{};
    std::vector<SUComponentInstanceRef> instances;
};

TEST_F(MeshManagerThreads, NodesConvertInParallelWhileTheMainThreadRebuildsADefinition)
{
    std::atomic<bool> done{false};
    // The passes after the first meet copies and records that already exist, while the main thread
    // replaces the meshes behind them.
    std::thread update([&] {
        for (int pass = 0; pass < 3; ++pass)
            convertAll();
        done = true;
    });
    rebuildWhile([&] { return !done; });
    // The records are checked without taking the lock, so the other thread must have ended first.
    update.join();
    expectConsistent();
}

TEST_F(MeshManagerThreads, DefinitionUpdatesOnTheMainThreadWaitForAPrepare)
{
    // Converted before the sender starts, so that its first send has nodes to collect.
    convertAll();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int send = 0; send < 6; ++send) {
            // The lock is held from Prepare to the clearing of the flags, as one send. If it were
            // released in between, a change recorded after collecting could have its flag cleared
            // without having been sent.
            std::lock_guard<std::mutex> lock(manager.entityLock);
            ms::MyEntityManager& entities = manager.entityManager;
            entities.Prepare();
            const std::vector<ms::TransformPtr> transforms = entities.CollectDirtyTransforms();
            // Only the first send is sure to find dirty transforms. Later ones follow a clearing
            // of the flags and depend on how far the main thread has come.
            if (send == 0) {
                EXPECT_FALSE(transforms.empty());
            }
            entities.CollectDirtyGeometries();
            entities.CollectDeletions();
            // Sends 1, 3 and 5 clear the flags, while 0, 2 and 4 leave them set, so the send after
            // each of those prepares the same entities again.
            if (send % 2) // every other send fails
                entities.ClearDirtyFlags();
        }
        done = true;
    });
    rebuildWhile([&] { return !done; });
    sender.join();
    expectConsistent();
}

} // namespace

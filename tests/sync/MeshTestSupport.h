#pragma once
// Fixture of the mesh-manager and instance-node tests: a fake owner over the test's model and a
// mesh manager that writes textures into a scratch folder.
#include "meshutil/Math.h"
#include "sketchup/EditTransform.h"
#include "sketchup/InstancePath.h"
#include "sync/ContextBase.h"
#include "sync/MeshManager.h"
#include "tests/sketchup/ReaderTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace mesh_test {

// The owner the manager asks for instance paths: the paths a test gives per definition id, under a
// mutex as the live context's node-state mutex.
class FakeOwner : public msContextBase {
public:
    explicit FakeOwner(SUModelRef owner_model) { model = owner_model; }

    std::vector<std::string> GetInstancePaths(SUComponentDefinitionRef definition) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++queries;
        auto it = paths.find(GetEntityId(SUComponentDefinitionToEntity(definition)));
        return it == paths.end() ? std::vector<std::string>{} : it->second;
    }
    std::function<void()> WrapOperationTask(std::function<void()> task, bool) override { return task; }
    const ExportScope* GetExportScope() const override { return scope; }

    void setPaths(int32_t definition_id, std::vector<std::string> definition_paths)
    {
        std::lock_guard<std::mutex> lock(mutex);
        paths[definition_id] = std::move(definition_paths);
    }

    std::mutex mutex;
    std::unordered_map<int32_t, std::vector<std::string>> paths;
    std::atomic<int> queries{0}; // GetInstancePaths calls: one per queued build
    const ExportScope* scope = nullptr;
};

inline InstancePathInfo pathWith(const SUTransformation& world, SUMaterialRef material = {})
{
    InstancePathInfo info;
    info.material = material;
    info.world = world;
    return info;
}

// x' = x + a y: not orthogonal for a != 0.
inline SUTransformation shear(double a, double x = 0)
{
    SUTransformation t = su::translation(x, 0, 0);
    t.values[4] = a;
    return t;
}

inline bool nearMatrix(const mu::float4x4& a, const SUTransformation& b)
{
    return mu::NearEqual(a, mu::toFloat4x4(b.values), 1e-5f);
}

class MeshManagerTest : public reader_test::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ResetEditTransCache();
        manager.textureDirectory = scratch.path().string() + "/";
    }
    void TearDown() override
    {
        manager.onShutdown();
        ResetEditTransCache();
        ReaderTest::TearDown();
    }

    // A definition holding the triangle (0, 0, 0), (1, 0, 0), (0, 1, 0).
    SUComponentDefinitionRef addTriangleDefinition(const std::string& name, bool faces_camera = false)
    {
        SUComponentDefinitionRef definition =
            model->addDefinition({.name = name, .always_faces_camera = faces_camera});
        model->addFace(model->entitiesOf(definition), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
        return definition;
    }

    ms::MeshPtr definitionMesh(SUComponentDefinitionRef definition)
    {
        MeshManager::DefinitionRecord& rec = manager.GetRecord(reader_test::idOf(definition));
        manager.RunPendingJobs();
        std::lock_guard<std::mutex> lock(rec.lock);
        return rec.mesh;
    }

    test_support::ScratchFolder scratch;
    FakeOwner owner{model.ref()};
    MeshManager manager{&owner};
};

} // namespace mesh_test

#pragma once
// Fixture of the part tests: the test's model (CurrentModel, inside the embedded interpreter) with
// an export context over it, and helpers to build the stand-in model.
#include "export/ExportContext.h"
#include "export/PartContext.h"
#include "export/PartMapping.h"
#include "meshutil/Math.h"
#include "sketchup/EditTransform.h"
#include "tests/sketchup/ReaderTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <cmath>
#include <initializer_list>
#include <string>

namespace part_test {

using reader_test::entityOf;
using reader_test::idOf;

inline std::string pathOf(std::initializer_list<int32_t> ids)
{
    std::string text = "/0";
    for (int32_t id : ids)
        text += "/" + std::to_string(id);
    return text;
}

// Rotation by 90 degrees about z (x to y), then the translation.
inline SUTransformation turned(double x, double y, double z)
{
    SUTransformation t = su::translation(x, y, z);
    t.values[0] = 0;
    t.values[1] = 1;
    t.values[4] = -1;
    t.values[5] = 0;
    return t;
}

inline bool nearFloat(float a, float b) { return std::fabs(a - b) < 1e-5f; }

inline bool nearMatrix(const mu::float4x4& a, const SUTransformation& b)
{
    return mu::NearEqual(a, mu::toFloat4x4(b.values), 1e-5f);
}

class PartTest : public reader_test::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ResetEditTransCache();
        context.model = model.ref();
    }
    void TearDown() override
    {
        context.ClearParts();
        ResetEditTransCache();
        ReaderTest::TearDown();
    }

    // A definition holding the triangle (0, 0, 0), (1, 0, 0), (0, 1, 0).
    SUComponentDefinitionRef triangleDefinition(const std::string& name)
    {
        SUComponentDefinitionRef definition = model->addDefinition({.name = name});
        model->addFace(model->entitiesOf(definition), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
        return definition;
    }

    // Builds the part map of `depth` with RegisterPartPath as the callback.
    void mapParts(int depth, int selection_only = 0, SUEntityRef active_leaf = {})
    {
        PartPathRegistry registry{context,        {},         scratch.path() / "textures", merge_mapping,
                                  selection_only, active_leaf};
        const PartPathCallback callback = [&](const InstancePathInfo& path, const MyInstancePath& chain,
                                              SUEntitiesParent parent) {
            RegisterPartPath(registry, path, chain, parent);
        };
        context.part_map_builder =
            MakePartMapBuilder(depth, context.model, selection_only, callback, &context.scope);
        RebuildPartMapping(context);
        context.part_map_builder = nullptr;
    }

    test_support::ScratchFolder scratch;
    MergeMapping merge_mapping;
    ExportContext context;
};

} // namespace part_test

/*
 * Writes a small model to a string, loads it through the model file reader and counts what came
 * out with the SketchUp C API, so writer and reader are tested together without a file on disk.
 * The other two tests hand argument lists to parseArguments and compare the resulting settings or
 * the exact error text.
 */
#include "tools/make-model/ModelGenerator.h"

#include "platform/sketchup/ModelFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

su::Model generate(const makemodel::Settings& settings)
{
    std::ostringstream text;
    makemodel::writeModel(text, settings);
    return su::loadModelText(text.str(), ".", "generated");
}

// The getter is passed in, so one helper serves faces and instances alike.
size_t countOf(SUResult (*get)(SUEntitiesRef, size_t*), SUEntitiesRef entities)
{
    size_t n = 0;
    get(entities, &n);
    return n;
}

TEST(MakeModel, GeneratesInstancesOfDefinitionsNestedToTheDepth)
{
    makemodel::Settings settings;
    settings.instances = 7;
    settings.definitions = 3;
    settings.faces = 5;
    settings.depth = 3;
    settings.textured = true;
    su::Model model = generate(settings);

    SUModelRef ref = model.ref();
    size_t n = 0;
    SUModelGetNumComponentDefinitions(ref, &n);
    // 3 definitions on each of 3 levels.
    EXPECT_EQ(n, 9u);
    SUModelGetNumMaterials(ref, &n);
    // Not set above: 4 is the default of Settings::materials.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(countOf(SUEntitiesGetNumInstances, model.rootEntities()), 7u);
    EXPECT_EQ(countOf(SUEntitiesGetNumFaces, model.rootEntities()), 0u);

    std::vector<SUComponentDefinitionRef> definitions(9);
    SUModelGetComponentDefinitions(ref, 9, definitions.data(), &n);
    for (size_t i = 0; i < definitions.size(); ++i) {
        SUEntitiesRef entities = SU_INVALID;
        SUComponentDefinitionGetEntities(definitions[i], &entities);
        // Relies on the definitions being listed in the order written, level by level: 0 to 2 are
        // level 1, 6 to 8 level 3, which holds no further instance.
        size_t level = i / 3 + 1;
        EXPECT_EQ(countOf(SUEntitiesGetNumFaces, entities), 5u);
        EXPECT_EQ(countOf(SUEntitiesGetNumInstances, entities), level < 3 ? 1u : 0u);
        // Definition 0 of each level is used by root instances 0, 3 and 6; 1 by 1 and 4.
        size_t used = 0;
        SUComponentDefinitionGetNumUsedInstances(definitions[i], &used);
        // The deeper levels expect the same counts, though each is placed just once in its parent:
        // a use counts once per placement of the parent.
        EXPECT_EQ(used, i % 3 == 0 ? 3u : 2u) << "definition " << i;
    }

    SUMaterialRef material = SU_INVALID;
    SUModelGetMaterials(ref, 1, &material, &n);
    SUTextureRef texture = SU_INVALID;
    EXPECT_EQ(SUMaterialGetTexture(material, &texture), SU_ERROR_NONE);
    model.release();
}

TEST(MakeModel, ParsesItsCommandLine)
{
    makemodel::Settings s = makemodel::parseArguments(
        {"--instances", "1000", "--definitions", "20", "--faces", "8", "--depth", "4", "--textured",
         "--output", "big.json"});
    EXPECT_EQ(s.instances, 1000u);
    EXPECT_EQ(s.definitions, 20u);
    EXPECT_EQ(s.faces, 8u);
    EXPECT_EQ(s.depth, 4u);
    EXPECT_TRUE(s.textured);
    EXPECT_EQ(s.output, "big.json");
}

TEST(MakeModel, RefusesBadArgumentsWithAText)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"--instances"}, "--instances needs a value"},
             {{"--faces", "ten"}, "--faces needs a whole number, not \"ten\""},
             {{"--faces", "-3"}, "--faces needs a whole number, not \"-3\""},
             {{"--depth", "0"}, "--depth must be at least 1"},
             {{"--colour"}, "unknown option \"--colour\""},
         }) {
        // An exception of another type is not caught here and fails the test too.
        try {
            makemodel::parseArguments(c.arguments);
            ADD_FAILURE() << c.error;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

} // namespace

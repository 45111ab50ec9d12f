/*
 * Checks the operations on whole scenes: import with its converter chain, name flattening, lookup,
 * concat, dump, diff, lerp, and strip with merge. Small builders at the top make pooled
 * one-triangle meshes and bare nodes and put them into scenes. Because the scenes hold shared
 * pointers, a test keeps its own handle to an entity and sees through it what an operation did in
 * place, or compares addresses to tell a shared entity from a copy. Diff, lerp and strip match
 * entities by list position and then by id, which is why many tests build two lists in parallel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/os/DebugOutput.h"
#include "scene/Animation.h"
#include "scene/AnimationClip.h"
#include "scene/AnimationCurve.h"
#include "scene/Asset.h"
#include "scene/Camera.h"
#include "scene/EntityConverter.h"
#include "scene/Light.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/PropertyInfo.h"
#include "scene/Scene.h"

namespace {

using mu::float3;

// Makes a one-triangle mesh whose points depend on `shift`, so two calls with equal arguments give
// equal geometry and a different shift changes the points alone; counts and indices stay the same.
// Position, rotation and scale are set explicitly because a pooled transform starts out unset. The
// data flags come last, since they are derived from the fields filled before.
ms::MeshPtr mesh(int32_t id, const char* path, float shift = 0)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->id = id;
    m->path = path;
    m->position = {0, 0, 0};
    m->rotation = mu::quatf::identity();
    m->scale = {1, 1, 1};
    m->points.assign({{shift, 0, 0}, {1, shift, 0}, {0, 1, shift}});
    m->counts.assign({3});
    m->indices.assign({0, 1, 2});
    m->setupDataFlags();
    return m;
}

// Makes an entity with an id and a path and leaves the other fields as the pool hands them out. It
// does not set up data flags.
template <class T>
std::shared_ptr<T> node(int32_t id, const char* path)
{
    auto t = ms::makePooled<T>();
    t->id = id;
    t->path = path;
    return t;
}

// The list is moved, but its elements are shared pointers: the scene works on the same objects the
// test holds.
ms::ScenePtr sceneOf(std::vector<ms::TransformPtr> entities)
{
    auto s = ms::makePooledScene();
    s->entities = std::move(entities);
    return s;
}

// A null slot shows up as "<empty>", so a hole in the list fails a comparison instead of crashing
// it.
std::vector<std::string> pathsOf(const ms::Scene& s)
{
    std::vector<std::string> out;
    for (const auto& e : s.entities)
        out.push_back(e ? e->path : "<empty>");
    return out;
}

// Turns a chain into names in chain order, so that a test can compare both its members and their
// sequence. A converter of some other type adds no name.
std::vector<std::string> converterNames(const std::vector<ms::EntityConverterPtr>& chain)
{
    std::vector<std::string> names;
    for (const auto& c : chain) {
        if (dynamic_cast<const ms::ScaleConverter*>(c.get()))
            names.push_back("scale");
        else if (dynamic_cast<const ms::FlipX_HandednessCorrector*>(c.get()))
            names.push_back("flip x");
        else if (dynamic_cast<const ms::FlipYZ_ZUpCorrector*>(c.get()))
            names.push_back("flip yz");
        else if (dynamic_cast<const ms::RotateX_ZUpCorrector*>(c.get()))
            names.push_back("rotate x");
    }
    return names;
}

// Expects the scale converter first, then the x mirror, then the up-axis correction. The up-axis
// setting matters for handedness 2 and 3: with 2, setting 1 selects the rotation and the unknown
// setting 5 selects nothing. Handedness 4 adds no converter of its own, so just the scale remains.
// The NaN row guards the scale check: NaN compares unequal to 1, so a plain "differs from 1" test
// would let it into the chain.
TEST(SceneBuildConverters, ChainFollowsScaleHandednessAndUpAxis)
{
    struct Case {
        int32_t handedness;
        float scale;
        int32_t zup;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 1.0f, 0, {}},
        {3, 39.3700787f, 0, {"scale", "flip x", "flip yz"}},
        {2, 1.0f, 1, {"rotate x"}},
        {2, 1.0f, 5, {}},
        {1, 1.0f, 0, {"flip x"}},
        {4, 2.0f, 0, {"scale"}},
        {0, NAN, 0, {}},
    };
    for (const Case& c : cases) {
        ms::SceneImportSettings s;
        s.zup_correction = c.zup;
        auto chain = ms::Scene::buildConverters(s, {c.handedness, c.scale});
        EXPECT_EQ(converterNames(chain), c.expected) << c.handedness << " " << c.scale << " " << c.zup;
    }
    // The converter holds the reciprocal of the scene's scale: 4 gives a factor of 1/4.
    auto chain = ms::Scene::buildConverters({}, {0, 4.0f});
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(static_cast<ms::ScaleConverter&>(*chain[0]).factor(), 0.25f);
}

TEST(SceneImport, AppliesTheChainOnceAndResetsTheSettings)
{
    // Three different values on the axes make a swapped or wrongly signed axis visible in the
    // result.
    auto t = node<ms::Transform>(1, "/t");
    t->position = {39.3700787f, 2 * 39.3700787f, 3 * 39.3700787f};
    auto s = sceneOf({t});
    s->settings = {3, 39.3700787f};
    s->import({});
    // Import leaves neutral settings behind. They yield an empty chain, which is what makes a
    // second import harmless.
    EXPECT_EQ(s->settings.handedness, 0);
    EXPECT_EQ(s->settings.scale_factor, 1.0f);
    // Scaled back to (1, 2, 3), x mirrored, then Z up turned into Y up.
    EXPECT_NEAR(t->position.x, -1, 1e-5f);
    EXPECT_NEAR(t->position.y, 3, 1e-5f);
    EXPECT_NEAR(t->position.z, -2, 1e-5f);
    float3 once = t->position;
    // Compared exactly, without a tolerance: the second import must not touch the position at all.
    s->import({});
    EXPECT_EQ(t->position, once);
}

// Both the entity list and the instance entity list must be refined, hence one mesh in each.
// Refinement replaces the face counts by submeshes, so empty counts together with one submesh
// prove that it ran.
TEST(SceneImport, RefinesMeshesWithTheImportSettingsAndUpdatesBounds)
{
    auto m = mesh(1, "/m");
    // Cleared bounds make the check at the end meaningful: a nonzero extent can then come from the
    // import alone.
    m->bounds = {};
    auto instance = mesh(2, "/i", 2);
    auto s = sceneOf({m});
    s->instance_entities = {instance};
    ms::SceneImportSettings settings;
    settings.max_bone_influence = 255;
    s->import(settings);
    for (const auto& e : {m, instance}) {
        // An exact comparison: the bone influence of 255 must not add a further flag.
        EXPECT_EQ(e->refine_settings.flags, ms::RefineFlags::keep_vertices);
        EXPECT_TRUE(e->counts.empty());
        EXPECT_EQ(e->submeshes.size(), 1u);
    }
    EXPECT_NE(m->bounds.extents.x, 0.0f);
}

// The scene has handedness 1 and scale 2. The key value (2, 4, 6) is halved to (1, 2, 3) and its x
// is mirrored, giving (-1, 2, 3); the leading time stays 0.
TEST(SceneImport, FlattensAssetNamesAndPrunesAndConvertsAnimations)
{
    auto clip = ms::makePooled<ms::AnimationClip>();
    clip->name = "a/b\\c";
    auto animation = ms::Animation::create();
    animation->entity_type = 1;
    animation->path = "/n";
    auto curve = ms::AnimationCurve::create();
    curve->name = "Transform.translation";
    curve->data_type = ms::AnimationCurve::kFloat3;
    // The flags mark the curve as one that the scale and the handedness correction apply to.
    curve->flags = ms::AnimationCurve::kApplyScale | ms::AnimationCurve::kAffectHandedness;
    const float key[] = {0, 2, 4, 6};
    curve->data.assign(reinterpret_cast<const char*>(key), sizeof(key));
    // This curve has a type but no keys, so pruning drops it and one curve remains.
    auto empty = ms::AnimationCurve::create();
    empty->name = "Custom";
    empty->data_type = ms::AnimationCurve::kFloat;
    animation->curves = {curve, empty};
    clip->animations = {animation};

    auto s = ms::makePooledScene();
    s->assets = {clip};
    s->settings = {1, 2.0f};
    s->import({});
    EXPECT_EQ(clip->name, "a_b_c");
    ASSERT_EQ(animation->curves.size(), 1u);
    const float* k = static_cast<const float*>(animation->curves[0]->at(0));
    EXPECT_EQ((std::vector<float>(k, k + 4)), (std::vector<float>{0, -1, 2, 3}));
}

// Paths shrink to their last component, and a name already taken gets a "0" appended. The second
// Cube becomes "/Cube0", so the light that had this name finds it taken and becomes "/Cube00". The
// plain transform is dropped from the list.
TEST(SceneMakeUniqueNames, FlattensToUniqueRootNamesInKeyOrder)
{
    auto a = node<ms::Mesh>(1, "/x/Cube");
    auto b = node<ms::Mesh>(2, "/y/Cube");
    auto c = node<ms::Light>(3, "/Cube0");
    auto g = node<ms::Transform>(4, "/Group");
    auto s = sceneOf({a, b, c, g});
    s->makeUniqueNames();
    EXPECT_EQ(pathsOf(*s), (std::vector<std::string>{"/Cube", "/Cube0", "/Cube00"}));
    // The entities are renamed in place, not replaced: the slots still hold the test's own
    // objects.
    EXPECT_EQ(s->entities[1], b);
    EXPECT_EQ(s->entities[2], c);
    EXPECT_EQ(c->path, "/Cube00");

    // A trailing slash leaves an empty last component. The result is "/" for the first entity and
    // "/0" for the second.
    auto e1 = node<ms::Mesh>(1, "/a/");
    auto e2 = node<ms::Mesh>(2, "/b/");
    auto empty = sceneOf({e1, e2});
    empty->makeUniqueNames();
    EXPECT_EQ(pathsOf(*empty), (std::vector<std::string>{"/", "/0"}));
}

// "/ab" must not match "/a", and neither must "/a/b" as a longer path. Of two entities with the
// same path the earlier one wins, a missing path gives null, and instance entities are not
// searched.
TEST(SceneFindEntity, MatchesWholePathsAndTakesTheFirst)
{
    auto ab = node<ms::Transform>(1, "/a/b");
    auto abx = node<ms::Transform>(2, "/ab");
    auto a1 = node<ms::Transform>(3, "/a");
    auto a2 = node<ms::Transform>(4, "/a");
    auto s = sceneOf({ab, abx, a1, a2});
    EXPECT_EQ(s->findEntity("/a"), a1);
    EXPECT_EQ(s->findEntity("/a/b"), ab);
    EXPECT_EQ(s->findEntity("/c"), nullptr);
    s->instance_entities = {node<ms::Transform>(5, "/i")};
    EXPECT_EQ(s->findEntity("/i"), nullptr);
}

// Runs once as a copy and once as a move. Both append the entities and instance entities and take
// over the settings of `other`; the buffers change hands only on a move. Property infos are not
// appended in either mode, although a move empties the source list.
TEST(SceneConcat, AppendsListsAndMovesBuffersOnRequest)
{
    for (bool move : {false, true}) {
        auto s = sceneOf({node<ms::Transform>(1, "/a")});
        auto other = sceneOf({node<ms::Transform>(2, "/b")});
        other->settings = {2, 3.0f};
        other->instance_entities = {node<ms::Transform>(3, "/i")};
        other->property_infos = {ms::PropertyInfo::create()};
        other->buffers.emplace_back(size_t(16));
        s->concat(*other, move);
        EXPECT_EQ(pathsOf(*s), (std::vector<std::string>{"/a", "/b"}));
        EXPECT_EQ(s->instance_entities.size(), 1u);
        EXPECT_TRUE(s->property_infos.empty());
        EXPECT_EQ(s->settings.handedness, 2);
        EXPECT_EQ(s->buffers.size(), move ? 1u : 0u);
        EXPECT_EQ(other->entities.empty(), move);
        EXPECT_EQ(other->property_infos.empty(), move);
    }
}

TEST(SceneDump, PrintsIdOrderAndPath)
{
    auto a = node<ms::Transform>(7, "/a");
    a->order = 3;
    auto s = sceneOf({a});
    // The recorder has to exist before the dump whose lines it collects.
    os::DebugOutputRecorder recorder;
    s->dump();
    // An empty scene prints just the closing empty line, which accounts for the second one
    // expected below.
    ms::makePooledScene()->dump();
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"Meshtide info:   id:7 order:3 /a\n",
                                                          "Meshtide info: \n", "Meshtide info: \n"}));
}

// With 3 against 4 entities nothing can be paired by position, so the target keeps its own list.
// Diff still takes the load stats of `a` but leaves the settings alone, while lerp does take the
// settings of `a`.
TEST(SceneDiff, ListsOfDifferentLengthsKeepTheEntitiesButTakeLoadStats)
{
    auto a = sceneOf({mesh(1, "/a"), mesh(2, "/b"), mesh(3, "/c")});
    auto b = sceneOf({mesh(1, "/a"), mesh(2, "/b"), mesh(3, "/c"), mesh(4, "/d")});
    a->load_stats.vertex_count = 42;
    a->settings = {1, 2.0f};
    auto d = sceneOf({node<ms::Transform>(9, "/keep")});
    d->diff(a, b);
    EXPECT_EQ(pathsOf(*d), (std::vector<std::string>{"/keep"}));
    EXPECT_EQ(d->load_stats.vertex_count, 42u);
    EXPECT_EQ(d->settings.handedness, 0);

    auto l = sceneOf({node<ms::Transform>(9, "/keep")});
    l->lerp(*a, *b, 0.5f);
    EXPECT_EQ(pathsOf(*l), (std::vector<std::string>{"/keep"}));
    EXPECT_EQ(l->settings.handedness, 1);
}

// The first pair is identical and must be marked unchanged; the second differs in its shift and
// must not be.
TEST(SceneDiff, MarksUnchangedMeshesAndKeepsItsSourceAlive)
{
    auto a = sceneOf({mesh(1, "/a"), mesh(2, "/b", 1)});
    auto b = sceneOf({mesh(1, "/a"), mesh(2, "/b", 2)});
    auto d = ms::makePooledScene();
    d->diff(a, b);
    ASSERT_EQ(d->entities.size(), 2u);
    EXPECT_TRUE(d->entities[0]->isUnchanged());
    EXPECT_FALSE(d->entities[1]->isUnchanged());
    ASSERT_EQ(d->held_scenes.size(), 1u);
    EXPECT_EQ(d->held_scenes[0], a);

    // The result views a's arrays; dropping the caller's handle must not free them.
    const ms::Mesh& viewed = static_cast<const ms::Mesh&>(*d->entities[1]);
    // The value checked next is the shift of 1 from the mesh in `a`. It stays readable because
    // held_scenes owns that scene.
    a.reset();
    EXPECT_EQ(viewed.points[0], (float3{1, 0, 0}));
}

// The third pair has ids 5 and 6, so it cannot be compared. Diff reports an error, dumps both
// scenes and fills the slot with a copy of the entity from `a`.
TEST(SceneDiff, UnpairedPositionsGetADetachedCopyAndAreReported)
{
    auto a = sceneOf({mesh(1, "/a"), mesh(2, "/b"), mesh(5, "/c")});
    auto b = sceneOf({mesh(1, "/a"), mesh(2, "/b"), mesh(6, "/c")});
    // Makes the dump line of this entity differ from the default order 0 of the others.
    a->entities[2]->order = 4;
    auto d = ms::makePooledScene();
    os::DebugOutputRecorder recorder;
    d->diff(a, b);
    EXPECT_EQ(
        recorder.lines(),
        (std::vector<std::string>{"Meshtide error: Scene::diff(): should not be here\n",
                                  "Meshtide info:   id:1 order:0 /a\n", "Meshtide info:   id:2 order:0 /b\n",
                                  "Meshtide info:   id:5 order:4 /c\n", "Meshtide info: \n",
                                  "Meshtide info:   id:1 order:0 /a\n", "Meshtide info:   id:2 order:0 /b\n",
                                  "Meshtide info:   id:6 order:0 /c\n", "Meshtide info: \n"}));
    ASSERT_NE(d->entities[2], nullptr);
    EXPECT_NE(d->entities[2], a->entities[2]);
    const auto& copy = static_cast<const ms::Mesh&>(*d->entities[2]);
    // The copy owns its points, so it does not depend on the storage of `a`.
    EXPECT_FALSE(copy.points.isView());
    EXPECT_EQ(copy.id, 5);
}

// Four pairs, four outcomes: a mesh without constant topology is taken from `a` by pointer, one
// with it is interpolated into a new mesh, a camera is interpolated, and a pair with different ids
// falls back to a copy.
TEST(SceneLerp, SharesGeometryUnlessItsTopologyIsConstant)
{
    auto m1 = mesh(1, "/m", 0);
    auto m2 = mesh(2, "/k", 0);
    m2->entity_flags |= ms::EntityFlags::constant_topology;
    auto cam = node<ms::Camera>(3, "/c");
    cam->near_plane = 1;
    auto a = sceneOf({m1, m2, cam, mesh(4, "/x")});
    auto m2b = mesh(2, "/k", 2);
    m2b->entity_flags |= ms::EntityFlags::constant_topology;
    auto camb = node<ms::Camera>(3, "/c");
    camb->near_plane = 3;
    auto b = sceneOf({mesh(1, "/m", 2), m2b, camb, mesh(7, "/x")});
    auto l = ms::makePooledScene();
    l->lerp(*a, *b, 0.5f);
    ASSERT_EQ(l->entities.size(), 4u);
    EXPECT_EQ(l->entities[0], m1);
    EXPECT_NE(l->entities[1], m2);
    // Halfway between a shift of 0 and a shift of 2.
    EXPECT_EQ(static_cast<ms::Mesh&>(*l->entities[1]).points[0].x, 1.0f);
    EXPECT_EQ(static_cast<ms::Camera&>(*l->entities[2]).near_plane, 2.0f);
    // Ids 4 and 7 do not pair: an owned copy of a's entity, never an empty slot.
    ASSERT_NE(l->entities[3], nullptr);
    EXPECT_NE(l->entities[3], a->entities[3]);
    EXPECT_FALSE(static_cast<ms::Mesh&>(*l->entities[3]).points.isView());
}

TEST(SceneStrip, StripThenMergeGivesBackTheOriginal)
{
    // 25 entities: three chunks on the task scheduler.
    std::vector<ms::TransformPtr> baseList, frameList, originals;
    // Every third mesh equals its base (i = 0, 3, ... 24), the others are shifted by i. Stripping
    // must therefore empty the points of some and keep those of the rest. The originals are cloned
    // at this point because strip changes the frame's meshes in place.
    for (int i = 0; i < 25; ++i) {
        std::string path = "/m" + std::to_string(i);
        baseList.push_back(mesh(i, path.c_str(), 0));
        auto m = mesh(i, path.c_str(), i % 3 == 0 ? 0.0f : float(i));
        frameList.push_back(m);
        originals.push_back(std::static_pointer_cast<ms::Transform>(m->clone(true)));
    }
    auto base = sceneOf(baseList);
    auto frame = sceneOf(frameList);
    // Mesh 0 matches the base and loses its points; mesh 1 differs and keeps them.
    frame->strip(*base);
    EXPECT_TRUE(static_cast<ms::Mesh&>(*frame->entities[0]).points.empty());
    EXPECT_FALSE(static_cast<ms::Mesh&>(*frame->entities[1]).points.empty());
    frame->merge(*base);
    // Indices and counts are the same in base and frame for the whole list, so merge has to give
    // them back even where the points were kept.
    for (int i = 0; i < 25; ++i) {
        const auto& got = static_cast<const ms::Mesh&>(*frame->entities[i]);
        const auto& want = static_cast<const ms::Mesh&>(*originals[i]);
        EXPECT_EQ(got.points, want.points) << i;
        EXPECT_EQ(got.indices, want.indices) << i;
        EXPECT_EQ(got.counts, want.counts) << i;
    }
}

// The second pair has the same path and the same geometry but different ids. It must stay whole,
// since merge could not pair it with the base again.
TEST(SceneStrip, SkipsPositionsWithDifferentIds)
{
    auto base = sceneOf({mesh(1, "/a"), mesh(2, "/b")});
    auto frame = sceneOf({mesh(1, "/a"), mesh(3, "/b")});
    frame->strip(*base);
    EXPECT_TRUE(static_cast<ms::Mesh&>(*frame->entities[0]).points.empty());
    EXPECT_FALSE(static_cast<ms::Mesh&>(*frame->entities[1]).points.empty());
}

} // namespace

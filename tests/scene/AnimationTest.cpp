/*
 * Checks animations and the typed views over them: a view finds or creates curves by name in an
 * animation, which owns them, and keeps plain pointers to them. The prune tests fill curves with
 * unset, default or real keys and look at which ones survive, depending on the kind of entity. The
 * clip tests follow whole clips through writing, reading, hashing and clearing. Keys are written
 * as raw bytes, the time first, so the helpers and tables have to agree with each curve's kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "SceneTestUtil.h"
#include "scene/AnimationClip.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

// Stands for a component that was not set; the prune table builds its unset keys from it.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keeps the stored order, so comparing the result checks the sorting as well as the names.
std::vector<std::string> namesOf(const ms::Animation& a)
{
    std::vector<std::string> r;
    for (const auto& c : a.curves)
        r.push_back(c->name);
    return r;
}

// Appends keys of one float per component after the time.
void setKeys(ms::AnimationCurve& c, std::initializer_list<std::vector<float>> keys)
{
    std::vector<float> flat;
    float t = 0;
    for (const auto& k : keys) {
        // Times count up from 0, one per key: {{1}, {2}} becomes 0, 1, 1, 2.
        flat.push_back(t++);
        flat.insert(flat.end(), k.begin(), k.end());
    }
    // Sets the size to exactly these keys, so what the curve held before is replaced.
    c.data.resize(flat.size() * 4);
    if (!flat.empty())
        std::memcpy(c.data.data(), flat.data(), flat.size() * 4);
}

bool hasCurve(const ms::Animation& a, const char* name) { return a.findCurve(name) != nullptr; }

} // namespace

TEST(AnimationViews, TransformViewCreatesFourCurvesInNameOrder)
{
    auto view = ms::TransformAnimation::create();
    const auto& a = *view->animation;
    EXPECT_EQ(a.entity_type, 1);
    EXPECT_EQ(namesOf(a), (std::vector<std::string>{"Transform.rotation", "Transform.scale",
                                                    "Transform.translation", "Transform.visible"}));
    // Both arrays follow the name order checked above: rotation, scale, translation, visible.
    const int32_t kinds[] = {6, 4, 4, 1};
    const uint32_t flags[] = {2, 6, 3, 8};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.curves[i]->data_type, kinds[i]);
        EXPECT_EQ(a.curves[i]->flags, flags[i]);
    }
    // The view's member points at the curve that the animation owns, so a change through either is
    // seen by both.
    EXPECT_EQ(view->translation, a.curves[2].get());
    // The view's path is the animation's own, not a copy.
    view->path = "/node";
    EXPECT_EQ(a.path, "/node");
}

TEST(AnimationViews, CameraViewAddsSixCurvesBeforeTheTransformOnes)
{
    auto view = ms::CameraAnimation::create();
    const auto& a = *view->animation;
    EXPECT_EQ(a.entity_type, 2);
    // Curves are sorted over the whole animation, so the Camera names come first and the four
    // Transform names follow.
    EXPECT_EQ(namesOf(a),
              (std::vector<std::string>{"Camera.farPlane", "Camera.fieldOfView", "Camera.focalLength",
                                        "Camera.lensShift", "Camera.nearPlane", "Camera.sensorSize",
                                        "Transform.rotation", "Transform.scale", "Transform.translation",
                                        "Transform.visible"}));
    EXPECT_EQ(view->near_plane->flags, 1u);
    EXPECT_EQ(view->far_plane->flags, 1u);
    EXPECT_EQ(view->field_of_view->flags, 0u);
    // Kind 3 has two floats after the time, one for each side of the sensor; kind 5, used for the
    // light's colour below, has four.
    EXPECT_EQ(view->sensor_size->data_type, 3);

    auto light = ms::LightAnimation::create();
    EXPECT_EQ(light->animation->entity_type, 3);
    EXPECT_EQ(light->range->flags, 1u);
    EXPECT_EQ(light->color->data_type, 5);
    EXPECT_EQ(ms::MeshAnimation::create()->animation->entity_type, 4);
}

TEST(AnimationViews, SetupReusesAnExistingCurveWhateverItsKind)
{
    auto a = ms::Animation::create();
    auto scale = ms::AnimationCurve::create();
    scale->name = "Transform.scale";
    // Differs on purpose from kind 4, which the view gives a scale curve that it creates itself.
    scale->data_type = 2;
    a->curves.push_back(scale);
    ms::TransformAnimation view(a);
    // With true, a curve is matched by its name alone and keeps its kind; the three missing ones
    // are added, which makes 4.
    view.setupCurves(true);
    EXPECT_EQ(view.scale, scale.get());
    EXPECT_EQ(scale->data_type, 2);
    EXPECT_EQ(a->curves.size(), 4u);

    // Binding without creating ignores a curve of another kind.
    ms::TransformAnimation bound(a);
    // With false nothing is created and the kind has to match too. The scale curve has kind 2, so
    // its pointer stays null, while translation has kind 4 and is bound.
    bound.setupCurves(false);
    EXPECT_EQ(bound.scale, nullptr);
    EXPECT_NE(bound.translation, nullptr);
}

TEST(AnimationViews, ReserveReachesEveryCurveOfTheAnimation)
{
    auto view = ms::TransformAnimation::create();
    auto extra = ms::AnimationCurve::create();
    extra->name = "Z.custom";
    extra->data_type = 2;
    auto unknown = ms::AnimationCurve::create();
    unknown->name = "Z.unknown";
    const size_t unknown_capacity = unknown->data.capacity();
    // Pushed straight into the animation, so the view has no member for these two and can reach
    // them only through the list.
    view->animation->curves.push_back(extra);
    view->animation->curves.push_back(unknown);
    view->reserve(10);
    // 10 keys of 16 bytes make 160; the visible and extra curves have 8 bytes a key and need 80.
    EXPECT_GE(view->translation->data.capacity(), 160u);
    EXPECT_GE(view->visible->data.capacity(), 80u);
    EXPECT_GE(extra->data.capacity(), 80u);
    // A curve without a known kind has no key size, so reserve passes over it.
    EXPECT_EQ(unknown->data.capacity(), unknown_capacity);
    EXPECT_EQ(view->translation->size(), 0u);
}

TEST(AnimationCurvesLookup, FindAndErase)
{
    auto view = ms::TransformAnimation::create();
    auto& a = *view->animation;
    EXPECT_EQ(a.findCurve("Transform.scale").get(), view->scale);
    // The whole name has to match; a prefix is not enough.
    EXPECT_EQ(a.findCurve("Transform.scal"), nullptr);
    // The second argument asks for a kind as well: the curve has kind 4, so asking for 1 finds
    // nothing.
    EXPECT_EQ(a.findCurve("Transform.scale", 1), nullptr);
    EXPECT_TRUE(a.eraseCurve(view->scale));
    // The curve has left the list, so erasing it again reports false and changes nothing.
    EXPECT_FALSE(a.eraseCurve(view->scale));
    EXPECT_EQ(namesOf(a),
              (std::vector<std::string>{"Transform.rotation", "Transform.translation", "Transform.visible"}));
}

TEST(AnimationPrune, Table)
{
    // A curve goes when no component of any key is set; one finite x in the second key is enough
    // to keep it. What counts as unset depends on the curve: zero drops a camera's field of view
    // but keeps a light's intensity. Entity type 6 keeps even unset keys.
    struct Case {
        const char* what;
        int32_t entity_type;
        const char* curve;
        std::vector<std::vector<float>> keys;
        bool kept;
    } cases[] = {
        {"unset translation", 1, "Transform.translation", {{kInf, kInf, kInf}, {kInf, kInf, kInf}}, false},
        {"one finite x", 1, "Transform.translation", {{kInf, kInf, kInf}, {0, kInf, kInf}}, true},
        {"unset rotation", 1, "Transform.rotation", {{kInf, kInf, kInf, kInf}}, false},
        {"NaN counts as unset", 1, "Transform.scale", {{kInf, std::nanf(""), kInf}}, false},
        {"camera fov zero", 2, "Camera.fieldOfView", {{0}, {0}}, false},
        {"camera fov set", 2, "Camera.fieldOfView", {{0}, {40}}, true},
        {"sensor zero", 2, "Camera.sensorSize", {{0, 0}}, false},
        {"light intensity zero", 3, "Light.intensity", {{0}, {0}}, true},
        {"light intensity unset", 3, "Light.intensity", {{kInf}, {kInf}}, false},
        {"light color unset", 3, "Light.color", {{kInf, kInf, kInf, kInf}}, false},
        {"points translation unset", 5, "Transform.translation", {{kInf, kInf, kInf}}, false},
        {"mesh translation unset", 4, "Transform.translation", {{kInf, kInf, kInf}}, false},
        {"curve entity keeps unset keys", 6, "Transform.translation", {{kInf, kInf, kInf}}, true},
    };
    for (const auto& c : cases) {
        std::shared_ptr<ms::TransformAnimation> view;
        // Only cameras and lights need views of their own here, as the other rows use Transform
        // curves.
        switch (c.entity_type) {
        case 2: view = ms::CameraAnimation::create(); break;
        case 3: view = ms::LightAnimation::create(); break;
        default: view = ms::TransformAnimation::create(); break;
        }
        // Shares ownership, so the animation outlives the view that is released below.
        auto a = view->animation;
        // The default view sets type 1, so rows for types 4, 5 and 6 depend on this line to be
        // pruned as what they claim to be.
        a->entity_type = c.entity_type;
        view.reset();
        auto curve = a->findCurve(c.curve);
        ASSERT_TRUE(curve) << c.what;
        // Same layout as setKeys: the time, then one float per component.
        std::vector<float> flat;
        float t = 0;
        for (const auto& k : c.keys) {
            flat.push_back(t++);
            flat.insert(flat.end(), k.begin(), k.end());
        }
        curve->data.resize(flat.size() * 4);
        std::memcpy(curve->data.data(), flat.data(), flat.size() * 4);
        // Lets go of the test's own reference, so that during pruning the curve is held by the
        // animation alone.
        curve.reset();
        ms::pruneAnimation(a);
        EXPECT_EQ(hasCurve(*a, c.curve), c.kept) << c.what;
        // Every other curve had no keys and is gone.
        EXPECT_EQ(a->curves.size(), c.kept ? 1u : 0u) << c.what;
        // Pruning goes by the entity type but must not change it.
        EXPECT_EQ(a->entity_type, c.entity_type) << c.what;
    }
}

TEST(AnimationPrune, VisibilityCurves)
{
    // All ones means visible throughout and says nothing, so that curve is dropped; a single 0
    // keeps it. A curve without keys passes dropUnsetCurves and goes only in pruneAnimation.
    struct Case {
        std::vector<int32_t> values;
        bool kept_by_drop;
    } cases[] = {{{1, 1, 1}, false}, {{1, 0, 1}, true}, {{}, true}};
    for (const auto& c : cases) {
        auto view = ms::TransformAnimation::create();
        // Not used after dropUnsetCurves, which may remove the curve it refers to.
        auto& vis = *view->visible;
        // 8 bytes a key: a float time at offset 0 and the integer value at offset 4.
        vis.data.resize(c.values.size() * 8);
        for (size_t i = 0; i < c.values.size(); ++i) {
            const float t = float(i);
            std::memcpy(vis.data.data() + i * 8, &t, 4);
            std::memcpy(vis.data.data() + i * 8 + 4, &c.values[i], 4);
        }
        view->dropUnsetCurves();
        EXPECT_EQ(hasCurve(*view->animation, "Transform.visible"), c.kept_by_drop);
        ms::pruneAnimation(view->animation);
        // Of the three rows only 1, 0, 1 is left with a curve: the first lost it above, and the
        // last has no keys.
        EXPECT_EQ(hasCurve(*view->animation, "Transform.visible"), c.kept_by_drop && !c.values.empty());
    }
}

TEST(AnimationPrune, PointsAnimationKeepsItsEntityType)
{
    auto a = ms::Animation::create();
    a->entity_type = 5;
    // There are no curves to prune, yet the type must still come out as 5.
    ms::pruneAnimation(a);
    EXPECT_EQ(a->entity_type, 5);
    // Type 0 names no known entity, but a curve without keys is removed all the same.
    a->entity_type = 0;
    auto empty = ms::AnimationCurve::create();
    empty->name = "x";
    a->curves.push_back(empty);
    ms::pruneAnimation(a);
    EXPECT_TRUE(a->curves.empty());
}

TEST(AnimationClipRecord, WireFormAndRoundTrip)
{
    EXPECT_EQ(ms::AnimationClip().frame_rate, 30.0f);
    auto clip = ms::makePooled<ms::AnimationClip>();
    clip->name = "clip";
    clip->id = 1;
    clip->frame_rate = 24.0f;
    auto a = ms::Animation::create();
    a->entity_type = 3;
    a->path = "/l";
    auto c = ms::AnimationCurve::create();
    c->name = "Light.range";
    c->data_type = 2;
    c->flags = 1;
    // One key at time 0 with value 10, which is 8 bytes in the record.
    setKeys(*c, {{10}});
    a->curves.push_back(c);
    clip->animations.push_back(a);

    // Name, id and frame rate come first, then the number of animations; each has its entity type,
    // path and number of curves, and each curve is laid out as in its own record test.
    const Bytes expected = concat({i32(2), str("clip"), i32(1), f32(24), u32(1), i32(3), str("/l"), u32(1),
                                   str("Light.range"), u32(8), floats({0, 10}), i32(2), u32(1)});
    EXPECT_EQ(bytesOf(*clip), expected);

    auto is = memoryStreamOf(expected);
    // The cast is unchecked and relies on the record having been written from an AnimationClip.
    auto r = std::static_pointer_cast<ms::AnimationClip>(ms::Asset::create(is));
    ASSERT_EQ(r->animations.size(), 1u);
    EXPECT_EQ(r->frame_rate, 24.0f);
    // Even nested this deep, the keys are borrowed from the stream, which has to outlive the clip.
    EXPECT_TRUE(pointsInto(r->animations[0]->curves[0]->data.cdata(), is));
    EXPECT_EQ(bytesOf(*r), expected);
    EXPECT_EQ(r->hash(), clip->hash());
    EXPECT_EQ(r->checksum(), clip->checksum());
}

TEST(AnimationClipRecord, HashAndChecksum)
{
    auto clip = ms::makePooled<ms::AnimationClip>();
    auto a = ms::Animation::create();
    auto c = ms::AnimationCurve::create();
    c->name = "abcd";
    c->data_type = 2;
    c->flags = 2;
    setKeys(*c, {{1}, {2}});
    a->curves.push_back(c);
    clip->animations.push_back(a);

    uint64_t tail;
    // The keys are the floats 0, 1, 1, 2, and the last 8 bytes are the second key: time 1, value
    // 2. The hash of this clip is those bytes read as one integer.
    const float last[2] = {1.0f, 2.0f};
    std::memcpy(&tail, last, 8);
    EXPECT_EQ(clip->hash(), tail);
    uint32_t name_word;
    // Copied as bytes, so the expected word follows the machine's byte order.
    std::memcpy(&name_word, "abcd", 4);
    // The four floats added up as 32-bit words, with 0x3F800000 for 1.0 and 0x40000000 for 2.0.
    // Starting from uint64_t(0) matters: as int the sum would overflow.
    const uint64_t keys = uint64_t(0) + 0x3F800000 + 0x3F800000 + 0x40000000;
    // The last two terms are the kind and the flags, both 2 here.
    EXPECT_EQ(clip->checksum(), name_word + keys + 2 + 2);

    const uint64_t before = clip->checksum();
    a->path = "/moved";
    a->entity_type = 4;
    // Path and entity type do not enter the checksum, so moving an animation does not change it;
    // the flags do, and going from 2 to 3 adds 1.
    EXPECT_EQ(clip->checksum(), before);
    c->flags = 3;
    EXPECT_EQ(clip->checksum(), before + 1);
}

TEST(AnimationClipPool, ClearKeepsTheFrameRateAndReleasesAnimations)
{
    auto clip = ms::makePooled<ms::AnimationClip>();
    clip->frame_rate = 24.0f;
    clip->id = 5;
    auto a = ms::Animation::create();
    a->path = "/a";
    ms::Animation* raw_animation = a.get();
    clip->animations.push_back(a);
    // Leaves the clip as the only owner, so clear() is what returns the animation to the pool.
    a.reset();
    clip->clear();
    // The rate stays at 24 and does not go back to the default 30, while the id is reset to -1.
    EXPECT_EQ(clip->frame_rate, 24.0f);
    EXPECT_EQ(clip->id, -1);
    EXPECT_TRUE(clip->animations.empty());
    auto again = ms::Animation::create();
    // The pool hands out the same object, so the empty path below shows that it was cleared and is
    // not simply new.
    EXPECT_EQ(again.get(), raw_animation);
    EXPECT_TRUE(again->path.empty());
    EXPECT_EQ(again->entity_type, 0);
}

TEST(AnimationClipRecord, DamagedCountsFailCleanly)
{
    // Both counts claim 0xFFFFFFFF entries, but the bytes end inside the first animation. Reading
    // has to mark the stream as failed and leave no half-read animation in the clip.
    const Bytes b =
        concat({i32(2), str(""), i32(-1), f32(30), u32(0xFFFFFFFF), i32(1), str(""), u32(0xFFFFFFFF)});
    readThroughBothStreams(b, [](std::istream& is) {
        auto clip = std::static_pointer_cast<ms::AnimationClip>(ms::Asset::create(is));
        EXPECT_TRUE(is.fail());
        EXPECT_TRUE(clip->animations.empty());
    });
}

/*
 * Fixes the light's record, comparison, interpolation, checksum and pooling. A light is written as
 * the entity header, a transform word with its fields, then a light word with its own fields; the
 * bits of each word say which fields follow. The record cases fill a pooled light, let
 * setupDataFlags derive the bits from the fields, and compare bytes or flags. The strip case
 * follows a delta through writing, reading and merging with its base.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "SceneTestUtil.h"
#include "scene/Light.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

// Infinity marks a float field as unset.
constexpr float kInf = std::numeric_limits<float>::infinity();

std::shared_ptr<ms::Light> newLight() { return ms::makePooled<ms::Light>(); }

} // namespace

TEST(LightRecord, FreshLightWritesDefaultWordAndUnsetFields)
{
    auto light = newLight();
    EXPECT_EQ(light->getType(), ms::EntityType::Light);
    // 62 has bits 1 to 5 set, for code_a, code_b, color, intensity and range, so those five are
    // written even though unset; spot_angle and code_c use bits 6 and 7 and stay out.
    const Bytes expected = concat({entityHeader(3, -1, -1, ""), u32(14), floats({kInf, kInf, kInf}),
                                   floats({kInf, kInf, kInf, kInf}), floats({kInf, kInf, kInf}), u32(62),
                                   i32(-1), i32(-1), floats({kInf, kInf, kInf, kInf}), floats({kInf, kInf})});
    EXPECT_EQ(bytesOf(*light), expected);
    // 62 followed by 32 bytes.
    EXPECT_EQ(expected.size(), 16u + 44u + 4u + 32u);
}

TEST(LightRecord, SetupOfFreshLightLeavesOnlyTheWord)
{
    auto light = newLight();
    light->setupDataFlags();
    // With nothing set, both words drop to 0 and the record to 16 + 4 + 4 = 24 bytes.
    EXPECT_EQ(light->light_data_flags, 0u);
    // clang-format off
    const uint8_t expected[] = {
        0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, // entity
        0x00, 0x00, 0x00, 0x00, // transform word
        0x00, 0x00, 0x00, 0x00, // light word
    };
    // clang-format on
    EXPECT_EQ(bytesOf(*light), Bytes(std::begin(expected), std::end(expected)));
}

TEST(LightRecord, SpotAngleAloneSetsBitSixAndOneField)
{
    auto light = newLight();
    light->spot_angle = 30.0f;
    light->setupDataFlags();
    // Bit 6 is 0x40, and 30.0f is 0x41F00000, stored low byte first.
    EXPECT_EQ(light->light_data_flags, 0x40u);
    // clang-format off
    const uint8_t expected[] = {
        0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, //
        0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x41, // word, 30.0f
    };
    // clang-format on
    EXPECT_EQ(bytesOf(*light), Bytes(std::begin(expected), std::end(expected)));
}

TEST(LightRecord, CodeCTravelsOnlyWithTheProducersBit)
{
    auto light = newLight();
    light->code_c = 5;
    light->setupDataFlags();
    // setupDataFlags does not raise this bit from the value: the 5 stays behind unless has_code_c
    // is set by hand.
    EXPECT_EQ(light->light_data_flags, 0u);
    EXPECT_EQ(bytesOf(*light).size(), 24u);

    // The hand-set 0x80 survives the next setup, which adds 0x02 for code_a, giving 0x82.
    light->light_data_flags |= ms::LightFlags::has_code_c;
    light->code_a = 9;
    light->setupDataFlags();
    EXPECT_EQ(light->light_data_flags, 0x82u);
    const Bytes b = bytesOf(*light);
    EXPECT_EQ(Bytes(b.begin() + 20, b.end()), concat({u32(0x82), i32(9), i32(5)}));
}

TEST(LightRecord, NanCountsAsUnsetForThePresenceBits)
{
    auto light = newLight();
    light->intensity = std::nanf("");
    light->color = {kInf, std::nanf(""), kInf, kInf};
    light->setupDataFlags();
    EXPECT_EQ(light->light_data_flags, 0u);
    // One finite component is enough for the whole color to count as set.
    light->color.w = 1.0f;
    light->setupDataFlags();
    EXPECT_EQ(light->light_data_flags, uint32_t(ms::LightFlags::has_color));
}

TEST(LightRecord, RoundTripsThroughTheEntityFactory)
{
    auto light = newLight();
    light->path = "/sun";
    light->id = 4;
    light->position = {1, 2, 3};
    light->code_a = 2;
    light->color = {1, 0.5f, 0.25f, 1};
    light->intensity = 3;
    light->range = 10;
    light->spot_angle = 45;
    light->code_c = 7;
    light->light_data_flags |= ms::LightFlags::has_code_c;
    light->setupDataFlags();
    const Bytes b = bytesOf(*light);

    readThroughBothStreams(b, [&](std::istream& is) {
        ms::EntityPtr e = ms::Entity::create(is);
        ASSERT_EQ(e->getType(), ms::EntityType::Light);
        auto& l = static_cast<ms::Light&>(*e);
        EXPECT_EQ(l.code_a, 2);
        // code_b was never set, so it is not in the record and the reader keeps its default.
        EXPECT_EQ(l.code_b, -1);
        EXPECT_EQ(l.code_c, 7);
        EXPECT_EQ(l.range, 10.0f);
        EXPECT_EQ(bytesOf(l), b);
    });
}

TEST(LightCompare, EqualityFollowsToleranceAndUnsetRules)
{
    // 1.0001f is stored slightly more than 0.0001 above 1, which already counts as different. NaN
    // matches 3, while infinity matches itself but not 10.
    struct Case {
        float a, b;
        bool equal;
    } cases[] = {
        {1.0f, 1.00005f, true}, {1.0f, 1.0001f, false},      {kInf, kInf, true},
        {kInf, 10.0f, false},   {std::nanf(""), 3.0f, true},
    };
    for (const auto& c : cases) {
        auto l1 = newLight();
        auto l2 = newLight();
        l1->intensity = c.a;
        l2->intensity = c.b;
        EXPECT_EQ(l1->lightEquals(*l2), c.equal) << c.a << " vs " << c.b;
        // Both intensities go back to unset so that range alone decides the next check.
        l1->intensity = l2->intensity = kInf;
        l1->range = c.a;
        l2->range = c.b;
        EXPECT_EQ(l1->lightEquals(*l2), c.equal) << c.a << " vs " << c.b;
    }
    auto l1 = newLight();
    auto l2 = newLight();
    // 0 is a real code, distinct from the default -1, and counts even without its presence bit.
    l2->code_c = 0;
    EXPECT_FALSE(l1->lightEquals(*l2));
}

TEST(LightCompare, StripAgainstEqualBaseLeavesTheWordAloneAndMergeRestores)
{
    auto base = newLight();
    base->path = "/l";
    base->code_a = 1;
    base->code_b = 2;
    base->color = {1, 1, 1, 1};
    base->intensity = 2;
    base->range = 5;
    base->spot_angle = 30;
    base->code_c = 3;
    base->setupDataFlags();

    auto delta = std::static_pointer_cast<ms::Light>(base->clone());
    ASSERT_TRUE(delta->strip(*base));
    EXPECT_TRUE(delta->light_data_flags & ms::LightFlags::unchanged);
    EXPECT_TRUE(delta->isUnchanged());
    const Bytes b = bytesOf(*delta);
    EXPECT_EQ(b, concat({entityHeader(3, -1, -1, ""), u32(delta->data_flags), u32(delta->light_data_flags)}));

    // Dereferencing gives create an lvalue stream that lives until the end of this full
    // expression.
    auto received = std::static_pointer_cast<ms::Light>(
        ms::Entity::create(*std::make_unique<std::istringstream>(std::string(b.begin(), b.end()))));
    EXPECT_EQ(received->code_a, -1);
    ASSERT_TRUE(received->merge(*base));
    EXPECT_EQ(received->path, "/l");
    EXPECT_EQ(received->code_a, 1);
    EXPECT_EQ(received->code_b, 2);
    EXPECT_EQ(received->intensity, 2.0f);
    EXPECT_EQ(received->range, 5.0f);
    EXPECT_EQ(received->spot_angle, 30.0f);
    EXPECT_EQ(received->code_c, 3);
    // merge fills the fields but does not clear the mark.
    EXPECT_TRUE(received->light_data_flags & ms::LightFlags::unchanged);

    // Only the light part differs: the transform word is unchanged, the light word is not.
    auto other = std::static_pointer_cast<ms::Light>(base->clone());
    other->range = 6;
    ASSERT_TRUE(other->strip(*base));
    EXPECT_FALSE(other->light_data_flags & ms::LightFlags::unchanged);
    EXPECT_FALSE(other->isUnchanged());
}

TEST(LightCompare, DiffMarksEqualLightsAndRefusesOtherTypes)
{
    auto a = newLight();
    auto b = newLight();
    auto target = newLight();
    ASSERT_TRUE(target->diff(*a, *b));
    EXPECT_TRUE(target->light_data_flags & ms::LightFlags::unchanged);
    b->intensity = 1;
    // The same target is reused, so diff also has to clear a mark left by the previous call.
    ASSERT_TRUE(target->diff(*a, *b));
    EXPECT_FALSE(target->light_data_flags & ms::LightFlags::unchanged);
    auto t = ms::makePooled<ms::Transform>();
    EXPECT_FALSE(target->diff(*a, *t));
}

TEST(LightLerp, InterpolatesFloatsAndKeepsCodes)
{
    auto a = newLight();
    auto b = newLight();
    a->intensity = 1;
    b->intensity = 3;
    a->color = {0, 0, 0, 0};
    b->color = {1, 2, 3, 4};
    a->code_a = 1;
    b->code_a = 2;
    auto r = std::static_pointer_cast<ms::Light>(a->clone());
    ASSERT_TRUE(r->lerp(*a, *b, 0.5f));
    EXPECT_EQ(r->intensity, 2.0f);
    EXPECT_EQ(r->color.w, 2.0f);
    EXPECT_EQ(r->code_a, 1);
    // Two unset ranges stay unset in the middle, and become NaN (still unset) at the ends.
    EXPECT_EQ(r->range, kInf);
    // At 0 one weight is zero, and zero times infinity is NaN; at 0.5 the sum of two halves stays
    // infinite.
    ASSERT_TRUE(r->lerp(*a, *b, 0.0f));
    EXPECT_TRUE(std::isnan(r->range));
    r->setupDataFlags();
    EXPECT_FALSE(r->light_data_flags & ms::LightFlags::has_range);
}

TEST(LightChecksum, CodesAAndBAreSignExtendedCodeCIsNot)
{
    auto light = newLight();
    auto t = ms::makePooled<ms::Transform>();
    const uint64_t inf_bits = 0x7F800000u;
    // Converting -1 to 64 bits sets all of them, so each of the first two codes lowers the
    // wrapping sum by 1, while code_c adds 4294967295. The seven floats enter as bit patterns,
    // 0x7F800000 for infinity: four of color, then intensity, range and spot_angle.
    const uint64_t expected =
        t->checksumTrans() + uint64_t(-1) + uint64_t(-1) + 4 * inf_bits + 3 * inf_bits + 0xFFFFFFFFu;
    EXPECT_EQ(light->checksumTrans(), expected);
}

TEST(LightPool, CloneCopiesEveryLevelAndReleaseClears)
{
    auto light = newLight();
    light->path = "/x";
    light->order = 12;
    light->code_b = 8;
    // 0x81 does not match the fields, so finding it in the clone shows the word is copied, not
    // derived anew.
    light->light_data_flags = 0x81;
    auto c = std::static_pointer_cast<ms::Light>(light->clone(true));
    EXPECT_EQ(c->getType(), ms::EntityType::Light);
    EXPECT_EQ(c->path, "/x");
    EXPECT_EQ(c->order, 12);
    EXPECT_EQ(c->code_b, 8);
    EXPECT_EQ(c->light_data_flags, 0x81u);

    ms::Light* raw = c.get();
    // light is still held, so the object newLight returns next is the one given back here.
    c.reset();
    auto again = newLight();
    ASSERT_EQ(again.get(), raw);
    EXPECT_EQ(again->path, "");
    EXPECT_EQ(again->code_b, -1);
    EXPECT_EQ(again->light_data_flags, 62u);
    EXPECT_EQ(again->order, 0);
}

/*
 * Checks how a camera is written, read, compared, reduced to a delta, blended, summed, copied and
 * cleared. Two flag words steer the byte form: one for the transform part and one for the camera
 * fields, where a set bit means that the field follows. setupDataFlags() derives most of these
 * bits from the field values, so the tests call it before they look at the flags or at a compact
 * record. strip() and merge() work as a pair, the first marking what equals a base and the second
 * filling it in again.
 */
#include "scene/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SceneTestUtil.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

const float kNaN = std::nanf("");

// The 16-byte entity part with an empty path, then a transform word of 0, which says that no
// position, rotation or scale follows: 20 bytes.
Bytes cameraHeader() { return concat({u32(2), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(""), u32(0)}); }

TEST(Camera, FreshCameraWritesItsFlagByteOnly)
{
    auto c = ms::makePooled<ms::Camera>();
    const float inf = std::numeric_limits<float>::infinity();
    // Before setupDataFlags() the transform word is 14, bits 1 to 3, so the unset fields are
    // written too: 3 + 4 + 3 floats, each of them infinity. The call then clears those bits and
    // the floats disappear.
    EXPECT_EQ(bytesOf(*c), concat({u32(2), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(""), u32(14),
                                   floats({inf, inf, inf, inf, inf, inf, inf, inf, inf, inf}), u32(2),
                                   Bytes({0, 0, 0, 0})}));
    c->setupDataFlags();
    EXPECT_EQ(c->camera_data_flags, 2u);
    EXPECT_EQ(bytesOf(*c), concat({cameraHeader(), u32(2), Bytes({0, 0, 0, 0})}));
}

TEST(Camera, EveryFieldIsWrittenInBitOrder)
{
    ms::Camera c;
    c.camera_flag = true;
    c.field_of_view = 40;
    c.near_plane = 0.5f;
    c.far_plane = 100;
    c.focal_length = 35;
    c.sensor_size = {36, 24};
    c.lens_shift = {0.5f, 0};
    c.matrix_a = mu::float4x4::identity();
    c.matrix_b = mu::float4x4::identity();
    c.matrix_b[12] = 3;
    c.camera_value = 5;
    // This bit has to be set by hand, and setupDataFlags() on the next line keeps it. Together
    // with the derived bits 1 to 9 it gives 0x7FE.
    c.camera_data_flags |= ms::CameraFlags::has_camera_value;
    c.setupDataFlags();
    EXPECT_EQ(c.camera_data_flags, 0x7FEu);

    const Bytes expected = concat({
        cameraHeader(),
        u32(0x7FE),
        Bytes({1, 0, 0, 0}),
        floats({40, 0.5f, 100, 35, 36, 24, 0.5f, 0}),
        floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
        floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}),
        u32(5),
    });
    EXPECT_EQ(bytesOf(c), expected);

    mu::MemoryStream memory(bufferOf(expected));
    ms::EntityPtr back = ms::Entity::create(memory);
    ASSERT_EQ(back->getType(), ms::EntityType::Camera);
    EXPECT_EQ(bytesOf(*back), expected);
    EXPECT_TRUE(static_cast<ms::Camera&>(*back).camera_flag);
}

TEST(Camera, FlagByteReadsAsTrueWhenNonZero)
{
    // A first byte of 7 counts as true, and the padding bytes 1, 2, 3 are skipped without having
    // to be zero.
    auto in = stringStreamOf(concat({cameraHeader(), u32(2), Bytes({7, 1, 2, 3})}));
    ms::EntityPtr e = ms::Entity::create(in);
    EXPECT_TRUE(static_cast<ms::Camera&>(*e).camera_flag);
}

TEST(Camera, CameraValueIsWrittenOnlyWithItsBitSetByHand)
{
    ms::Camera c;
    c.camera_value = 5;
    c.setupDataFlags();
    EXPECT_EQ(c.camera_data_flags & ms::CameraFlags::has_camera_value, 0u);
    // Eight bytes are the camera word and the padded flag byte. The value adds four more once its
    // bit is set, although 5 was stored from the start.
    EXPECT_EQ(bytesOf(c).size(), cameraHeader().size() + 8);
    c.camera_data_flags |= ms::CameraFlags::has_camera_value;
    EXPECT_EQ(bytesOf(c).size(), cameraHeader().size() + 12);
}

// One row sets a single field on a fresh camera and names the presence bit to look at. The setters
// capture nothing, which lets the lambdas convert to plain function pointers.
struct FlagCase {
    const char* what;
    void (*set)(ms::Camera&);
    uint32_t bit;
    bool expected;
};

TEST(Camera, PresenceBitsFollowTheirNaNRules)
{
    // For the scalar lens fields a NaN counts as present, as if the rule were "not (value <= 0)",
    // which is true for NaN. The field of view shows the other side: 0 and -1 are absent, 0.5 is
    // present.
    const FlagCase cases[] = {
        {"fov 0", [](ms::Camera& c) { c.field_of_view = 0; }, ms::CameraFlags::has_field_of_view, false},
        {"fov -1", [](ms::Camera& c) { c.field_of_view = -1; }, ms::CameraFlags::has_field_of_view, false},
        {"fov 0.5", [](ms::Camera& c) { c.field_of_view = 0.5f; }, ms::CameraFlags::has_field_of_view, true},
        {"fov NaN", [](ms::Camera& c) { c.field_of_view = kNaN; }, ms::CameraFlags::has_field_of_view, true},
        {"near NaN", [](ms::Camera& c) { c.near_plane = kNaN; }, ms::CameraFlags::has_near_plane, true},
        {"far NaN", [](ms::Camera& c) { c.far_plane = kNaN; }, ms::CameraFlags::has_far_plane, true},
        {"focal NaN", [](ms::Camera& c) { c.focal_length = kNaN; }, ms::CameraFlags::has_focal_length, true},
        {"sensor (0, 36)",
         [](ms::Camera& c) {
             // One component other than zero is enough for the pair to count as present.
             c.sensor_size = {0, 36};
         },
         ms::CameraFlags::has_sensor_size, true},
        {"sensor NaN",
         [](ms::Camera& c) {
             // The pairs treat NaN the opposite way from the scalars: it does not make them
             // present.
             c.sensor_size = {kNaN, 0};
         },
         ms::CameraFlags::has_sensor_size, false},
        {"sensor -0",
         [](ms::Camera& c) {
             // Negative zero equals zero by value, so the pair stays absent. In matrix_b the same
             // -0.0f sets the bit, because there the sign bit alone makes the matrix differ from
             // zero.
             c.sensor_size = {-0.0f, 0};
         },
         ms::CameraFlags::has_sensor_size, false},
        {"shift NaN",
         [](ms::Camera& c) {
             c.lens_shift = {kNaN, kNaN};
         },
         ms::CameraFlags::has_lens_shift, false},
        {"shift -1",
         [](ms::Camera& c) {
             // A negative shift is a real value here, unlike a negative field of view.
             c.lens_shift = {0, -1};
         },
         ms::CameraFlags::has_lens_shift, true},
        {"matrix a zero", [](ms::Camera&) {}, ms::CameraFlags::has_matrix_a, false},
        {"matrix a identity", [](ms::Camera& c) { c.matrix_a = mu::float4x4::identity(); },
         ms::CameraFlags::has_matrix_a, true},
        {"matrix b -0", [](ms::Camera& c) { c.matrix_b[7] = -0.0f; }, ms::CameraFlags::has_matrix_b, true},
    };
    for (const FlagCase& fc : cases) {
        ms::Camera c;
        fc.set(c);
        c.setupDataFlags();
        EXPECT_EQ((c.camera_data_flags & fc.bit) != 0, fc.expected) << fc.what;
        EXPECT_NE(c.camera_data_flags & ms::CameraFlags::has_camera_flag, 0u) << "bit 1 untouched";
    }
}

struct CameraEqualityCase {
    const char* what;
    void (*change)(ms::Camera&);
    bool equal;
};

TEST(Camera, EqualityTolerancesAndNaNRules)
{
    // The steps enclose the tolerance: a difference of 0.00005 is still equal and 0.0002 is not. A
    // NaN in the field of view passes as equal, while a NaN in a matrix makes the cameras differ.
    const CameraEqualityCase cases[] = {
        {"same", [](ms::Camera&) {}, true},
        {"near +0.0002", [](ms::Camera& c) { c.near_plane += 0.0002f; }, false},
        {"near +0.00005", [](ms::Camera& c) { c.near_plane += 0.00005f; }, true},
        {"fov NaN", [](ms::Camera& c) { c.field_of_view = kNaN; }, true},
        {"matrix NaN", [](ms::Camera& c) { c.matrix_a[3] = kNaN; }, false},
        {"matrix +0.00005", [](ms::Camera& c) { c.matrix_a[0] += 0.00005f; }, true},
        {"matrix +0.0002", [](ms::Camera& c) { c.matrix_b[0] += 0.0002f; }, false},
        {"flag", [](ms::Camera& c) { c.camera_flag = true; }, false},
        {"value", [](ms::Camera& c) { c.camera_value = 0; }, false},
    };
    for (const CameraEqualityCase& ec : cases) {
        ms::Camera a;
        a.near_plane = 0.1f;
        a.matrix_a = mu::float4x4::identity();
        // The change goes into a copy, so the two cameras differ in that one field only.
        ms::Camera b = a;
        ec.change(b);
        EXPECT_EQ(a.equalsCamera(b), ec.equal) << ec.what;
    }
}

TEST(Camera, StripMarksBothWordsAndIsUnchangedNeedsBoth)
{
    ms::Camera base;
    base.path = "/cam";
    base.field_of_view = 40;
    base.position = {1, 2, 3};
    base.setupDataFlags();

    ms::Camera same = base;
    ASSERT_TRUE(same.strip(base));
    EXPECT_TRUE(same.data_flags & ms::TransformFlags::unchanged);
    EXPECT_TRUE(same.camera_data_flags & ms::CameraFlags::unchanged);
    EXPECT_TRUE(same.isUnchanged());
    // A fully stripped camera shrinks to 24 bytes. Even the path is written empty, so the record
    // can only be understood together with its base.
    EXPECT_EQ(bytesOf(same), concat({u32(2), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(""),
                                     u32(same.data_flags), u32(same.camera_data_flags)}));

    ms::Camera lens = base;
    // Only the camera word loses its mark here, and one changed word is enough to make
    // isUnchanged() false.
    lens.field_of_view = 50;
    ASSERT_TRUE(lens.strip(base));
    EXPECT_TRUE(lens.data_flags & ms::TransformFlags::unchanged);
    EXPECT_FALSE(lens.camera_data_flags & ms::CameraFlags::unchanged);
    EXPECT_FALSE(lens.isUnchanged());

    // Merge with the base restores the camera fields of an unchanged delta.
    auto in = stringStreamOf(bytesOf(same));
    ms::EntityPtr delta = ms::Entity::create(in);
    ASSERT_TRUE(delta->merge(base));
    EXPECT_EQ(static_cast<ms::Camera&>(*delta).field_of_view, 40);
    EXPECT_EQ(delta->path, "/cam");
}

TEST(Camera, LerpInterpolatesLensFloatsAndKeepsMatrices)
{
    ms::Camera a, b;
    a.field_of_view = 40;
    b.field_of_view = 80;
    a.sensor_size = {0, 10};
    b.sensor_size = {4, 30};
    b.matrix_a = mu::float4x4::identity();
    b.camera_value = 3;
    ms::Camera r = a;
    // The 9 is in neither input, so finding it afterwards proves that lerp() leaves the matrix
    // alone.
    r.matrix_a[0] = 9;
    ASSERT_TRUE(r.lerp(a, b, 0.25f));
    // 40 + (80 - 40) * 0.25 = 50, and the sensor pair gives 0 + 4 * 0.25 = 1 and 10 + 20 * 0.25 =
    // 15.
    EXPECT_EQ(r.field_of_view, 50);
    EXPECT_EQ(r.sensor_size, (mu::float2{1, 15}));
    EXPECT_EQ(r.matrix_a[0], 9);
    EXPECT_EQ(r.camera_value, -1);
}

TEST(Camera, ChecksumAddsBitPatternsNotValues)
{
    ms::Camera c;
    const uint64_t base = c.checksumTrans();
    c.field_of_view = 1.0f;
    // 1.0f has the bit pattern 0x3F800000, and that integer is added rather than 1.
    EXPECT_EQ(c.checksumTrans(), base + 0x3F800000u);
    c.camera_flag = true;
    EXPECT_EQ(c.checksumTrans(), base + 0x3F800000u + 1);
}

TEST(Camera, ClearAndCloneCoverEveryField)
{
    ms::Camera c;
    c.path = "/c";
    c.order = 4;
    c.field_of_view = 3;
    c.matrix_a = mu::float4x4::identity();
    // The flags are set by hand and do not match the fields, which shows that clone() copies the
    // word instead of deriving it again.
    c.camera_data_flags = 0x7FF;
    ms::EntityPtr copy = c.clone();
    auto& cc = static_cast<ms::Camera&>(*copy);
    EXPECT_EQ(cc.order, 4);
    EXPECT_EQ(cc.camera_data_flags, 0x7FFu);
    EXPECT_EQ(cc.matrix_a, mu::float4x4::identity());
    EXPECT_EQ(bytesOf(cc), bytesOf(c));

    c.clear();
    ms::Camera fresh;
    EXPECT_EQ(bytesOf(c), bytesOf(fresh));
    // Equal bytes do not cover these two fields, since the flags of a fresh camera leave them out
    // of the record. They are therefore checked directly.
    EXPECT_EQ(c.matrix_a, mu::float4x4::zero());
    EXPECT_EQ(c.camera_value, -1);
}

} // namespace

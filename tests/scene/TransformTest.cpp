/*
 * Checks which fields of a ms::Transform reach the stream, how transforms are compared, stripped,
 * merged and blended, and how long borrowed property data lives. Much of it turns on data_flags, a
 * word whose bits say which optional fields follow it. The writer uses that word as it stands, so
 * a test calls setupDataFlags after changing fields whose bytes it will check. An infinite
 * component marks a vector as unset, and bit 0 of the word marks a transform as unchanged from its
 * base.
 */
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SceneTestUtil.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

// Entity header of a transform with id -1, host_id -1 and the given path.
Bytes transformHeader(const std::string& path = "")
{
    return concat({u32(1), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), str(path)});
}

ms::Variant intProperty(const std::string& name, int32_t value)
{
    ms::Variant v;
    v.name = name;
    v.setType1(value);
    return v;
}

TEST(Transform, FreshTransformWritesDefaultFlagsAndUnsetVectors)
{
    auto t = ms::makePooled<ms::Transform>();
    // Before setupDataFlags the word is the default 14, bits 1 to 3, so position, rotation and
    // scale are written although unset: 4 + 12 + 16 + 12 = 44 bytes after the header. Recomputing
    // the flags drops them and leaves a zero word.
    const Bytes expected = concat({transformHeader(), u32(14), floats({kInf, kInf, kInf}),
                                   floats({kInf, kInf, kInf, kInf}), floats({kInf, kInf, kInf})});
    EXPECT_EQ(bytesOf(*t), expected);
    EXPECT_EQ(expected.size(), 16u + 44u);

    t->setupDataFlags();
    EXPECT_EQ(t->data_flags, 0u);
    EXPECT_EQ(bytesOf(*t), concat({transformHeader(), u32(0)}));
}

TEST(Transform, IdentityCarriesZeroPositionUnitRotationAndUnitScale)
{
    ms::Transform t;
    t.setIdentity();
    t.setupDataFlags();
    EXPECT_EQ(t.data_flags, 14u);
    EXPECT_EQ(bytesOf(t), concat({transformHeader(), u32(14), floats({0, 0, 0}), floats({0, 0, 0, 1}),
                                  floats({1, 1, 1})}));
    EXPECT_EQ(t.local_matrix, mu::float4x4::identity());
    EXPECT_EQ(t.world_matrix, mu::float4x4::identity());
}

TEST(Transform, EveryOptionalFieldIsWrittenInBitOrder)
{
    ms::Transform t;
    t.path = "/0/5";
    t.position = {1, 2, 3};
    t.rotation = {0, 0, 0, 1};
    t.scale = {2, 2, 2};
    t.visibility = ~0u & ~ms::Transform::kVisible;
    t.aux_int1 = 11;
    t.aux_int2 = 12;
    t.reference = "/mesh";
    t.addUserProperty(intProperty("k", 7));
    // Bits 5 and 6 are set by hand before the call. The expected 0x1FE, bits 1 to 8, shows that
    // setupDataFlags adds the other bits without clearing these two.
    t.data_flags |= ms::TransformFlags::has_aux_int1 | ms::TransformFlags::has_aux_int2;
    t.setupDataFlags();
    EXPECT_EQ(t.data_flags, 0x1FEu) << "bits 5 and 6 survive setupDataFlags";

    // The fields follow the word from bit 1 up to bit 8. The last group, for bit 8, is the
    // property count 1, the name, then the words 1 and 4 and the value 7.
    const Bytes expected = concat({
        transformHeader("/0/5"),
        u32(0x1FE),
        floats({1, 2, 3}),
        floats({0, 0, 0, 1}),
        floats({2, 2, 2}),
        u32(0xFFFFFFFBu),
        u32(11),
        u32(12),
        str("/mesh"),
        u32(1),
        str("k"),
        u32(1),
        u32(4),
        u32(7),
    });
    EXPECT_EQ(bytesOf(t), expected);

    // Borrowed and copied reads give the same transform back.
    readThroughBothStreams(expected, [&](std::istream& in, const mu::MemoryStream* memory) {
        ms::TransformPtr read = ms::Transform::read(in);
        EXPECT_EQ(bytesOf(*read), expected);
        if (memory)
            EXPECT_TRUE(pointsInto(read->user_properties[0].getData(), *memory));
        else
            EXPECT_FALSE(read->user_properties[0].data.isView());
    });
}

struct VisibilityCase {
    uint32_t visibility;
    bool written;
};

TEST(Transform, VisibilityIsWrittenUnlessEveryBitIsSet)
{
    // Only the value with all 32 bits set, which is also the default, is left out; 0 is a real
    // setting and gets written.
    const VisibilityCase cases[] = {{~0u, false}, {~0u & ~4u, true}, {4u, true}, {0u, true}};
    for (const VisibilityCase& c : cases) {
        ms::Transform t;
        t.visibility = c.visibility;
        t.setupDataFlags();
        EXPECT_EQ((t.data_flags & ms::TransformFlags::has_visibility) != 0, c.written)
            << std::hex << c.visibility;
    }
}

struct PresenceCase {
    mu::float3 position;
    bool present;
};

TEST(Transform, NaNComponentsCountAsUnset)
{
    // A vector is present once one component is neither NaN nor +infinity: the 0 in {NaN, 0, inf}
    // is enough, and so is -infinity.
    const PresenceCase cases[] = {
        {{kInf, kInf, kInf}, false}, {{kNaN, kInf, kNaN}, false}, {{kNaN, 0, kInf}, true},
        {{-kInf, kInf, kInf}, true}, {{0, 0, 0}, true},
    };
    for (const PresenceCase& c : cases) {
        ms::Transform t;
        t.position = c.position;
        t.scale = c.position;
        // w stays unset, so the rotation's presence depends on the same three components and all
        // three flags must agree.
        t.rotation = {c.position.x, c.position.y, c.position.z, kInf};
        t.setupDataFlags();
        const uint32_t all = ms::TransformFlags::has_position | ms::TransformFlags::has_rotation |
                             ms::TransformFlags::has_scale;
        EXPECT_EQ(t.data_flags & all, c.present ? all : 0u)
            << c.position.x << " " << c.position.y << " " << c.position.z;
    }
}

struct EqualityCase {
    float a, b;
    bool equal;
};

TEST(Transform, EqualityToleratesLessThanOneTenThousandthAndNaNDifferences)
{
    // The results fit one rule: components differ when |a - b| >= 0.0001. Comparisons with NaN are
    // false, so NaN equals anything, and so does inf against inf, whose difference is NaN. Testing
    // for |a - b| < 0.0001 instead would turn those cases into differences.
    const EqualityCase cases[] = {
        {0.0f, 0.0001f, false}, {0.0f, 0.00005f, true}, {kInf, kInf, true},   {kInf, 0.0f, false},
        {kNaN, kNaN, true},     {kNaN, 1.0f, true},     {-kInf, kInf, false}, {5.0f, 5.0f, true},
    };
    for (const EqualityCase& c : cases) {
        ms::Transform a, b;
        a.position = {0, c.a, 0};
        b.position = {0, c.b, 0};
        EXPECT_EQ(a.equalsTransform(b), c.equal) << c.a << " vs " << c.b;
        ms::Transform r;
        // diff returns true for equal and unequal inputs alike; the answer is in the unchanged bit
        // of the result.
        EXPECT_TRUE(r.diff(a, b));
        EXPECT_EQ(r.isUnchanged(), c.equal);
    }
}

TEST(Transform, EqualityComparesIntegersReferenceAndProperties)
{
    ms::Transform a, b;
    a.addUserProperty(intProperty("p", 1));
    b.addUserProperty(intProperty("p", 1));
    EXPECT_TRUE(a.equalsTransform(b));
    b.user_properties[0].setType1(2);
    EXPECT_FALSE(a.equalsTransform(b));
    // Copying a over b undoes the previous change, so the next check sees only its own.
    b = a;
    b.reference = "/r";
    EXPECT_FALSE(a.equalsTransform(b));
    b = a;
    b.aux_int2 = 1;
    EXPECT_FALSE(a.equalsTransform(b));
    b = a;
    b.order = 9;
    b.local_matrix = mu::float4x4::zero();
    b.path = "/other";
    EXPECT_TRUE(a.equalsTransform(b)) << "path, order and matrices take no part";
}

TEST(Transform, StripAgainstIdenticalBaseLeavesOnlyTheWordAndMergeRestores)
{
    ms::Transform base;
    base.path = "/n";
    base.position = {1, 2, 3};
    base.reference = "/m";
    base.addUserProperty(intProperty("a", 4));
    base.setupDataFlags();

    ms::Transform t = base;
    ASSERT_TRUE(t.strip(base));
    EXPECT_TRUE(t.isUnchanged());
    EXPECT_TRUE(t.path.empty());
    EXPECT_EQ(bytesOf(t), concat({transformHeader(), u32(t.data_flags)}));

    // Going through bytes gives a delta that holds none of the stripped values, so whatever merge
    // restores has to come from base.
    auto in = stringStreamOf(bytesOf(t));
    ms::TransformPtr delta = ms::Transform::read(in);
    EXPECT_EQ(delta->reference, "");
    ASSERT_TRUE(delta->merge(base));
    EXPECT_EQ(delta->path, "/n");
    EXPECT_EQ(delta->position, base.position);
    EXPECT_EQ(delta->reference, "/m");
    EXPECT_EQ(delta->user_properties, base.user_properties);
    EXPECT_TRUE(delta->isUnchanged()) << "the word keeps bit 0";

    ms::Transform moved = base;
    moved.position.x += 1;
    ASSERT_TRUE(moved.strip(base));
    EXPECT_FALSE(moved.isUnchanged());
}

TEST(Transform, LerpInterpolatesPositionScaleAndRotation)
{
    ms::Transform a, b, r;
    a.position = {0, 0, 0};
    b.position = {2, 4, 6};
    a.scale = {1, 1, 1};
    b.scale = {3, 3, 3};
    a.rotation = {0, 0, 0, 1};
    // A half turn about z. Halfway there from no rotation is a quarter turn, so z and w are both
    // sin 45 degrees, 0.7071068.
    b.rotation = {0, 0, 1, 0};
    r.reference = "/kept";
    ASSERT_TRUE(r.lerp(a, b, 0.5f));
    EXPECT_EQ(r.position, (mu::float3{1, 2, 3}));
    EXPECT_EQ(r.scale, (mu::float3{2, 2, 2}));
    EXPECT_NEAR(r.rotation.z, 0.7071068f, 1e-6f);
    EXPECT_NEAR(r.rotation.w, 0.7071068f, 1e-6f);
    EXPECT_EQ(r.reference, "/kept");
}

TEST(Transform, AssignMatrixTakesTranslationRotationAndScale)
{
    ms::Transform t;
    mu::float4x4 m = mu::float4x4::identity();
    m[0] = 2;
    m[5] = 3;
    m[10] = 4;
    m[12] = 7;
    m[13] = 8;
    m[14] = 9;
    t.assignMatrix(m);
    EXPECT_EQ(t.position, (mu::float3{7, 8, 9}));
    EXPECT_EQ(t.scale, (mu::float3{2, 3, 4}));
    EXPECT_NEAR(t.rotation.w, 1.0f, 1e-6f);
    EXPECT_EQ(t.local_matrix, mu::float4x4::identity()) << "matrices untouched";
    EXPECT_EQ(t.data_flags, ms::TransformFlags::defaults);

    mu::float4x4 mirror = mu::float4x4::identity();
    // Mirroring x alone makes the determinant negative, and the sign then goes on all three
    // scales, not just on x. A scale of -1 on each axis with a half turn about x gives the same
    // matrix.
    mirror[0] = -1;
    t.assignMatrix(mirror);
    EXPECT_EQ(t.scale, (mu::float3{-1, -1, -1}));

    mu::float4x4 almost = mu::float4x4::identity();
    // A scale only 0.00005 away from 1 must come back as 1.
    almost[0] = almost[5] = almost[10] = 1.00005f;
    t.assignMatrix(almost);
    EXPECT_EQ(t.scale, (mu::float3{1, 1, 1}));

    // A quarter turn about z.
    mu::float4x4 turn = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    t.assignMatrix(turn);
    EXPECT_NEAR(t.rotation.z, 0.7071068f, 1e-6f);
    EXPECT_NEAR(t.rotation.w, 0.7071068f, 1e-6f);
    EXPECT_EQ(t.scale, (mu::float3{1, 1, 1}));
}

TEST(Transform, UserPropertiesAreKeptSortedByName)
{
    ms::Transform t;
    t.addUserProperty(intProperty("b", 1));
    t.addUserProperty(intProperty("a", 2));
    t.addUserProperty(intProperty("ab", 3));
    ASSERT_EQ(t.user_properties.size(), 3u);
    EXPECT_EQ(t.user_properties[0].name, "a");
    EXPECT_EQ(t.user_properties[1].name, "ab");
    EXPECT_EQ(t.user_properties[2].name, "b");
}

TEST(Transform, ChecksumCountsWholeWordsOfTheReference)
{
    ms::Transform t;
    const uint64_t base = t.checksumTrans();
    // The reference is summed as little-endian 32-bit words: three bytes make no whole word and
    // add nothing, while "abcd" adds 0x64636261. Visibility is summed too, so going from the
    // default 0xFFFFFFFF to 5 takes the one off and adds the other.
    t.reference = "abc";
    EXPECT_EQ(t.checksumTrans(), base);
    t.reference = "abcd";
    EXPECT_EQ(t.checksumTrans(), base + 0x64636261u);
    t.reference.clear();
    t.visibility = 5;
    EXPECT_EQ(t.checksumTrans(), base - 0xFFFFFFFFull + 5);
}

TEST(Transform, ClearRestoresConstructionState)
{
    ms::Transform t;
    t.setIdentity();
    t.path = "/a";
    t.visibility = 1;
    t.aux_int1 = 2;
    t.reference = "/r";
    t.order = 3;
    t.addUserProperty(intProperty("p", 1));
    t.data_flags = 0xFFFF;
    t.local_matrix[12] = 5;
    t.clear();
    ms::Transform fresh;
    // A fresh transform writes its header, the word 14 and three vectors. Properties, order and
    // matrix are not in those bytes, so they are checked on their own.
    EXPECT_EQ(bytesOf(t), bytesOf(fresh));
    EXPECT_TRUE(t.user_properties.empty());
    EXPECT_EQ(t.order, 0);
    EXPECT_EQ(t.local_matrix, mu::float4x4::identity());
}

TEST(Transform, DetachedCloneOutlivesItsSourcesPropertyPayloads)
{
    // Under AddressSanitizer a clone that still viewed the source's payload would read freed
    // memory here.
    ms::EntityPtr clone;
    {
        auto src = ms::makePooled<ms::Transform>();
        ms::Variant v;
        v.name = "long";
        v.setString("a payload that the source owns", 30);
        src->addUserProperty(std::move(v));
        clone = src->clone(true);
    }
    const auto& t = static_cast<const ms::Transform&>(*clone);
    ASSERT_EQ(t.user_properties.size(), 1u);
    EXPECT_EQ(std::string(t.user_properties[0].getData(), 30), "a payload that the source owns");

    // The same for properties read from a stream buffer that goes away.
    ms::Transform w;
    w.addUserProperty(intProperty("p", 42));
    w.setupDataFlags();
    ms::EntityPtr kept;
    {
        mu::MemoryStream memory(bufferOf(bytesOf(w)));
        ms::EntityPtr read = ms::Entity::create(memory);
        // Cloned before detach, while the entity still views the stream's buffer, so the clone has
        // to copy the data itself.
        kept = read->clone(true);
        read->detach();
        EXPECT_FALSE(static_cast<ms::Transform&>(*read).user_properties[0].data.isView());
    }
    int32_t value = 0;
    std::memcpy(&value, static_cast<ms::Transform&>(*kept).user_properties[0].getData(), 4);
    EXPECT_EQ(value, 42);
}

TEST(Transform, DamagedPropertyCountFailsTheRead)
{
    // The path comes before the count, so it is already read when the read fails, and it is kept
    // while the properties end empty. One name is all the data behind the huge count.
    const Bytes bytes = concat(
        {transformHeader("/a"), u32(ms::TransformFlags::has_user_properties), u32(0xFFFFFFFFu), str("p")});
    readThroughBothStreams(bytes, [](std::istream& in) {
        ms::TransformPtr t = ms::Transform::read(in);
        EXPECT_TRUE(in.fail());
        EXPECT_TRUE(t->user_properties.empty());
        EXPECT_EQ(t->path, "/a");
    });
}

} // namespace

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sketchup_test;

namespace {

const double kQuarter = std::acos(0.0);

SUPoint3D apply(const SUTransformation& t, SUPoint3D p)
{
    EXPECT_EQ(SUPoint3DTransform(&t, &p), SU_ERROR_NONE);
    return p;
}

void expectPoint(SUPoint3D p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-12);
    EXPECT_NEAR(p.y, y, 1e-12);
    EXPECT_NEAR(p.z, z, 1e-12);
}

TEST(Transformation, TranslationSitsAtTwelveToFourteen)
{
    SUTransformation t = su::translation(1, 2, 3);
    EXPECT_EQ(t.values[12], 1);
    EXPECT_EQ(t.values[13], 2);
    EXPECT_EQ(t.values[14], 3);
    expectPoint(apply(t, {1, 1, 1}), 2, 3, 4);
}

TEST(Transformation, MultiplyAppliesTheSecondFirst)
{
    // A group placed by `outer` holds an instance placed by `inner`; a point of the instance's
    // definition reaches the model through inner first, then outer.
    SUTransformation outer = su::multiply(su::translation(100, 0, 0), su::rotation({0, 0, 1}, kQuarter));
    SUTransformation inner = su::multiply(su::translation(0, 10, 0), su::rotation({1, 0, 0}, kQuarter));
    SUTransformation world;
    ASSERT_EQ(SUTransformationMultiply(&outer, &inner, &world), SU_ERROR_NONE);

    SUPoint3D p{1, 0, 1};
    // inner: rotate about x by 90 degrees: (1, 0, 1) -> (1, -1, 0); translate -> (1, 9, 0).
    expectPoint(apply(inner, p), 1, 9, 0);
    // outer: rotate about z by 90 degrees: (1, 9, 0) -> (-9, 1, 0); translate -> (91, 1, 0).
    expectPoint(apply(world, p), 91, 1, 0);

    SUTransformation reversed;
    SUTransformationMultiply(&inner, &outer, &reversed);
    SUPoint3D q = apply(reversed, p);
    EXPECT_GT(std::abs(q.x - 91) + std::abs(q.y - 1), 1.0);
}

TEST(Transformation, InverseUndoesANestedPlacement)
{
    SUTransformation outer = su::multiply(su::translation(5, -3, 2), su::rotation({0, 1, 1}, 0.7));
    SUTransformation inner = su::multiply(su::translation(0, 10, 0), su::scaling(2, 2, 0.5));
    SUTransformation world, inverse, product;
    SUTransformationMultiply(&outer, &inner, &world);
    ASSERT_EQ(SUTransformationGetInverse(&world, &inverse), SU_ERROR_NONE);
    SUTransformationMultiply(&inverse, &world, &product);
    EXPECT_TRUE(near(product, su::identity()));
    SUPoint3D p = apply(world, {3, 4, 5});
    expectPoint(apply(inverse, p), 3, 4, 5);
}

TEST(Transformation, SingularHasNoInverseAndKeepsTheOutput)
{
    SUTransformation flat = su::scaling(1, 1, 0);
    SUTransformation out = su::translation(7, 7, 7);
    EXPECT_EQ(SUTransformationGetInverse(&flat, &out), SU_ERROR_OUT_OF_RANGE);
    EXPECT_TRUE(near(out, su::translation(7, 7, 7)));
}

TEST(Transformation, PointTransformDividesByTheHomogeneousScale)
{
    SUTransformation t = su::translation(2, 4, 6);
    t.values[15] = 2;
    expectPoint(apply(t, {0, 0, 0}), 1, 2, 3);
}

TEST(Transformation, NullArgumentsAreRejected)
{
    SUTransformation t = su::identity();
    EXPECT_EQ(SUTransformationMultiply(&t, nullptr, &t), SU_ERROR_NULL_POINTER_INPUT);
    EXPECT_EQ(SUTransformationMultiply(&t, &t, nullptr), SU_ERROR_NULL_POINTER_OUTPUT);
    EXPECT_EQ(SUPoint3DTransform(&t, nullptr), SU_ERROR_NULL_POINTER_INPUT);
}

} // namespace

#include "facewalk/Transforms.h"

#include <gtest/gtest.h>

namespace {

SUTransformation translation(double x, double y, double z)
{
    SUTransformation t = facewalk::identity;
    t.values[12] = x, t.values[13] = y, t.values[14] = z;
    return t;
}

TEST(Transforms, NodeMatrixExchangesTheFirstTwoAxesAndCountsCentimetres)
{
    facewalk::FloatMatrix w;
    for (int i = 0; i < 16; ++i)
        w[size_t(i)] = float(i + 1);
    const facewalk::FloatMatrix m = facewalk::ToNodeMatrix(w);
    const facewalk::FloatMatrix expected = {6,  5, 7,  8,  2,          1,          3,          4,
                                            10, 9, 11, 12, 14 * 2.54f, 13 * 2.54f, 15 * 2.54f, 16};
    EXPECT_EQ(m, expected);
}

TEST(Transforms, AProductAppliesItsRightOperandFirst)
{
    // Rotation by 90 degrees about z (x to y), then a move along x.
    SUTransformation rotation = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const SUTransformation moved = translation(10, 0, 0);
    const SUTransformation product = facewalk::MultiplyTransformD(moved, rotation);
    SUPoint3D p{1, 0, 0};
    SUPoint3DTransform(&product, &p);
    EXPECT_DOUBLE_EQ(p.x, 10);
    EXPECT_DOUBLE_EQ(p.y, 1);
    const facewalk::FloatMatrix world = facewalk::MultiplyTransform(facewalk::float_identity, moved);
    const facewalk::FloatMatrix child = facewalk::MultiplyTransform(world, rotation);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(child[size_t(i)], float(product.values[i])) << i;
}

struct NormalCase {
    SUTransformation transform;
    SUVector3D normal;
    SUVector3D expected;
};

class TransformNormal : public testing::TestWithParam<NormalCase> {};

TEST_P(TransformNormal, IsTheUnitCofactorProduct)
{
    const NormalCase& c = GetParam();
    const SUVector3D n = facewalk::TransformNormal(c.transform, c.normal);
    EXPECT_NEAR(n.x, c.expected.x, 1e-12);
    EXPECT_NEAR(n.y, c.expected.y, 1e-12);
    EXPECT_NEAR(n.z, c.expected.z, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransformNormal,
    testing::Values(
        // A translation leaves normals alone.
        NormalCase{translation(5, 6, 7), {0, 0, 1}, {0, 0, 1}},
        // A non-uniform scale tilts a slanted normal as the inverse transpose does.
        NormalCase{{{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                   {1, 1, 0},
                   {0.4472135954999579, 0.8944271909999159, 0}},
        // A rotation about z turns it.
        NormalCase{{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {1, 0, 0}, {0, 1, 0}},
        // A mirror in x: the determinant's sign turns the normal to the other side of where the
        // inverse transpose, (1, 0, 0) -> (-1, 0, 0), would put it.
        NormalCase{{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {1, 0, 0}, {1, 0, 0}},
        NormalCase{{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {0, 0, 1}, {0, 0, -1}},
        // A flattening transform has no normal.
        NormalCase{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, {1, 0, 0}, {0, 0, 0}}));

} // namespace

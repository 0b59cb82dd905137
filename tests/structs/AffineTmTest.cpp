#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "structs/AffineTm.h"

namespace {

void expectNear(const AffineTm& a, const AffineTm& b, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), tolerance) << i << "," << j;
    }
}

void expectNear(const Dir& a, const Dir& b, float tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "axis " << i;
}

// A rotation about z by 90 degrees, scaled by 2, then moved by (1, 2, 3).
const AffineTm ROT_SCALE_MOVE(0.f, -2.f, 0.f, 1.f,  //
                              2.f, 0.f, 0.f, 2.f,   //
                              0.f, 0.f, 2.f, 3.f);

AffineTm randomTm(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-2.f, 2.f);
    // Diagonally dominant, so comfortably invertible.
    return AffineTm(3.f + u(rng), u(rng), u(rng), u(rng), u(rng), 3.f + u(rng), u(rng), u(rng),
                    u(rng), u(rng), 3.f + u(rng), u(rng));
}

TEST(AffineTm, PointsAreTranslatedDirectionsAreNot) {
    EXPECT_EQ(ROT_SCALE_MOVE * Pos(1.f, 0.f, 0.f), Pos(1.f, 4.f, 3.f));
    EXPECT_EQ(ROT_SCALE_MOVE * Dir(1.f, 0.f, 0.f), Dir(0.f, 2.f, 0.f));
    EXPECT_EQ(ROT_SCALE_MOVE * Pos(1.f, 1.f, 1.f), Pos(-1.f, 4.f, 5.f));
    EXPECT_EQ(ROT_SCALE_MOVE * Dir(1.f, 1.f, 1.f), Dir(-2.f, 2.f, 2.f));
    // Whatever the meaningless fourth lane holds, it does not enter the result.
    Pos p(1.f, 1.f, 1.f);
    p.w = 1e30f;
    Dir d(1.f, 1.f, 1.f);
    d.w = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ROT_SCALE_MOVE * p, Pos(-1.f, 4.f, 5.f));
    EXPECT_EQ(ROT_SCALE_MOVE * d, Dir(-2.f, 2.f, 2.f));
    EXPECT_EQ(AffineTm::IDENTITY * Pos(5.f, 6.f, 7.f), Pos(5.f, 6.f, 7.f));
}

TEST(AffineTm, ProductComposesAsFourByFourMatrices) {
    const AffineTm move(1.f, 0.f, 0.f, 10.f, 0.f, 1.f, 0.f, 20.f, 0.f, 0.f, 1.f, 30.f);
    // (move * rsm) p = move (rsm p): the translations add after the rotation.
    const AffineTm product = move * ROT_SCALE_MOVE;
    EXPECT_EQ(product, AffineTm(0.f, -2.f, 0.f, 11.f, 2.f, 0.f, 0.f, 22.f, 0.f, 0.f, 2.f, 33.f));
    // (rsm * move) translates first, so the translation is rotated and scaled.
    EXPECT_EQ(ROT_SCALE_MOVE * move,
              AffineTm(0.f, -2.f, 0.f, -39.f, 2.f, 0.f, 0.f, 22.f, 0.f, 0.f, 2.f, 63.f));
    EXPECT_EQ(AffineTm::IDENTITY * ROT_SCALE_MOVE, ROT_SCALE_MOVE);
    EXPECT_EQ(ROT_SCALE_MOVE * AffineTm::IDENTITY, ROT_SCALE_MOVE);

    std::mt19937 rng(11);
    for (int i = 0; i < 20; ++i) {
        const AffineTm a = randomTm(rng), b = randomTm(rng);
        const Pos p(1.f, -2.f, 0.5f);
        const Pos viaProduct = (a * b) * p, viaSteps = a * (b * p);
        expectNear(Dir(viaProduct), Dir(viaSteps), 1e-4f);
    }
}

TEST(AffineTm, InverseUndoesTheTransform) {
    const AffineTm inv = ROT_SCALE_MOVE.inverse();
    expectNear(inv, AffineTm(0.f, 0.5f, 0.f, -1.f, -0.5f, 0.f, 0.f, 0.5f, 0.f, 0.f, 0.5f, -1.5f),
               1e-7f);
    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
        const AffineTm a = randomTm(rng);
        expectNear(a * a.inverse(), AffineTm::IDENTITY, 1e-5f);
        expectNear(a.inverse() * a, AffineTm::IDENTITY, 1e-5f);
    }
    const AffineTm singular(1.f, 2.f, 3.f, 0.f, 2.f, 4.f, 6.f, 0.f, 0.f, 0.f, 1.f, 0.f);
    EXPECT_FALSE((singular.inverse() * Dir::UNIT_X).isFinite());
}

TEST(AffineTm, PartsAndRowwiseInterpolation) {
    EXPECT_EQ(ROT_SCALE_MOVE.getTranslation(), Dir(1.f, 2.f, 3.f));
    EXPECT_EQ(ROT_SCALE_MOVE.getLinear(),
              Matrix33(Dir(0.f, -2.f, 0.f), Dir(2.f, 0.f, 0.f), Dir(0.f, 0.f, 2.f)));
    EXPECT_EQ(AffineTm(ROT_SCALE_MOVE.getLinear(), ROT_SCALE_MOVE.getTranslation()),
              ROT_SCALE_MOVE);
    // Halfway between the identity and the transform, entry by entry.
    const AffineTm half(0.5f, -1.f, 0.f, 0.5f, 1.f, 0.5f, 0.f, 1.f, 0.f, 0.f, 1.5f, 1.5f);
    EXPECT_EQ(AffineTm::IDENTITY * 0.5f + ROT_SCALE_MOVE * 0.5f, half);
    EXPECT_EQ(lerp(AffineTm::IDENTITY, ROT_SCALE_MOVE, 0.5f), half);
    EXPECT_EQ(lerp(AffineTm::IDENTITY, ROT_SCALE_MOVE, 1.f), ROT_SCALE_MOVE);
}

TEST(Matrix33, IdentityInverseAndProducts) {
    EXPECT_EQ(Matrix33::IDENTITY, Matrix33(Dir::UNIT_X, Dir::UNIT_Y, Dir::UNIT_Z));
    const Matrix33 m(Dir(2.f, 1.f, 0.f), Dir(0.f, 3.f, 1.f), Dir(1.f, 0.f, 4.f));
    EXPECT_FLOAT_EQ(m.determinant(), 25.f);
    EXPECT_EQ(m * Dir(1.f, 2.f, 3.f), Dir(4.f, 9.f, 13.f));
    EXPECT_EQ(m.transposed() * Dir(1.f, 2.f, 3.f), Dir(5.f, 7.f, 14.f));
    const Matrix33 shouldBeIdentity = m * m.inverse();
    for (int i = 0; i < 3; ++i) expectNear(shouldBeIdentity[i], Matrix33::IDENTITY[i], 1e-6f);
}

}  // namespace

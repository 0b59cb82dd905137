#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "structs/Dir.h"

namespace {

TEST(Dir, CrossFollowsTheRightHandRule) {
    struct Case {
        Dir a, b, expected;
    };
    const Case cases[] = {
        {Dir::UNIT_X, Dir::UNIT_Y, Dir::UNIT_Z},
        {Dir::UNIT_Y, Dir::UNIT_Z, Dir::UNIT_X},
        {Dir::UNIT_Z, Dir::UNIT_X, Dir::UNIT_Y},
        {Dir::UNIT_Y, Dir::UNIT_X, -Dir::UNIT_Z},
        {Dir(1.f, 2.f, 3.f), Dir(4.f, 5.f, 6.f), Dir(-3.f, 6.f, -3.f)},
        {Dir(2.f, 2.f, 2.f), Dir(-1.f, -1.f, -1.f), Dir::ZERO},
    };
    for (const Case& c : cases) EXPECT_EQ(cross(c.a, c.b), c.expected);
}

TEST(Dir, CrossIsOrthogonalToBothOperands) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-10.f, 10.f);
    for (int i = 0; i < 100; ++i) {
        const Dir a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng));
        const Dir c = cross(a, b);
        const float scale = length(a) * length(b) * length(c);
        EXPECT_NEAR(dot(c, a), 0.f, 1e-5f * scale);
        EXPECT_NEAR(dot(c, b), 0.f, 1e-5f * scale);
    }
}

TEST(Dir, LengthAndNormalize) {
    EXPECT_FLOAT_EQ(length(Dir(3.f, 4.f, 12.f)), 13.f);
    EXPECT_FLOAT_EQ(lengthSqr(Dir(3.f, 4.f, 12.f)), 169.f);
    // Spans magnitudes far from 1, where a bad reciprocal square root shows.
    const Dir dirs[] = {Dir(3.f, 4.f, 12.f), Dir(1e-15f, 0.f, 0.f), Dir(0.f, -1e18f, 1e18f),
                        Dir(1e-3f, 2e-3f, -5e-3f), Dir(1.f, 1.f, 1.f)};
    for (const Dir& d : dirs) {
        const Dir n = normalize(d);
        EXPECT_NEAR(length(n), 1.f, 4e-7f);
        EXPECT_NEAR(dot(n, d), length(d), 4e-7f * length(d));  // same direction
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    float worst = 0.f;
    for (int i = 0; i < 10000; ++i) {
        const Dir d(u(rng), u(rng), u(rng));
        worst = std::max(worst, std::abs(length(normalize(d)) - 1.f));
    }
    EXPECT_LT(worst, 4e-7f);
}

TEST(Dir, NormalizingDegenerateVectorsGivesNan) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Dir& d : {Dir::ZERO, Dir(inf, 0.f, 0.f), Dir(nan, 1.f, 0.f)}) {
        EXPECT_FALSE(normalize(d).isFinite());
    }
    EXPECT_EQ(length(Dir(inf, 1.f, 0.f)), inf);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "utils/Distribution1D.h"

namespace {

// Probabilities follow the weights, with negative and non-finite weights counting as zero, and
// an all-zero distribution drawing every cell alike (its total telling it apart).
TEST(Distribution1DTest, ProbabilitiesFollowTheClampedWeights) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> weights;
        std::vector<float> probabilities;
        float total;
    };
    const Case cases[] = {
        {"plain", {1.f, 3.f}, {0.25f, 0.75f}, 4.f},
        {"negative, NaN and infinite count as zero",
         {2.f, -1.f, std::nanf(""), inf, 2.f},
         {0.5f, 0.f, 0.f, 0.f, 0.5f},
         4.f},
        {"all zero", {0.f, 0.f, 0.f, 0.f}, {0.25f, 0.25f, 0.25f, 0.25f}, 0.f},
        {"one cell", {5.f}, {1.f}, 5.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Distribution1D d(c.weights.data(), int(c.weights.size()));
        ASSERT_EQ(d.size(), int(c.weights.size()));
        EXPECT_EQ(d.total(), c.total);
        for (int i = 0; i < d.size(); ++i) EXPECT_FLOAT_EQ(d.probability(i), c.probabilities[i]);
    }
}

// A number picks the cell whose share holds it, never a cell without probability, and comes back
// rescaled to [0, 1) within that share.
TEST(Distribution1DTest, SampleFindsTheCellAndRescales) {
    const std::vector<float> weights = {1.f, 0.f, 3.f, 0.f};
    const Distribution1D d(weights.data(), 4);
    struct Case {
        float u;
        int cell;
        float remainder;
    };
    const Case cases[] = {
        {0.f, 0, 0.f},
        {0.125f, 0, 0.5f},
        {0.25f, 2, 0.f},
        {0.625f, 2, 0.5f},
        {0.99999994f, 2, Distribution1D::ONE_BELOW_ONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        float remainder = -1.f;
        EXPECT_EQ(d.sample(c.u, remainder), c.cell);
        EXPECT_NEAR(remainder, c.remainder, 1e-6f);
        EXPECT_LT(remainder, 1.f);
    }
}

}  // namespace

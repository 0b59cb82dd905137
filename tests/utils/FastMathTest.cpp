#include <gtest/gtest.h>

#include <cmath>

#include "utils/FastMath.h"

namespace {

TEST(FastMath, SinCosMatchTheLibraryAcrossOctants) {
    float worst = 0.f;
    for (int i = -20000; i <= 20000; ++i) {
        const float x = float(i) * 0.001f;  // [-20, 20]: every octant several times
        float s, c;
        FastMath::sincos(x, s, c);
        worst = std::max({worst, std::abs(s - std::sin(x)), std::abs(c - std::cos(x))});
    }
    EXPECT_LT(worst, 2e-7f);
}

}  // namespace

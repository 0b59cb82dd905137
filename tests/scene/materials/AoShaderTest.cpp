#include "scene/materials/AoShader.h"

#include <gtest/gtest.h>

TEST(AoShaderTest, RayCountScalesWithTheMultiplierAndNeverDropsBelowFour) {
    const AoShader ao(10, 1.f, 1.f, false);
    EXPECT_EQ(ao.rayCount(1.f), 10);
    EXPECT_EQ(ao.rayCount(0.1f), 4);
    EXPECT_EQ(ao.rayCount(0.5f), 5);
    EXPECT_EQ(AoShader(100, 1.f, 1.f, false).rayCount(2.f), 200);
}

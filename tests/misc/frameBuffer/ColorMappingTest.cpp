#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/ColorMapping.h"

namespace {

// 2^0 of the polynomial power approximation.
constexpr float POW_AT_ZERO = 0.9999252f;

class ColorMappingTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }
    void setFloat(int id, float v) { settings.set(id, PropertyValue::ofFloat(v)); }
    SettingsStore settings;
};

bool sameRows(const AffineTm& tm, const float expected[3][4]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (std::abs(tm(i, j) - expected[i][j]) > 1e-6f) return false;
        }
    }
    return true;
}

// The default mapping: a value of 1 compresses to 1 and the power approximation then gives its
// value of 2^0; the record is the identity with gamma 2.2 and white 1.
TEST_F(ColorMappingTest, DefaultMapsOneToThePowerApproximationOfOne) {
    const ColorMapping fromSettings = buildColorMapping(&settings);
    const ColorMapping defaults;
    for (const ColorMapping* m : {&fromSettings, &defaults}) {
        EXPECT_EQ(m->transform, AffineTm::IDENTITY);
        EXPECT_EQ(m->inverse, AffineTm::IDENTITY);
        EXPECT_FLOAT_EQ(m->invGamma, 1.f / 2.2f);
        EXPECT_EQ(m->invWhiteSq, 1.f);
        EXPECT_EQ(m->monoScale, 1.f);
        const Rgb v = mapToDisplay(*m, Rgb(1.f));
        EXPECT_EQ(v.r, POW_AT_ZERO);
        EXPECT_EQ(v.g, POW_AT_ZERO);
        EXPECT_EQ(v.b, POW_AT_ZERO);
        EXPECT_EQ(mapToDisplay(*m, 1.f), POW_AT_ZERO);
    }
}

// Contrast 1 adds nothing; contrast 11 doubles each row and offsets it by -0.5; the exponent
// then scales every entry, offset included; balances scale single rows.
TEST_F(ColorMappingTest, ContrastBalanceAndExponentBuildTheTransform) {
    setFloat(PropertyId::COLOR_MAPPING_CONTRAST, 11.f);
    const float contrast[3][4] = {{2, 0, 0, -0.5f}, {0, 2, 0, -0.5f}, {0, 0, 2, -0.5f}};
    EXPECT_TRUE(sameRows(buildColorMapping(&settings).transform, contrast));

    setFloat(PropertyId::COLOR_MAPPING_EXPONENT, 1.f);
    setFloat(PropertyId::COLOR_MAPPING_R_BALANCE, 0.5f);
    setFloat(PropertyId::COLOR_MAPPING_B_BALANCE, 3.f);
    const ColorMapping m = buildColorMapping(&settings);
    const float all[3][4] = {{2, 0, 0, -1}, {0, 4, 0, -1}, {0, 0, 12, -1}};
    EXPECT_TRUE(sameRows(m.transform, all));
    EXPECT_FLOAT_EQ(m.monoScale, (2.f + 4.f + 12.f) / 3.f);
    // The inverse undoes the transform, offset included.
    const Pos p(0.3f, 0.7f, 1.1f);
    const Pos back = m.inverse * (m.transform * p);
    EXPECT_NEAR(back.x, p.x, 1e-6f);
    EXPECT_NEAR(back.y, p.y, 1e-6f);
    EXPECT_NEAR(back.z, p.z, 1e-6f);
}

// A different scene temperature tints the white; the adaptation keeps the mean gain at 1.
TEST_F(ColorMappingTest, TemperaturesWhiteBalance) {
    setFloat(PropertyId::COLOR_MAPPING_SCENE_TEMPERATURE, 3000.f);
    const ColorMapping m = buildColorMapping(&settings);
    EXPECT_GT(m.transform(2, 2), m.transform(0, 0));  // warm light: blue is boosted
    EXPECT_NEAR(m.transform(0, 0) + m.transform(1, 1) + m.transform(2, 2), 3.f, 1e-5f);
}

// White multiplier w maps w to 1 before gamma; gamma and white land in the record.
TEST_F(ColorMappingTest, WhiteMultiplierAndGamma) {
    setFloat(PropertyId::COLOR_MAPPING_WHITE_MULTIPLIER, 4.f);
    setFloat(PropertyId::COLOR_MAPPING_GAMMA, 1.f);
    const ColorMapping m = buildColorMapping(&settings);
    EXPECT_EQ(m.invWhiteSq, 1.f / 16.f);
    EXPECT_EQ(m.invGamma, 1.f);
    EXPECT_EQ(mapToDisplay(m, Rgb(4.f)).g, POW_AT_ZERO);
    // Below the white point the compression is u (u / 16 + 1) / (u + 1).
    EXPECT_NEAR(mapToDisplay(m, Rgb(1.f)).r, 1.f * (1.f / 16.f + 1.f) / 2.f, 2e-4f);
}

// The polynomial power stays within 2e-4 (relative) of the exact power over the display
// range, and negative colour components are clamped to 0 before and after.
TEST_F(ColorMappingTest, PowerApproximationIsClose) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> logX(-10.f, 7.f);
    const ColorMapping m;
    for (int i = 0; i < 10000; ++i) {
        const float x = std::exp2(logX(rng));
        for (float p : {1.f / 2.2f, 1.f, 2.f}) {
            const float approx =
                _mm_cvtss_f32(ColorMappingDetail::powApprox(_mm_set_ss(x), _mm_set_ss(p)));
            EXPECT_NEAR(approx / std::pow(x, p), 1.f, 2e-4f) << x << "^" << p;
        }
    }
    const Rgb v = mapToDisplay(m, Rgb(-1.f, 0.f, 2.f));
    EXPECT_GE(v.r, 0.f);
    EXPECT_LT(v.r, 1e-15f);
    // With white 1 the compression u (u + 1) / (u + 1) leaves 2 alone.
    EXPECT_NEAR(v.b, std::pow(2.f, 1.f / 2.2f), 2e-4f);
}

}  // namespace

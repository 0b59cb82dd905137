#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Exception.h"
#include "misc/sky/SkyModel.h"
#include "structs/colors/ColorTransform.h"
#include "tests/support/TodoMessage.h"

namespace {

constexpr float PI_F = 3.14159265f;

// Exposes the per-model queries.
class TestSky : public SkyModel {
public:
    using SkyModel::colorHosek;
    using SkyModel::colorPreetham;
    using SkyModel::colorRawafake;
};

Scene::Sun sunAt(float elevationDeg, float azimuthDeg = 0.f, bool enabled = false) {
    Scene::Sun sun;
    const float e = elevationDeg * PI_F / 180.f, a = azimuthDeg * PI_F / 180.f;
    sun.direction = Dir(std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e));
    sun.color = XYZ(1.f);
    sun.flags[Scene::Sun::ENABLED] = enabled;
    return sun;
}

Dir direction(float elevationDeg, float azimuthDeg) {
    return sunAt(elevationDeg, azimuthDeg).direction;
}

void expectRgbNear(const Rgb& a, const Rgb& b, float relative, const std::string& what) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a[k], b[k], relative * std::max(std::abs(b[k]), 1e-6f))
            << what << " channel " << k;
    }
}

// x, y chromaticity.
std::pair<float, float> chromaticity(const XYZ& c) {
    const float s = c.x + c.y + c.z;
    return {c.x / s, c.y / s};
}

SkyParams gradient() {
    SkyParams p;
    p.model = 1;
    p.sunGlow = 0.f;
    p.sunFalloff = 0.f;
    p.horizonColour = Rgb(0.2f, 0.4f, 0.6f);
    p.zenithColour = Rgb(0.1f, 0.1f, 0.9f);
    return p;
}

// The gradient runs from the horizon colour at height 0.29 to the zenith colour at 1, linearly
// and unclamped: below 0.29 it extrapolates beyond the horizon colour.
TEST(SkyModelRawafake, GradientBetweenHorizonAndZenithColours) {
    const SkyParams p = gradient();
    TestSky sky;
    sky.init(p, sunAt(40.f));
    struct Case {
        float z;
        float t;
    };
    for (const Case c : {Case{0.29f, 0.f}, Case{1.f, 1.f}, Case{0.645f, 0.5f},
                         Case{0.1f, (0.1f - 0.29f) / 0.71f}}) {
        const Dir d(std::sqrt(1.f - c.z * c.z), 0.f, c.z);
        const Rgb expected = 12.f * ((1.f - c.t) * p.horizonColour + c.t * p.zenithColour);
        expectRgbNear(sky.colorRawafake(d), expected, 1e-4f, "z " + std::to_string(c.z));
        expectRgbNear(sky.color(d), expected, 1e-4f, "dispatch z " + std::to_string(c.z));
    }
}

TEST(SkyModelRawafake, GlowAroundTheSunIsTintedByTheSunColour) {
    SkyParams p = gradient();
    p.sunGlow = 0.5f;
    p.sunFalloff = 2.f;
    p.sunColourMix = 1.f;
    p.intensity = 2.f;
    Scene::Sun sun = sunAt(60.f);
    sun.color = rgbToXyz(Rgb(2.f, 1.f, 0.f));  // average 1: tint (2, 1, 0)
    TestSky sky;
    sky.init(p, sun);
    const Dir d = sun.direction;
    const float t = (d.z - 0.29f) / 0.71f;
    const Rgb base = (1.f - t) * p.horizonColour + t * p.zenithColour;
    const float glow = 5.f * 0.5f + 2.f;  // gamma = 0
    const Rgb expected = (glow * Rgb(2.f, 1.f, 0.f) + Rgb::WHITE) * 24.f * base;
    expectRgbNear(sky.colorRawafake(d), expected, 1e-3f, "towards the sun");
    // At the sun's azimuth plus 180 degrees (60 degrees from the sun) both terms are weaker.
    const Dir away(-d.x, -d.y, d.z);
    const float c = dot(d, away);
    const float farGlow = 2.5f * std::exp(-2.27f * std::acos(c)) + 2.f * c * c;
    const Rgb farExpected = (farGlow * Rgb(2.f, 1.f, 0.f) + Rgb::WHITE) * 24.f * base;
    expectRgbNear(sky.colorRawafake(away), farExpected, 1e-3f, "away from the sun");
}

// Below -h the ground alone; at the horizon half ground, half sky; from +h up the sky alone.
TEST(SkyModel, HorizonBlendsSkyIntoGround) {
    for (int model = 0; model < 3; ++model) {
        SkyParams p = gradient();
        p.model = model;
        p.groundColour = Rgb(0.1f, 0.2f, 0.05f);
        p.intensity = 1.5f;
        TestSky sky;
        sky.init(p, sunAt(30.f));
        const Rgb ground = 1.5f * 20.f * p.groundColour;
        expectRgbNear(sky.groundColor(), ground, 1e-6f, "ground");
        const float h = SkyModel::GROUND_SOFTNESS;
        for (float z : {-1.f, -0.5f, -h}) {
            const Rgb c = sky.color(Dir(std::sqrt(1.f - z * z), 0.f, z));
            expectRgbNear(c, ground, 1e-6f,
                          "model " + std::to_string(model) + " z " + std::to_string(z));
        }
        if (model == 1) {
            // The gradient is defined down to the horizon: check the blend weights exactly.
            for (float z : {-0.5f * h, 0.f, 0.5f * h, h}) {
                const float t = (z - 0.29f) / 0.71f;
                const Rgb skyColour =
                    12.f * 1.5f * ((1.f - t) * p.horizonColour + t * p.zenithColour);
                const float b = std::min(1.f, (z / h + 1.f) / 2.f);
                const Rgb c = sky.color(Dir(std::sqrt(1.f - z * z), 0.f, z));
                expectRgbNear(c, max(b * skyColour + (1.f - b) * ground, Rgb::BLACK), 1e-4f,
                              "blend z " + std::to_string(z));
            }
        }
    }
}

// The cosine-weighted average of the sky over the upper hemisphere, by a fine midpoint rule in
// (theta, phi): (1/pi) * integral of L cos(theta) sin(theta) dtheta dphi.
Rgb cosineAverage(const SkyModel& sky) {
    constexpr int NT = 180, NP = 360;
    Rgb sum = Rgb::BLACK;
    for (int i = 0; i < NT; ++i) {
        const float theta = (float(i) + 0.5f) / NT * PI_F / 2.f;
        const float w =
            std::cos(theta) * std::sin(theta) * (PI_F / 2.f / NT) * (2.f * PI_F / NP) / PI_F;
        for (int j = 0; j < NP; ++j) {
            const float phi = (float(j) + 0.5f) / NP * 2.f * PI_F;
            const Dir d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                        std::cos(theta));
            sum += sky.color(d) * w;
        }
    }
    return sum;
}

TEST(SkyModel, GroundFromSkyIsTheCosineWeightedSkyAverage) {
    for (int model = 0; model < 3; ++model) {
        SkyParams p;
        p.model = model;
        p.groundFromSky = true;
        p.sunGlow = 0.2f;
        SkyModel sky;
        sky.init(p, sunAt(35.f, 20.f, false));
        const Rgb expected = cosineAverage(sky);
        expectRgbNear(sky.groundColor(), expected, 0.01f, "model " + std::to_string(model));
        // Below the (sharp) horizon the sky shows that ground.
        expectRgbNear(sky.color(Dir(0.f, 0.6f, -0.8f)), expected, 0.01f, "below");
        expectRgbNear(sky.color(Dir(0.f, 1.f, -0.0011f)), expected, 0.01f, "just below");
    }
}

TEST(SkyModel, GroundFromSkyAddsTheSunsIrradiance) {
    for (int model = 0; model < 3; ++model) {
        SkyParams p;
        p.model = model;
        p.groundFromSky = true;
        const Scene::Sun off = sunAt(50.f, 0.f, false);
        Scene::Sun on = sunAt(50.f, 0.f, true);
        on.size = 0.01f;
        SkyModel without, with;
        without.init(p, off);
        with.init(p, on);
        const Rgb sun = SkyModel::getSunColor(on.direction, &p, on.size);
        const float solidAngle = 2.f * PI_F * (1.f - std::cos(0.01f));
        const Rgb expected = without.groundColor() + sun * (solidAngle * on.direction.z / PI_F);
        expectRgbNear(with.groundColor(), expected, 1e-3f, "model " + std::to_string(model));
        EXPECT_GT(with.groundColor().average(), 1.5f * without.groundColor().average());
    }
}

// Preetham et al. 1999, appendix A.2: zenith luminance (kcd/m^2) and chromaticity.
TEST(SkyModelPreetham, ZenithFollowsThePublishedFormulas) {
    struct Case {
        float turbidity;
        float sunElevationDeg;
    };
    for (const Case c : {Case{2.f, 90.f}, Case{3.f, 45.f}, Case{6.f, 20.f}}) {
        SkyParams p;
        p.turbidity = c.turbidity;
        p.intensity = 1.f;
        p.preethamScale = 1.f;
        TestSky sky;
        sky.init(p, sunAt(c.sunElevationDeg));
        const double t = c.turbidity, ts = (90.0 - c.sunElevationDeg) * PI_F / 180.0;
        const double chi = (4.0 / 9.0 - t / 120.0) * (PI_F - 2.0 * ts);
        const double y = (4.0453 * t - 4.9710) * std::tan(chi) - 0.2155 * t + 2.4192;
        const double x =
            (0.00166 * ts * ts * ts - 0.00375 * ts * ts + 0.00209 * ts) * t * t +
            (-0.02903 * ts * ts * ts + 0.06377 * ts * ts - 0.03202 * ts + 0.00394) * t +
            (0.11693 * ts * ts * ts - 0.21196 * ts * ts + 0.06052 * ts + 0.25886);
        const XYZ zenith = rgbToXyz(sky.colorPreetham(Dir(0.f, 0.f, 1.f)));
        EXPECT_NEAR(zenith.y, y, 2e-3 * y) << "T " << t;
        EXPECT_NEAR(chromaticity(zenith).first, x, 1e-3) << "T " << t;
    }
    // T = 2 with the sun overhead: x = 0.267, y = 0.277 at the zenith.
    SkyParams p;
    p.turbidity = 2.f;
    TestSky sky;
    sky.init(p, sunAt(90.f));
    const auto [x, y] = chromaticity(rgbToXyz(sky.colorPreetham(Dir(0.f, 0.f, 1.f))));
    EXPECT_NEAR(x, 0.267f, 0.001f);
    EXPECT_NEAR(y, 0.277f, 0.001f);
}

// Brighter towards the sun and towards the horizon opposite it, as the Perez distribution is.
TEST(SkyModel, AnalyticSkiesAreBrightestNearTheSun) {
    for (int model : {0, 2}) {
        SkyParams p;
        p.model = model;
        SkyModel sky;
        sky.init(p, sunAt(30.f));
        const float nearSun = rgbToXyz(sky.color(direction(32.f, 0.f))).y;
        const float zenith = rgbToXyz(sky.color(Dir(0.f, 0.f, 1.f))).y;
        const float opposite = rgbToXyz(sky.color(direction(45.f, 180.f))).y;
        EXPECT_GT(nearSun, 3.f * zenith) << model;
        EXPECT_GT(zenith, 0.f) << model;
        EXPECT_GT(opposite, 0.f) << model;
    }
}

// The black-body sun goes from 5777 K overhead to 2800 K at the horizon.
TEST(SkyModelSun, BlackbodySunFollowsTheSunsHeight) {
    SkyParams p;
    p.model = 1;
    struct Case {
        float height;
        float kelvin;
        float tolerance;
    };
    float previousX = 0.f;
    for (const Case c : {Case{1.f, 5777.f, 0.001f}, Case{0.5f, 0.f, 0.f}, Case{0.05f, 0.f, 0.f},
                         Case{1e-6f, 2800.f, 0.004f}}) {
        const Dir d(std::sqrt(1.f - c.height * c.height), 0.f, c.height);
        const Rgb sun = SkyModel::getSunColor(d, &p, 0.f);
        EXPECT_NEAR(sun.average(), 10000.f * 130.f * 3.f, 10.f);
        const auto [x, y] = chromaticity(rgbToXyz(sun));
        if (c.kelvin > 0.f) {
            const auto [bx, by] = chromaticity(blackbodyColor(c.kelvin));
            EXPECT_NEAR(x, bx, c.tolerance) << c.height;
            EXPECT_NEAR(y, by, c.tolerance) << c.height;
        }
        EXPECT_GT(x, previousX) << "redder as the sun sinks, height " << c.height;
        previousX = x;
    }
    EXPECT_TRUE(SkyModel::getSunColor(Dir(0.6f, 0.f, -0.8f), &p, 0.f).isBlack());
}

TEST(SkyModelSun, HosekSunIsDaylightColouredAndRealisticallyBright) {
    SkyParams p;
    p.model = 2;
    p.turbidity = 2.5f;
    const Rgb high = SkyModel::getSunColor(direction(60.f, 0.f), &p, 0.f);
    const Rgb low = SkyModel::getSunColor(direction(5.f, 0.f), &p, 0.f);
    const XYZ highXyz = rgbToXyz(high);
    // Direct normal illuminance of a clear-sky sun 60 degrees high: 80..110 klx.
    const float solidAngle = 2.f * PI_F * (1.f - std::cos(HosekWilkie::SUN_RADIUS));
    const float illuminance = highXyz.y * 683.f * solidAngle;
    EXPECT_GT(illuminance, 70000.f);
    EXPECT_LT(illuminance, 120000.f);
    const auto [x, y] = chromaticity(highXyz);
    EXPECT_NEAR(x, 0.33f, 0.02f);
    EXPECT_NEAR(y, 0.34f, 0.02f);
    EXPECT_GT(chromaticity(rgbToXyz(low)).first, x + 0.03f) << "a low sun is redder";
    EXPECT_LT(rgbToXyz(low).y, 0.5f * highXyz.y);
    // Model 0 shares the Hosek-Wilkie sun; null parameters are the defaults (model 0, T = 3).
    SkyParams preetham;
    EXPECT_EQ(SkyModel::getSunColor(direction(40.f, 10.f), nullptr, 0.f),
              SkyModel::getSunColor(direction(40.f, 10.f), &preetham, 0.f));
    // A larger disc keeps the irradiance.
    const Rgb big = SkyModel::getSunColor(direction(60.f, 0.f), &p, 0.02f);
    const float bigSolidAngle = 2.f * PI_F * (1.f - std::cos(0.02f));
    EXPECT_NEAR(rgbToXyz(big).y * bigSolidAngle, highXyz.y * solidAngle,
                0.01f * highXyz.y * solidAngle);
}

TEST(SkyModelSun, SunTextureCoversTheDisc) {
    SkyParams p;
    p.model = 2;
    Rarazo::Bitmap<XYZ> texture;
    const Dir sun = direction(50.f, 30.f);
    SkyModel::hosekSunTexmap(texture, &p, sun, 0.f);
    ASSERT_EQ(texture.width(), 64);
    ASSERT_EQ(texture.height(), 64);
    EXPECT_TRUE(texture(0, 0).isBlack());
    EXPECT_TRUE(texture(63, 63).isBlack());
    // Centre brighter than the limb; the disc's mean is the sun colour.
    EXPECT_GT(texture(32, 32).y, 1.2f * texture(32, 1).y);
    XYZ sum = XYZ::BLACK;
    int inside = 0;
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            const float a = (i + 0.5f) / 32.f - 1.f, b = (j + 0.5f) / 32.f - 1.f;
            if (a * a + b * b < 1.f) {
                sum += texture(i, j);
                ++inside;
            } else {
                EXPECT_TRUE(texture(i, j).isBlack());
            }
        }
    }
    const XYZ mean = sum / float(inside);
    const XYZ expected = rgbToXyz(SkyModel::getSunColor(sun, &p, 0.f));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], expected[k], 0.01f * expected[k]);
}

// A sun under the horizon darkens every sky to black without NaN.
TEST(SkyModel, SunBelowTheHorizonGivesADarkSky) {
    for (int model = 0; model < 3; ++model) {
        SkyParams p;
        p.model = model;
        p.groundFromSky = true;
        for (float elevation : {-3.f, -10.f, -90.f}) {
            SkyModel sky;
            sky.init(p, sunAt(elevation, 0.f, true));
            for (const Dir& d : {Dir(0.f, 0.f, 1.f), direction(5.f, 0.f), direction(1.f, 180.f),
                                 Dir(0.f, 0.f, -1.f)}) {
                const Rgb c = sky.color(d);
                EXPECT_TRUE(c.isFinite()) << model << " " << elevation;
                EXPECT_GE(c.minComponent(), 0.f);
                if (elevation <= -6.f) {
                    EXPECT_TRUE(c.isBlack()) << model << " " << elevation;
                }
            }
            EXPECT_TRUE(SkyModel::getSunColor(sunAt(elevation).direction, &p, 0.f).isBlack());
        }
        // Half a fade below the horizon: half the sky of the sun at the horizon.
        SkyModel dusk, sunset;
        dusk.init(p, sunAt(-3.f, 0.f));
        sunset.init(p, sunAt(0.f, 0.f));
        expectRgbNear(dusk.color(Dir(0.f, 0.f, 1.f)), 0.5f * sunset.color(Dir(0.f, 0.f, 1.f)),
                      1e-3f, "dusk model " + std::to_string(model));
    }
}

TEST(SkyModel, TurbidityOutsideOneToTenIsRefusedWithItsRange) {
    for (float turbidity : {0.f, -1.f, 0.99f, 10.5f, NAN}) {
        for (int model = 0; model < 3; ++model) {
            SkyParams p;
            p.model = model;
            p.turbidity = turbidity;
            SkyModel sky;
            try {
                sky.init(p, sunAt(40.f));
                ADD_FAILURE() << "turbidity " << turbidity << " accepted";
            } catch (const Exception::IllegalSettings& e) {
                EXPECT_NE(e.getMessage().find("turbidity"), std::string::npos);
                EXPECT_NE(e.getMessage().find("1..10"), std::string::npos) << e.getMessage();
            }
            if (model != 1) {
                EXPECT_THROW(SkyModel::getSunColor(direction(40.f, 0.f), &p, 0.f),
                             Exception::IllegalSettings);
            }
            Rarazo::Bitmap<XYZ> texture;
            EXPECT_THROW(SkyModel::hosekSunTexmap(texture, &p, direction(40.f, 0.f), 0.f),
                         Exception::IllegalSettings);
        }
    }
    SkyParams p;
    p.turbidity = 0.f;
    SkyModel sky;
    try {
        sky.init(p, sunAt(40.f));
    } catch (const Exception::IllegalSettings& e) {
        EXPECT_EQ(e.getMessage(),
                  "Illegal settings:\nSky turbidity 0 is outside its valid range 1..10\n");
    }
}

TEST(SkyModel, UnknownModelsStop) {
    for (int model : {-1, 3, 7}) {
        SkyParams p;
        p.model = model;
        SkyModel sky;
        sky.init(p, sunAt(40.f));
        EXPECT_EQ(todoMessage([&] { sky.color(Dir(0.f, 0.f, 1.f)); }),
                  "STOP@misc/sky/SkyModel(146)");
        EXPECT_EQ(todoMessage([&] { SkyModel::getSunColor(Dir(0.f, 0.f, 1.f), &p, 0.f); }),
                  "STOP@misc/sky/SkyModel(129)");
    }
}

}  // namespace

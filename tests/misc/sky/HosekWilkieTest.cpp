#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Assertion.h"
#include "misc/sky/HosekWilkie.h"

namespace {

constexpr float CIE1931[95][3] = {
#include "structs/colors/Cie1931.inc"
};

constexpr double DEG = 3.14159265358979323846 / 180.0;

struct SkyCase {
    float turbidity;
    double sunElevationDeg;
    double viewElevationDeg;
    double azimuthFromSunDeg;
    float albedo;
};

// The angle between a view direction and the sun, both given by elevation and relative azimuth.
double angleToSun(double sunElevation, double viewElevation, double azimuth) {
    const double c = std::sin(sunElevation) * std::sin(viewElevation) +
                     std::cos(sunElevation) * std::cos(viewElevation) * std::cos(azimuth);
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

class SpectralVsXyz : public ::testing::TestWithParam<SkyCase> {};

// The XYZ tables are the spectral model weighted by the CIE 1931 observer, fitted separately: the
// integral of the 11-band model against x̄ ȳ z̄ must give the XYZ model's radiance.
TEST_P(SpectralVsXyz, IntegratedSpectrumMatchesTheXyzModel) {
    const SkyCase c = GetParam();
    const float elevation = float(c.sunElevationDeg * DEG);
    const auto spectral = HosekWilkie::spectralState(c.turbidity, elevation, c.albedo);
    const auto xyz = HosekWilkie::xyzState(c.turbidity, elevation, XYZ(c.albedo));
    const double theta = (90.0 - c.viewElevationDeg) * DEG;
    const double gamma = angleToSun(elevation, c.viewElevationDeg * DEG, c.azimuthFromSunDeg * DEG);
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < 95; ++i) {
        // The model ends at 720 nm; the observer's tail beyond it (under 1% of x̄) sees 720 nm.
        const double wavelength = std::min(360.0 + 5.0 * i, 720.0);
        const double l = HosekWilkie::spectralRadiance(&spectral, theta, gamma, wavelength);
        for (int k = 0; k < 3; ++k) sum[k] += 5.0 * CIE1931[i][k] * l;
    }
    const XYZ expected = HosekWilkie::xyzRadiance(&xyz, theta, gamma);
    // X and Y within 2%. Z lies under the blue peak of the sky's spectrum, which the straight
    // lines between band centres 40 nm apart cut short: there the two fits differ by up to 3%.
    const double tolerance[3] = {0.02, 0.02, 0.035};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(sum[k], expected[k], tolerance[k] * expected[k]) << "channel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpectralVsXyz,
                         ::testing::Values(SkyCase{3.f, 45.0, 90.0, 0.0, 0.3f},
                                           SkyCase{3.f, 45.0, 20.0, 180.0, 0.3f},
                                           SkyCase{2.f, 60.0, 30.0, 90.0, 0.f},
                                           SkyCase{6.5f, 20.0, 10.0, 30.0, 0.5f},
                                           SkyCase{9.f, 70.0, 50.0, 120.0, 1.f}));

// Zenith luminance against the closed form of Preetham et al. 1999 (appendix A.2), in kcd/m^2.
// The two are independent fits (Preetham's to the measurements of Karayel et al. 1984, Hosek &
// Wilkie's to simulated skies) and differ by a factor of 2 to 3.5 on clear skies, Preetham's being
// the brighter; both rise with the sun. T = 3, sun at 45 degrees gives about 2.5 kcd/m^2 from this
// dataset.
double preethamZenithLuminance(double t, double thetaSun) {
    const double chi = (4.0 / 9.0 - t / 120.0) * (3.14159265358979323846 - 2.0 * thetaSun);
    return (4.0453 * t - 4.9710) * std::tan(chi) - 0.2155 * t + 2.4192;
}

double hosekZenithLuminance(float turbidity, double elevationDeg) {
    const auto state = HosekWilkie::xyzState(turbidity, float(elevationDeg * DEG), XYZ(0.f));
    return HosekWilkie::xyzRadiance(&state, 0.0, (90.0 - elevationDeg) * DEG).y * 683.0 / 1000.0;
}

TEST(HosekWilkie, ZenithLuminanceAgreesWithPreethamWithinTheModelsSpread) {
    struct Case {
        float turbidity;
        double elevationDeg;
    };
    for (const Case c : {Case{2.f, 30.0}, Case{3.f, 45.0}, Case{5.f, 60.0}, Case{8.f, 40.0}}) {
        const double hosek = hosekZenithLuminance(c.turbidity, c.elevationDeg);
        const double preetham = preethamZenithLuminance(c.turbidity, (90.0 - c.elevationDeg) * DEG);
        EXPECT_GT(preetham / hosek, 1.5) << c.turbidity << " " << c.elevationDeg;
        EXPECT_LT(preetham / hosek, 4.0) << c.turbidity << " " << c.elevationDeg;
        EXPECT_GT(hosekZenithLuminance(c.turbidity, c.elevationDeg + 10.0), hosek);
    }
    EXPECT_NEAR(hosekZenithLuminance(3.f, 45.0), 2.5, 0.1);
}

TEST(HosekWilkie, InterpolatesLinearlyInTurbidityAndAlbedo) {
    const float e = float(35.0 * DEG);
    const auto low = HosekWilkie::xyzState(4.f, e, XYZ(0.f));
    const auto high = HosekWilkie::xyzState(5.f, e, XYZ(0.f));
    const auto mid = HosekWilkie::xyzState(4.25f, e, XYZ(0.f));
    const auto white = HosekWilkie::xyzState(4.f, e, XYZ(1.f));
    const auto grey = HosekWilkie::xyzState(4.f, e, XYZ(0.5f));
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(mid.config[c][i], 0.75 * low.config[c][i] + 0.25 * high.config[c][i],
                        1e-12 * (1.0 + std::abs(low.config[c][i])));
            EXPECT_NEAR(grey.config[c][i], 0.5 * low.config[c][i] + 0.5 * white.config[c][i],
                        1e-12 * (1.0 + std::abs(low.config[c][i])));
        }
        EXPECT_NEAR(mid.radiance[c], 0.75 * low.radiance[c] + 0.25 * high.radiance[c], 1e-9);
        EXPECT_NE(low.radiance[c], high.radiance[c]);
    }
    // Turbidity 10 is the last table alone, without reading past it.
    const auto ten = HosekWilkie::xyzState(10.f, e, XYZ(0.f));
    EXPECT_TRUE(std::isfinite(HosekWilkie::xyzRadiance(&ten, 0.3, 0.5).y));
}

// The solar-radiance cubics are stored highest power first; read in the wrong order they jump by
// far more than 2% at the joins between the elevation segments.
TEST(HosekWilkie, SolarRadianceIsContinuousAcrossSegments) {
    const auto state = HosekWilkie::spectralState(3.f, 0.5f, 0.f);
    for (double wavelength : {400.0, 560.0, 680.0}) {
        for (int j = 2; j < 45; j += 3) {
            const double h = std::pow(j / 45.0, 3.0) * 1.5707963267948966;
            const double below =
                HosekWilkie::solarRadiance(&state, 1.5707963267948966 - h + 1e-7, 0.0, wavelength);
            const double above =
                HosekWilkie::solarRadiance(&state, 1.5707963267948966 - h - 1e-7, 0.0, wavelength);
            EXPECT_NEAR(below, above, 0.02 * above) << wavelength << " nm, segment " << j;
        }
    }
}

TEST(HosekWilkie, SolarDiscIsLimbDarkenedAndBoundedByItsRadius) {
    for (int band = 0; band < HosekWilkie::BANDS; ++band) {
        const double wavelength = 320.0 + 40.0 * band;
        EXPECT_NEAR(HosekWilkie::limbDarkening(0.0, wavelength), 1.0, 0.002) << wavelength;
        EXPECT_LT(HosekWilkie::limbDarkening(0.95 * HosekWilkie::SUN_RADIUS, wavelength), 0.8);
        EXPECT_EQ(HosekWilkie::limbDarkening(1.01 * HosekWilkie::SUN_RADIUS, wavelength), 0.0);
    }
    const auto state = HosekWilkie::spectralState(3.f, 0.f, 0.f);
    const double theta45 = 45.0 * DEG;
    EXPECT_EQ(HosekWilkie::solarRadiance(&state, theta45, 1.01 * HosekWilkie::SUN_RADIUS, 560.0),
              0.0);
    // Direct solar radiance rises with the sun's elevation.
    double previous = 0.0;
    for (double elevation : {2.0, 5.0, 15.0, 30.0, 60.0, 89.0}) {
        const double l = HosekWilkie::solarRadiance(&state, (90.0 - elevation) * DEG, 0.0, 560.0);
        EXPECT_GT(l, previous) << elevation;
        previous = l;
    }
}

struct RangeCase {
    double wavelength;
    float turbidity;
    bool reported;
};

class HosekWilkieRange : public ::testing::TestWithParam<RangeCase> {
protected:
    void TearDown() override { setAssertionPolicy(AssertionPolicy::DISMISS); }
};

TEST_P(HosekWilkieRange, QueriesOutsideTheFitFailTheInternalCheck) {
    const RangeCase c = GetParam();
    const auto state = HosekWilkie::spectralState(c.turbidity, 0.7f, 0.2f);
    const std::string condition =
        "Condition: wavelength >= 320.0f && wavelength <= 720.0f && state->turbidity >= 1.0f && "
        "state->turbidity <= 10.0f\n";
    for (int query = 0; query < 2; ++query) {
        testing::internal::CaptureStderr();
        const double value = query == 0
                                 ? HosekWilkie::spectralRadiance(&state, 0.5, 0.5, c.wavelength)
                                 : HosekWilkie::solarRadiance(&state, 0.8, 0.0, c.wavelength);
        const std::string report = testing::internal::GetCapturedStderr();
        if (c.reported) {
            EXPECT_NE(report.find("misc/sky/HosekWilkie.cpp"), std::string::npos) << report;
            EXPECT_NE(report.find(condition), std::string::npos) << report;
            EXPECT_EQ(value, 0.0);
        } else {
            EXPECT_EQ(report, "");
            EXPECT_GT(value, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HosekWilkieRange,
                         ::testing::Values(RangeCase{319.9, 3.f, true}, RangeCase{720.1, 3.f, true},
                                           RangeCase{500.0, 0.5f, true},
                                           RangeCase{500.0, 10.5f, true},
                                           RangeCase{320.0, 1.f, false},
                                           RangeCase{720.0, 10.f, false},
                                           RangeCase{555.0, 4.5f, false}));

}  // namespace

#include <gtest/gtest.h>

#include "core/Exception.h"
#include "structs/colors/ColorTransform.h"

namespace {

void expectNear(const AffineTm& a, const AffineTm& b, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), tolerance) << i << "," << j;
    }
}

void expectNear(const XYZ& a, const XYZ& b, float tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
}

struct Chromaticity {
    float x, y;
};

Chromaticity chromaticity(const XYZ& c) { return {c.x / c.sum(), c.y / c.sum()}; }

// Products of the single-precision matrices with their computed inverses. The entries are O(1) to
// O(3), so a few ulps of 3 bound the error.
constexpr float INVERSE_TOLERANCE = 2e-6f;

TEST(ColorTransform, MatricesAndTheirInverses) {
    EXPECT_EQ(XYZ2linRGBMatrix, AffineTm(3.2406f, -1.5372f, -0.4986f, 0.f, -0.9689f, 1.8758f,
                                         0.0415f, 0.f, 0.0557f, -0.2040f, 1.0570f, 0.f));
    EXPECT_EQ(XYZ2LMS, AffineTm(0.7328f, 0.4296f, -0.1624f, 0.f, -0.7036f, 1.6975f, 0.0061f, 0.f,
                                0.0030f, 0.0136f, 0.9834f, 0.f));
    struct Pair {
        const char* name;
        const AffineTm& forward;
        const AffineTm& inverse;
    };
    const Pair pairs[] = {
        {"XYZ/linRGB", XYZ2linRGBMatrix, linRGB2XYZMatrix},
        {"XYZ/LMS", XYZ2LMS, LMS2XYZ},
        {"linRGB/LMS", linRGB2LMS, LMS2linRGB},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        expectNear(p.forward * p.inverse, AffineTm::IDENTITY, INVERSE_TOLERANCE);
        expectNear(p.inverse * p.forward, AffineTm::IDENTITY, INVERSE_TOLERANCE);
        EXPECT_EQ(p.inverse.getTranslation(), Dir::ZERO);
    }
    EXPECT_EQ(linRGB2LMS, XYZ2LMS * linRGB2XYZMatrix);
    // The well-known sRGB-to-XYZ rows; the forward matrix is rounded to 4 decimals, so the inverse
    // agrees to about 1e-4.
    expectNear(linRGB2XYZMatrix * XYZ(1.f, 0.f, 0.f), XYZ(0.4124f, 0.2126f, 0.0193f), 2e-4f);
    expectNear(linRGB2XYZMatrix * XYZ(0.f, 1.f, 0.f), XYZ(0.3576f, 0.7152f, 0.1192f), 2e-4f);
    expectNear(linRGB2XYZMatrix * XYZ(0.f, 0.f, 1.f), XYZ(0.1805f, 0.0722f, 0.9505f), 2e-4f);
}

TEST(ColorTransform, PrimariesSumToTheD65White) {
    EXPECT_EQ(XYZ::RED, linRGB2XYZMatrix * XYZ(1.f, 0.f, 0.f));
    EXPECT_EQ(XYZ::GREEN, linRGB2XYZMatrix * XYZ(0.f, 1.f, 0.f));
    EXPECT_EQ(XYZ::BLUE, linRGB2XYZMatrix * XYZ(0.f, 0.f, 1.f));
    const XYZ white = XYZ::RED + XYZ::GREEN + XYZ::BLUE;
    expectNear(white, linRGB2XYZMatrix * XYZ(1.f, 1.f, 1.f), 1e-6f);
    EXPECT_NEAR(white.y, 1.f, 1e-4f);  // the 4-decimal matrix sums to 1 to about 1e-4
    const Chromaticity c = chromaticity(white);
    EXPECT_NEAR(c.x, 0.3127f, 1e-4f);
    EXPECT_NEAR(c.y, 0.3290f, 1e-4f);
    EXPECT_EQ(XYZ::BLACK, XYZ(0.f, 0.f, 0.f));
    EXPECT_EQ(XYZ::WHITE, XYZ(1.f, 1.f, 1.f));
    EXPECT_TRUE(XYZ::BLACK.isBlack());
    EXPECT_FALSE(XYZ::RED.isBlack());
}

TEST(ColorTransform, RgbConstantsAndConversions) {
    EXPECT_EQ(Rgb::BLACK, Rgb(0.f, 0.f, 0.f));
    EXPECT_EQ(Rgb::WHITE, Rgb(1.f, 1.f, 1.f));
    EXPECT_EQ(Rgb::RED + Rgb::GREEN + Rgb::BLUE, Rgb::WHITE);
    EXPECT_EQ(rgbToXyz(Rgb::RED), XYZ::RED);
    EXPECT_EQ(rgbToXyz(Rgb::BLUE), XYZ::BLUE);
    for (const Rgb& c : {Rgb(0.2f, 0.5f, 0.9f), Rgb(10.f, 0.f, 1e-3f), Rgb::WHITE}) {
        const Rgb back = xyzToRgb(rgbToXyz(c));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 2e-6f * c.maxComponent());
    }
    EXPECT_FLOAT_EQ(Rgb(1.f, 2.f, 6.f).average(), 3.f);
    EXPECT_FLOAT_EQ(Rgb(1.f, 2.f, 6.f).maxComponent(), 6.f);
}

TEST(Blackbody, BrighterAtEveryWavelengthAsItGetsHotter) {
    // Planck's law rises with temperature at every wavelength, so all three tristimulus values do.
    XYZ previous = blackbodyColor(500.f);
    for (float t = 600.f; t <= 40000.f; t *= 1.1f) {
        const XYZ c = blackbodyColor(t);
        EXPECT_GT(c.x, previous.x) << t;
        EXPECT_GT(c.y, previous.y) << t;
        EXPECT_GT(c.z, previous.z) << t;
        previous = c;
    }
    // Far too cold to emit anything the float exponential can resolve.
    EXPECT_TRUE(blackbodyColor(10.f).isBlack());
}

TEST(Blackbody, ChromaticityMatchesTheStandardIlluminants) {
    struct Case {
        const char* name;
        float kelvin;
        Chromaticity expected;
        float tolerance;
    };
    const Case cases[] = {
        // CIE illuminant A is by definition a black body at 2856 K (with c2 = 1.4388e-2 m K);
        // the residue is 5 nm sampling and single precision.
        {"A", 2856.f, {0.44757f, 0.40745f}, 1e-4f},
        // The Planckian locus at 6500 K as tabulated to 4 decimals.
        {"locus", 6500.f, {0.3135f, 0.3236f}, 2e-4f},
        // D65 is a daylight spectrum, not a black body: it lies about 0.003 in uv (0.005 in y)
        // above the Planckian locus at its 6504 K correlated colour temperature.
        {"D65", 6500.f, {0.3127f, 0.3290f}, 7e-3f},
    };
    for (const Case& c : cases) {
        const Chromaticity xy = chromaticity(blackbodyColor(c.kelvin));
        EXPECT_NEAR(xy.x, c.expected.x, c.tolerance) << c.name;
        EXPECT_NEAR(xy.y, c.expected.y, c.tolerance) << c.name;
    }
}

TEST(ColorAdaptation, SameTemperatureIsTheIdentity) {
    for (const float t : {2000.f, 6500.f, 12000.f}) {
        EXPECT_EQ(colorAdaptationTransform(t, t, CatSpace::RGB), AffineTm::IDENTITY);
        // Through LMS and back the matrices only cancel to single-precision error.
        expectNear(colorAdaptationTransform(t, t, CatSpace::LMS), AffineTm::IDENTITY,
                   INVERSE_TOLERANCE);
    }
}

TEST(ColorAdaptation, LmsMapsTheSourceWhiteToTheTargetWhite) {
    const float pairs[][2] = {{3000.f, 6500.f}, {6500.f, 3000.f}, {4000.f, 10000.f}};
    for (const auto& p : pairs) {
        const AffineTm cat = colorAdaptationTransform(p[0], p[1], CatSpace::LMS);
        const Rgb from = xyzToRgb(blackbodyColor(p[0]));
        const Rgb to = xyzToRgb(blackbodyColor(p[1]));
        const Rgb mapped = cat * from;
        // Proportional: the ratios mapped / to agree across the channels.
        const Rgb ratio = mapped / to;
        EXPECT_NEAR(ratio.minComponent() / ratio.maxComponent(), 1.f, 1e-5f);
        EXPECT_EQ(cat.getTranslation(), Dir::ZERO);
    }
}

TEST(ColorAdaptation, RgbIsDiagonalWithFactorsAveragingToOne) {
    const AffineTm cat = colorAdaptationTransform(3000.f, 6500.f, CatSpace::RGB);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (i != j) {
                EXPECT_EQ(cat(i, j), 0.f) << i << "," << j;
            }
        }
    }
    EXPECT_NEAR((cat(0, 0) + cat(1, 1) + cat(2, 2)) / 3.f, 1.f, 1e-6f);
    // Warm to cold light: red is damped and blue boosted.
    EXPECT_LT(cat(0, 0), 1.f);
    EXPECT_GT(cat(2, 2), 1.f);
}

TEST(ColorAdaptation, RefusesUnknownSpaces) {
    for (const int space : {2, -1}) {
        try {
            colorAdaptationTransform(3000.f, 6500.f, static_cast<CatSpace>(space));
            FAIL() << "space " << space << " accepted";
        } catch (const Exception::TODO& e) {
            EXPECT_EQ(e.getMessage(), "STOP@structs/colors/ColorTransform(35)");
        }
    }
}

}  // namespace

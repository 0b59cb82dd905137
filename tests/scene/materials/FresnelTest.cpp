#include <gtest/gtest.h>

#include <cmath>

#include "scene/materials/Fresnel.h"

// Reflectance of a dielectric boundary against closed forms: ((n1 - n2)/(n1 + n2))^2 at normal
// incidence, Brewster's angle tan(theta_B) = n2/n1 where the p part vanishes, total internal
// reflection beyond the critical angle, and the same reflectance seen from either side
// (F(theta_i, n1, n2) = F(theta_t, n2, n1), Stokes relations).
TEST(FresnelTest, DielectricReflectance) {
    struct Case {
        const char* name;
        float cosTheta, eta1, eta2;
        float expected;
        float tolerance;
    } cases[] = {
        {"normal incidence into glass", 1.f, 1.f, 1.5f, 0.04f, 1e-6f},
        {"normal incidence out of glass", 1.f, 1.5f, 1.f, 0.04f, 1e-6f},
        {"normal incidence into water", 1.f, 1.f, 1.33f, 0.0200593f, 1e-6f},
        {"equal indices", 0.3f, 1.5f, 1.5f, 0.f, 1e-7f},
        {"index one", 0.7f, 1.f, 1.f, 0.f, 1e-7f},
        {"beyond the critical angle (41.8 deg)", std::cos(0.8f), 1.5f, 1.f, 1.f, 0.f},
        {"grazing", 1e-4f, 1.f, 1.5f, 1.f, 1e-3f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Fresnel::dielectric(c.cosTheta, c.eta1, c.eta2), c.expected, c.tolerance)
            << c.name;
    }

    // Brewster: the p part (n cos_i - cos_t) vanishes, leaving the s part
    // ((cos_i - n cos_t)/(cos_i + n cos_t))^2 / 2 with n = 1.5.
    const float thetaB = std::atan(1.5f);
    const float cosI = std::cos(thetaB), cosT = std::cos(std::asin(std::sin(thetaB) / 1.5f));
    const float rs = (cosI - 1.5f * cosT) / (cosI + 1.5f * cosT);
    ASSERT_NEAR(1.5f * cosI, cosT, 1e-6f);
    EXPECT_NEAR(Fresnel::dielectric(cosI, 1.f, 1.5f), 0.5f * rs * rs, 1e-6f);

    // Reciprocity and monotonic growth towards grazing on the way into the denser medium.
    float previous = 0.f;
    for (float thetaDeg = 0.f; thetaDeg < 89.f; thetaDeg += 4.f) {
        const float theta = thetaDeg * 3.14159265f / 180.f;
        const float sinT = std::sin(theta) / 1.5f;
        const float f = Fresnel::dielectric(std::cos(theta), 1.f, 1.5f);
        EXPECT_NEAR(f, Fresnel::dielectric(std::sqrt(1.f - sinT * sinT), 1.5f, 1.f), 3e-5f)
            << thetaDeg;
        EXPECT_GE(f, previous - 1e-7f) << thetaDeg;
        EXPECT_LE(f, 1.f);
        previous = f;
    }
}

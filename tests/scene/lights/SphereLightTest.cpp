#include <gtest/gtest.h>

#include <cmath>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/SphereLight.h"
#include "tests/scene/lights/LightTestSupport.h"

namespace {

using namespace LightTest;

SphereLight sphere(const Pos& c, float r, float radiance = 2.f) {
    return SphereLight(XYZ(radiance), c, r);
}

struct IrradianceCase {
    const char* name;
    float radius;
    float distance;
    bool byCone;  ///< solid angle above SphereLight::MIN_CONE_SOLID_ANGLE
};

// A point facing the centre receives E = pi L sin^2(theta_max), sin(theta_max) = r / D, from
// both strategies (cone sampling, and area sampling for cones below 1e-5 sr).
TEST(SphereLightTest, IrradianceMatchesTheAnalyticValue) {
    const IrradianceCase cases[] = {
        {"close", 1.f, 1.2f, true},
        {"medium", 0.5f, 3.f, true},
        {"just above the area threshold", 1.f, 500.f, true},
        {"area sampling", 1.f, 600.f, false},
        {"area sampling, far and small", 0.01f, 40.f, false},
    };
    const Dir axis = normalize(Dir(1.f, -2.f, 0.5f));
    for (const IrradianceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Pos p(0.3f, -0.2f, 1.f);
        const SphereLight light = sphere(p + axis * c.distance, c.radius);
        const double sin2 = double(c.radius) * c.radius / (double(c.distance) * c.distance);
        const double cone = 2.0 * PI_D * (1.0 - std::sqrt(1.0 - sin2));
        ASSERT_EQ(cone >= SphereLight::MIN_CONE_SOLID_ANGLE, c.byCone);
        const Estimate e = irradiance(light, 0.f, p, axis, 40000, 7);
        expectIrradiance(e, PI_D * 2.0 * sin2, c.byCone ? 0.01 : 0.03);
    }
}

// What getRadiance reports along a sampled direction is what the sample carried, for both
// strategies. Cone sampling: the directions follow that density (chi-square; the same test with a
// density 5% too high fails, so it has the power to see such an error). Area sampling: the points
// are uniform over the whole sphere.
TEST(SphereLightTest, SampledDirectionsFollowTheReportedDensity) {
    const Pos p(0.f, 0.f, 0.f);
    const Dir axis = normalize(Dir(0.2f, 0.1f, 1.f));
    {
        SCOPED_TRACE("cone");
        const SphereLight light = sphere(p + axis * 1.5f, 1.f);
        EXPECT_EQ(expectRadianceMatchesSamples(light, 0.f, p, 2000, 3), 2000);
        const double cosBound = std::cos(std::asin(1.0 / 1.5) * 1.02);
        int outside = 0;
        const ChiSquareResult ok =
            directionChiSquare(light, 0.f, p, axis, cosBound, 100000, 11, outside);
        EXPECT_EQ(outside, 0);
        EXPECT_GT(ok.pValue, 1e-3)
            << "statistic " << ok.statistic << " dof " << ok.degreesOfFreedom;
        const ChiSquareResult wrong =
            directionChiSquare(light, 0.f, p, axis, cosBound, 100000, 11, outside, 1.05);
        EXPECT_LT(wrong.pValue, 1e-3);
    }
    {
        SCOPED_TRACE("area");
        const Pos c = p + axis * 1000.f;
        const SphereLight light = sphere(c, 1.f);
        // Far away the float direction alone pins the point on the light down to a few 1e-3 of its
        // size, so pdfs are compared more loosely.
        const int usable = expectRadianceMatchesSamples(light, 0.f, p, 4000, 3, 2e-2f);
        EXPECT_NEAR(usable, 2000, 150);  // the near half of the sphere
        const ChiSquareResult uniform = uniformityChiSquare(
            light, 0.f, p, 50000, 13, [&](const Pos& q) { return sphereToSquare(q - c); });
        EXPECT_GT(uniform.pValue, 1e-3) << uniform.statistic;
    }
}

// Points inside the sphere, on it, or at a sphere without radius get only unusable samples
// (black, pdf 1) and no radiance; nothing is NaN.
TEST(SphereLightTest, PointsInsideOrOnTheSphereReceiveNothing) {
    struct Case {
        const char* name;
        Pos p;
        float radius;
    } cases[] = {
        {"at the centre", Pos(1, 2, 3), 1.f},     {"inside", Pos(1.5f, 2, 3), 1.f},
        {"on the surface", Pos(2, 2, 3), 1.f},    {"zero radius, at the centre", Pos(1, 2, 3), 0.f},
        {"zero radius, away", Pos(5, 2, 3), 0.f},
    };
    Vector2 u[BATCH];
    Uniforms(5).fill(u, BATCH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SphereLight light = sphere(Pos(1, 2, 3), c.radius);
        LightSample out[BATCH];
        Pos points[BATCH];
        light.sampleIllumination(0.f, c.p, u, BATCH, out, points);
        for (const LightSample& s : out) {
            EXPECT_TRUE(s.radiance().isBlack());
            EXPECT_EQ(s.pdf(), 1.f);
        }
        const LightRadiance r = light.getRadiance(0.f, c.p, Dir(1, 0, 0));
        EXPECT_TRUE(r.L.isBlack());
        EXPECT_EQ(r.pdf, 0.f);
        EXPECT_EQ(light.estimateContribution(0.f, c.p, Dir(0, 0, 1)), 0.f);
    }
}

TEST(SphereLightTest, RadianceAlongRaysHitsOnlyTheSphere) {
    const SphereLight light = sphere(Pos(0, 0, 5), 1.f, 3.f);
    const Pos p(0, 0, 0);
    const double thetaMax = std::asin(1.0 / 5.0);
    auto at = [](double theta) { return Dir(float(std::sin(theta)), 0.f, float(std::cos(theta))); };
    const LightRadiance hit = light.getRadiance(0.f, p, Dir(0, 0, 1));
    EXPECT_FLOAT_EQ(hit.L.x, 3.f);
    EXPECT_NEAR(hit.pdf, 1.0 / (2.0 * PI_D * (1.0 - std::cos(thetaMax))), 1e-3 * hit.pdf);
    EXPECT_FLOAT_EQ(light.getRadiance(0.f, p, at(0.99 * thetaMax)).pdf, hit.pdf);
    EXPECT_TRUE(light.getRadiance(0.f, p, at(1.01 * thetaMax)).L.isBlack());  // misses
    EXPECT_TRUE(light.getRadiance(0.f, p, Dir(0, 0, -1)).L.isBlack());        // behind
}

// Emission at a hit: outward faces emit, the inner face and a hit without normal do not; the
// area density is that of photon origins, 1 / (4 pi r^2).
TEST(SphereLightTest, EmissionAtAHitAndPhotons) {
    const float r = 2.f;
    const SphereLight light = sphere(Pos(1, 0, 0), r, 0.5f);
    HitGeometry hit;
    hit.position = Pos(3, 0, 0);
    hit.geometricNormal = Dir(1, 0, 0);
    float pdf = -1.f;
    EXPECT_FLOAT_EQ(light.getEmissionAt(0.f, hit, Dir(1, 0, 0), pdf).y, 0.5f);
    EXPECT_FLOAT_EQ(pdf, float(1.0 / (4.0 * PI_D * 4.0)));
    EXPECT_TRUE(light.getEmissionAt(0.f, hit, Dir(-1, 0, 0), pdf).isBlack());
    hit.geometricNormal = Dir(0, 0, 0);
    EXPECT_TRUE(light.getEmissionAt(0.f, hit, Dir(1, 0, 0), pdf).isBlack());

    expectEmissionDensitiesMatchPhotons(light, 2000, 10);
    Uniforms uniforms(9);
    for (int i = 0; i < 200; ++i) {
        EmittedPhoton ph;
        light.emitPhoton(0.f, uniforms.next(), uniforms.next(), ph);
        EXPECT_NEAR(length(ph.origin - Pos(1, 0, 0)), r, 1e-5f);
        EXPECT_NEAR(dot(ph.normal, normalize(ph.origin - Pos(1, 0, 0))), 1.f, 1e-5f);
        const float cosTheta = dot(ph.direction, ph.normal);
        EXPECT_GT(cosTheta, 0.f);
        EXPECT_NEAR(ph.directionPdf, cosTheta / PI_D, 1e-5f);
        EXPECT_FLOAT_EQ(ph.areaPdf, pdf);
        EXPECT_FLOAT_EQ(ph.power.x, 0.5f);
    }
}

// Below the cone threshold the samples are points of the sphere drawn by area: each sample's pdf
// is the area density getEmissionAt reports at that point turned into solid angle,
// pdf_area dist^2 / cos, and the radiance is the emission towards the shading point.
TEST(SphereLightTest, AreaSamplesMatchTheEmissionDensity) {
    const Pos c(1.f, -2.f, 40.f);
    const float r = 0.01f;
    const SphereLight light = sphere(c, r, 1.5f);
    const Pos p(0.f, 0.f, 0.f);
    Vector2 u[BATCH];
    LightSample out[BATCH];
    Pos points[BATCH];
    int usable = 0;
    Uniforms uniforms(15);
    for (int batch = 0; batch < 8; ++batch) {
        uniforms.fill(u, BATCH);
        light.sampleIllumination(0.f, p, u, BATCH, out, points);
        for (int i = 0; i < BATCH; ++i) {
            if (out[i].radiance().isBlack()) continue;
            ++usable;
            HitGeometry hit;
            hit.position = points[i];
            hit.geometricNormal = normalize(points[i] - c);
            const Dir toP = p - points[i];
            const double dist = length(toP);
            const double cosL = dot(hit.geometricNormal, toP) / dist;
            ASSERT_GT(cosL, 0.0);
            float areaPdf = 0.f;
            const XYZ e = light.getEmissionAt(0.f, hit, normalize(toP), areaPdf);
            EXPECT_FLOAT_EQ(areaPdf, float(1.0 / (4.0 * PI_D * r * r)));
            EXPECT_FLOAT_EQ(e.y, out[i].radiance().y);
            EXPECT_NEAR(out[i].pdf(), areaPdf * dist * dist / cosL, 1e-3 * out[i].pdf());
        }
    }
    EXPECT_NEAR(usable, 64, 24);  // the near half
}

// Extreme but valid geometry (a hair outside the surface, tiny, huge or very far spheres) gives
// finite radiance and pdfs only, usable samples with positive pdfs, and finite estimates.
TEST(SphereLightTest, ExtremeGeometryStaysFinite) {
    struct Case {
        const char* name;
        Pos c;
        float r;
    } cases[] = {
        {"a hair outside", Pos(0, 0, 1.00001f), 1.f},
        {"tiny", Pos(0, 0, 1), 1e-20f},
        {"huge and far", Pos(0, 0, 2e18f), 1e18f},
        {"very far", Pos(3e18f, 0, 0), 1.f},
        {"small, near the area threshold", Pos(0, 0, 1), 0.00178f},
    };
    const Pos p(0, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SphereLight light = sphere(c.c, c.r);
        expectRadianceMatchesSamples(light, 0.f, p, 64, 19, 2e-2f);
        const Estimate e = irradiance(light, 0.f, p, normalize(c.c - p), 256, 21);
        EXPECT_EQ(e.nonFinite, 0);
        EXPECT_TRUE(std::isfinite(e.mean) && e.mean >= 0.0);
        for (const Dir& d : {normalize(c.c - p), Dir(0, 1, 0), normalize(Dir(0, 1, 1))}) {
            const LightRadiance r = light.getRadiance(0.f, p, d);
            EXPECT_TRUE(r.L.isFinite() && std::isfinite(r.pdf) && r.pdf >= 0.f);
        }
        const float estimate = light.estimateContribution(0.f, p, Dir(0, 0, 1));
        EXPECT_TRUE(std::isfinite(estimate) && estimate >= 0.f);
    }
}

// Animated values are read at the query's time; power uses mid-shutter values.
TEST(SphereLightTest, AnimatedValuesAndPower) {
    Rarazo::Animated<Pos> center;
    center.samples = {Pos(0, 0, 10), Pos(0, 0, 20)};
    Rarazo::Animated<float> radius;
    radius.samples = {1.f, 3.f};
    const SphereLight light(XYZ(1.f, 2.f, 3.f), center, radius);
    EXPECT_FLOAT_EQ(light.getPower(), float(2.0 * 4.0 * PI_D * 4.0));
    // At t = 0.5 the sphere is at z = 15 with radius 2: the ray along z meets it at 13.
    Vector2 u(0.f, 0.f);  // the cone's axis
    LightSample s;
    Pos q;
    light.sampleIllumination(0.5f, Pos(0, 0, 0), &u, 1, &s, &q);
    EXPECT_NEAR(q.z, 13.f, 1e-4f);
    // The estimate follows the irradiance pi L r^2 / D^2: 1/100 at t = 0, 9/400 at t = 1.
    const float early = light.estimateContribution(0.f, Pos(0, 0, 0), Dir(0, 0, 1));
    const float late = light.estimateContribution(1.f, Pos(0, 0, 0), Dir(0, 0, 1));
    EXPECT_NEAR(early, PI_D * 2.0 / 100.0, 1e-5);
    EXPECT_NEAR(late / early, 2.25, 1e-4);
}

// The box holds the sphere at every time sample, at its largest radius, also when it moves out
// and back; its normals point everywhere.
TEST(SphereLightTest, BoundsHoldOverTheShutter) {
    Rarazo::Animated<Pos> center;
    center.samples = {Pos(0, 0, 0), Pos(5, 0, 0), Pos(0, 0, 1)};
    Rarazo::Animated<float> radius;
    radius.samples = {1.f, 2.f};
    const SphereLight light(XYZ(1.f), center, radius);
    const LightBounds b = light.getBounds();
    EXPECT_EQ(b.box, BoundingBox<Pos>(Pos(-2, -2, -2), Pos(7, 2, 3)));
    EXPECT_FLOAT_EQ(b.normalSpread, float(PI_D));
    const BoundingBox<Pos> seen = expectBoundsHold(light, 20000, 5);
    EXPECT_GT(seen.max.x, 6.4f);  // 5 + 1.5 at mid-shutter
}

}  // namespace

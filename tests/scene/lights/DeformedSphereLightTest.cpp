#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/lights/DeformedSphereLight.h"
#include "scene/lights/EmittedPhoton.h"
#include "tests/scene/lights/LightTestSupport.h"

namespace {

using namespace LightTest;

/// Rotation about a unit axis, then the axis scales, then translation: the rows of
/// R * diag(sx, sy, sz) with translation t.
AffineTm ellipsoid(const Dir& axis, float angle, Dir scale, const Dir& t) {
    const float c = std::cos(angle), s = std::sin(angle), k = 1.f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    const float r[3][3] = {{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                           {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                           {z * x * k - y * s, z * y * k + x * s, c + z * z * k}};
    return AffineTm(r[0][0] * scale.x, r[0][1] * scale.y, r[0][2] * scale.z, t.x, r[1][0] * scale.x,
                    r[1][1] * scale.y, r[1][2] * scale.z, t.y, r[2][0] * scale.x, r[2][1] * scale.y,
                    r[2][2] * scale.z, t.z);
}

const AffineTm SQUASHED =
    ellipsoid(normalize(Dir(1, 2, 3)), 0.7f, Dir(1.f, 0.3f, 2.f), Dir(0.5f, -1.f, 2.f));
/// A sheared transform: its columns have equal lengths, yet it is no similarity.
const AffineTm SHEARED(1.f, 0.6f, 0.f, 0.f, 0.f, 0.8f, 0.f, 0.f, 0.f, 0.f, 1.f, 3.f);

/// Reference irradiance at p (normal n) from the ellipsoid tm(unit sphere) of radiance L, by a
/// midpoint quadrature over the unit sphere (equal-area cells in z and phi), each cell carried to
/// the world with its area element J = |det M| |M^-T u| and normal M^-T u.
double quadratureIrradiance(const AffineTm& tm, double L, const Pos& p, const Dir& n) {
    constexpr int NZ = 500, NPHI = 1000;
    const Matrix33 M = tm.getLinear();
    const Matrix33 At = M.inverse().transposed();
    const double detM = std::abs(double(M.determinant()));
    std::vector<float> cosPhi(NPHI), sinPhi(NPHI);
    for (int j = 0; j < NPHI; ++j) {
        const double phi = 2.0 * PI_D * (j + 0.5) / NPHI;
        cosPhi[j] = float(std::cos(phi));
        sinPhi[j] = float(std::sin(phi));
    }
    double sum = 0.0;
    for (int i = 0; i < NZ; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / NZ;
        const float r = float(std::sqrt(1.0 - z * z));
        for (int j = 0; j < NPHI; ++j) {
            const Dir u(r * cosPhi[j], r * sinPhi[j], float(z));
            const Dir g = At * u;
            const double glen = length(g);
            const Pos q = tm * Pos(u);
            const Dir toP = p - q;
            const double dist2 = lengthSqr(toP);
            const double cosL = dot(g, toP) / (glen * std::sqrt(dist2));
            const double cosP = -dot(n, toP) / std::sqrt(dist2);
            if (cosL <= 0.0 || cosP <= 0.0) continue;
            sum += cosL * cosP / dist2 * detM * glen;
        }
    }
    return L * sum * 4.0 * PI_D / double(NZ * NPHI);
}

// With a uniform scale the light is a sphere: E = pi L (r / D)^2 for a point facing it, in both
// the cone (near) and the area (far) regime.
TEST(DeformedSphereLightTest, UniformScaleGivesTheSphereIrradiance) {
    const float r = 0.7f;
    const AffineTm tm = ellipsoid(Dir(0, 0, 1), 0.3f, Dir(r), Dir(1, 2, 3));
    const DeformedSphereLight light(XYZ(1.5f), tm);
    for (float distance : {1.f, 5.f, 400.f}) {
        SCOPED_TRACE(distance);
        const Dir axis = normalize(Dir(-1, 0.5f, 0.2f));
        const Pos p = Pos(1, 2, 3) - axis * distance;
        const double sin2 = double(r) * r / (double(distance) * distance);
        expectIrradiance(irradiance(light, 0.f, p, axis, 40000, 17), PI_D * 1.5 * sin2,
                         distance > 100.f ? 0.03 : 0.01);
    }
    EXPECT_NEAR(light.surfaceArea(0.f), 4.0 * PI_D * r * r, 1e-4 * 4.0 * PI_D * r * r);
}

// A squashed, rotated ellipsoid and a sheared one: sampleIllumination (cone sampling in the
// sphere's space near it, area sampling far away) against a quadrature over its surface.
TEST(DeformedSphereLightTest, EllipsoidIrradianceMatchesSurfaceQuadrature) {
    struct Case {
        const char* name;
        const AffineTm& tm;
        Pos p;
        Dir n;
        double maxRelError;
    } cases[] = {
        {"squashed, near", SQUASHED, Pos(3.f, 1.f, 2.5f), normalize(Dir(-1, -0.5f, 0.3f)), 0.01},
        {"squashed, tilted receiver", SQUASHED, Pos(0.f, 2.f, 5.f), normalize(Dir(1, -1, 0)), 0.01},
        {"squashed, far (area sampling)", SQUASHED, Pos(1600.f, 1200.f, 2.f),
         normalize(Dir(-4, -3, 0)), 0.03},
        {"sheared", SHEARED, Pos(0.f, -2.f, 3.5f), Dir(0, 1, 0), 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeformedSphereLight light(XYZ(2.f), c.tm);
        const double reference = quadratureIrradiance(c.tm, 2.0, c.p, c.n);
        const Estimate e = irradiance(light, 0.f, c.p, c.n, 40000, 23);
        // The quadrature's own error is below 1e-3 of the value.
        EXPECT_LT(e.stdError, c.maxRelError * reference);
        EXPECT_NEAR(e.mean, reference, 4.0 * e.stdError + 1e-3 * reference);
        EXPECT_EQ(e.nonFinite, 0);
    }
}

// getRadiance finds the ellipsoid along each sampled direction with the sample's pdf. Near it, the
// sampled directions follow that density (chi-square, with a 5%-wrong density failing); far away
// the points are uniform over the unit sphere in the sphere's own space.
TEST(DeformedSphereLightTest, SampledDirectionsFollowTheReportedDensity) {
    const DeformedSphereLight light(XYZ(1.f), SQUASHED);
    const Pos centre(0.5f, -1.f, 2.f);
    {
        SCOPED_TRACE("cone in the sphere's space");
        const Pos p(2.5f, 1.f, 4.5f);
        EXPECT_EQ(expectRadianceMatchesSamples(light, 0.f, p, 2000, 29), 2000);
        const Dir toCentre = centre - p;
        const double cosBound = std::cos(std::asin(2.05 / double(length(toCentre))));
        int outside = 0;
        const ChiSquareResult ok =
            directionChiSquare(light, 0.f, p, normalize(toCentre), cosBound, 100000, 31, outside);
        EXPECT_EQ(outside, 0);
        EXPECT_GT(ok.pValue, 1e-3) << ok.statistic << " / " << ok.degreesOfFreedom;
        const ChiSquareResult wrong = directionChiSquare(light, 0.f, p, normalize(toCentre),
                                                         cosBound, 100000, 31, outside, 1.05);
        EXPECT_LT(wrong.pValue, 1e-3);
    }
    {
        SCOPED_TRACE("area sampling");
        const Pos p(1500.f, -900.f, 700.f);
        // Far away the float direction alone pins the point on the light down to a few 1e-3 of its
        // size, so pdfs are compared more loosely.
        const int usable = expectRadianceMatchesSamples(light, 0.f, p, 4000, 29, 2e-2f);
        EXPECT_NEAR(usable, 2000, 150);  // the near half of the unit sphere
        const AffineTm inv = SQUASHED.inverse();
        const ChiSquareResult uniform = uniformityChiSquare(
            light, 0.f, p, 50000, 43, [&](const Pos& q) { return sphereToSquare(Dir(inv * q)); });
        EXPECT_GT(uniform.pValue, 1e-3) << uniform.statistic;
    }
}

// Area densities: getEmissionAt reports the photon origins' density at the same point; 1 / pdf
// averages to the surface area (checked against the prolate spheroid's closed form); far away,
// the area density turned into solid angle (dist^2 / cos, cos from the implicit surface's
// gradient) is the pdf of the sample.
TEST(DeformedSphereLightTest, AreaDensitiesOfPhotonsHitsAndSamples) {
    const float a = 0.5f, cz = 1.5f;
    const AffineTm tm = ellipsoid(Dir(0, 1, 0), 0.4f, Dir(a, a, cz), Dir(0, 0, 1));
    const DeformedSphereLight light(XYZ(1.f), tm);
    const double e = std::sqrt(1.0 - double(a) * a / (double(cz) * cz));
    const double exact = 2.0 * PI_D * a * a * (1.0 + cz / (a * e) * std::asin(e));
    EXPECT_NEAR(light.surfaceArea(0.5f), exact, 1e-4 * exact);
    EXPECT_NEAR(light.getPower(), exact, 1e-4 * exact);

    const AffineTm inv = tm.inverse();
    const Matrix33 AtA = inv.getLinear().transposed() * inv.getLinear();
    expectEmissionDensitiesMatchPhotons(light, 2000, 38);
    Uniforms uniforms(37);
    double sum = 0.0, sumSqr = 0.0;
    const int N = 20000;
    for (int i = 0; i < N; ++i) {
        EmittedPhoton ph;
        light.emitPhoton(0.f, uniforms.next(), uniforms.next(), ph);
        ASSERT_NEAR(length(Dir(inv * ph.origin)), 1.f, 1e-4f);
        const Dir gradient = normalize(AtA * (ph.origin - Pos(0, 0, 1)));
        ASSERT_NEAR(dot(gradient, ph.normal), 1.f, 1e-4f);
        const float cosTheta = dot(ph.direction, ph.normal);
        ASSERT_GT(cosTheta, 0.f);
        ASSERT_NEAR(ph.directionPdf, cosTheta / PI_D, 1e-5);
        HitGeometry hit;
        hit.position = ph.origin;
        hit.geometricNormal = ph.normal;
        float areaPdf = 0.f;
        EXPECT_FLOAT_EQ(light.getEmissionAt(0.f, hit, ph.normal, areaPdf).x, 1.f);
        ASSERT_NEAR(areaPdf, ph.areaPdf, 1e-3f * ph.areaPdf);
        EXPECT_TRUE(light.getEmissionAt(0.f, hit, -ph.normal, areaPdf).isBlack());
        sum += 1.0 / ph.areaPdf;
        sumSqr += 1.0 / (double(ph.areaPdf) * ph.areaPdf);
    }
    const double mean = sum / N;
    const double stdError = std::sqrt((sumSqr / N - mean * mean) / (N - 1));
    EXPECT_NEAR(mean, exact, 4.0 * stdError);

    // Area sampling far away: pdf = pdf_area dist^2 / cos.
    const Pos p(900.f, 200.f, -300.f);
    Vector2 u[BATCH];
    uniforms.fill(u, BATCH);
    LightSample out[BATCH];
    Pos points[BATCH];
    light.sampleIllumination(0.f, p, u, BATCH, out, points);
    int usable = 0;
    for (int i = 0; i < BATCH; ++i) {
        if (out[i].radiance().isBlack()) continue;
        ++usable;
        HitGeometry hit;
        hit.position = points[i];
        hit.geometricNormal = Dir(0, 0, 1);
        const Dir toP = p - points[i];
        float areaPdf = 0.f;
        light.getEmissionAt(0.f, hit, normalize(toP), areaPdf);
        const Dir normal = normalize(AtA * (points[i] - Pos(0, 0, 1)));
        const double dist = length(toP);
        const double cosL = dot(normal, toP) / dist;
        EXPECT_NEAR(out[i].pdf(), areaPdf * dist * dist / cosL, 2e-3 * out[i].pdf());
    }
    EXPECT_GT(usable, 0);
}

// Inside, on the surface, or flattened to zero volume: unusable samples, no radiance, no NaN.
TEST(DeformedSphereLightTest, DegenerateCasesGiveNothing) {
    struct Case {
        const char* name;
        AffineTm tm;
        Pos p;
    } cases[] = {
        {"inside", SQUASHED, Pos(0.5f, -1.f, 2.f)},
        {"on the surface", AffineTm(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0), Pos(2, 0, 0)},
        {"flattened", AffineTm(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0), Pos(0, 3, 0)},
    };
    Vector2 u[BATCH];
    Uniforms(41).fill(u, BATCH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeformedSphereLight light(XYZ(1.f), c.tm);
        LightSample out[BATCH];
        Pos points[BATCH];
        light.sampleIllumination(0.f, c.p, u, BATCH, out, points);
        for (const LightSample& s : out) {
            EXPECT_TRUE(s.radiance().isBlack());
            EXPECT_EQ(s.pdf(), 1.f);
        }
        const LightRadiance r = light.getRadiance(0.f, c.p, Dir(0, 1, 0));
        EXPECT_TRUE(r.L.isBlack());
        EXPECT_EQ(r.pdf, 0.f);
        EXPECT_EQ(light.estimateContribution(0.f, c.p, Dir(0, 1, 0)), 0.f);
        EmittedPhoton ph;
        light.emitPhoton(0.f, u[0], u[1], ph);
        EXPECT_TRUE(std::isfinite(ph.areaPdf) && std::isfinite(ph.directionPdf));
        EXPECT_TRUE(ph.power.isFinite());
    }
    const DeformedSphereLight flat(XYZ(1.f), cases[2].tm);
    EXPECT_EQ(flat.getPower(), 0.f);
}

// Points a hair outside the surface or very far away, and a needle-thin ellipsoid: finite
// radiance and pdfs, usable samples with positive pdfs, finite estimates.
TEST(DeformedSphereLightTest, ExtremeGeometryStaysFinite) {
    const AffineTm needle =
        ellipsoid(normalize(Dir(1, 1, 0)), 0.3f, Dir(1e-4f, 1e-4f, 3.f), Dir(0, 0, 0));
    struct Case {
        const char* name;
        const AffineTm& tm;
        Pos p;
    } cases[] = {
        {"a hair outside", SHEARED, Pos(0.f, 0.f, 4.00001f)},
        {"very far", SQUASHED, Pos(3e17f, -1e17f, 2e17f)},
        {"beside a needle", needle, Pos(0.5f, -0.5f, 0.1f)},
        {"at a needle's tip", needle, Pos(0.f, 0.f, 3.001f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeformedSphereLight light(XYZ(1.f), c.tm);
        expectRadianceMatchesSamples(light, 0.f, c.p, 64, 45, 2e-2f);
        const Dir toCentre = normalize(Pos(c.tm.getTranslation()) - c.p);
        const Estimate e = irradiance(light, 0.f, c.p, toCentre, 256, 47);
        EXPECT_EQ(e.nonFinite, 0);
        EXPECT_TRUE(std::isfinite(e.mean) && e.mean >= 0.0);
        const LightRadiance r = light.getRadiance(0.f, c.p, toCentre);
        EXPECT_TRUE(r.L.isFinite() && std::isfinite(r.pdf) && r.pdf >= 0.f);
        const float estimate = light.estimateContribution(0.f, c.p, toCentre);
        EXPECT_TRUE(std::isfinite(estimate) && estimate >= 0.f);
    }
}

// A moving ellipsoid is sampled where it is at the query's time.
TEST(DeformedSphereLightTest, AnimatedTransform) {
    Rarazo::Animated<AffineTm> tm;
    tm.samples = {ellipsoid(Dir(0, 0, 1), 0.f, Dir(1, 2, 1), Dir(0, 0, 10)),
                  ellipsoid(Dir(0, 0, 1), 0.f, Dir(1, 2, 1), Dir(0, 0, 30))};
    const DeformedSphereLight light(XYZ(1.f), tm);
    Vector2 u(0.f, 0.f);  // the axis of the cone
    LightSample s;
    for (float t : {0.f, 0.5f, 1.f}) {
        Pos q;
        light.sampleIllumination(t, Pos(0, 0, 0), &u, 1, &s, &q);
        EXPECT_NEAR(q.z, 10.f + 20.f * t - 1.f, 1e-3f);
        EXPECT_NEAR(light.getRadiance(t, Pos(0, 0, 0), Dir(0, 0, 1)).pdf, s.pdf(), 1e-3f * s.pdf());
    }
}

// The box of a sheared ellipsoid is tight (photon origins reach its faces), and a moving one's
// holds every time of the shutter.
TEST(DeformedSphereLightTest, BoundsHoldOverTheShutter) {
    const DeformedSphereLight still(XYZ(1.f), SHEARED);
    const LightBounds s = still.getBounds();
    const BoundingBox<Pos> seen = expectBoundsHold(still, 50000, 6);
    EXPECT_LT(length(seen.min - s.box.min) + length(seen.max - s.box.max), 0.1f)
        << "the box is loose";
    EXPECT_FLOAT_EQ(s.normalSpread, float(PI_D));

    Rarazo::Animated<AffineTm> tm;
    tm.samples = {ellipsoid(Dir(1, 1, 0), 0.7f, Dir(1, 3, 0.5f), Dir(0, 0, 10)),
                  ellipsoid(Dir(0, 1, 1), 2.f, Dir(2, 1, 1), Dir(4, 0, 12))};
    const DeformedSphereLight moving(XYZ(1.f), tm);
    expectBoundsHold(moving, 50000, 7);
}

}  // namespace

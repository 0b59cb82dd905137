#include <gtest/gtest.h>

#include <cmath>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSampling.h"
#include "scene/lights/TriangleLight.h"
#include "tests/scene/lights/LightTestSupport.h"

namespace {

using namespace LightTest;

TriangleLight triangle(const Pos& a, const Pos& b, const Pos& c, float radiance = 1.f,
                       int method = 1, float k = 0.f) {
    const Rarazo::Animated<Pos> v[3] = {a, b, c};
    return TriangleLight(method, k, XYZ(radiance), v);
}

/// Reference irradiance from a triangle with the profile (k + 1) L cos^k about its normal on
/// p's side, by the midpoint rule over M^2 equal sub-triangles.
double quadratureIrradiance(const Pos (&v)[3], double k, const Pos& p, const Dir& n, double L) {
    constexpr int M = 200;
    const Dir e1 = v[1] - v[0], e2 = v[2] - v[0];
    const Dir c = cross(e1, e2);
    const Dir normal = normalize(dot(c, p - v[0]) > 0.f ? c : -c);
    const double cellArea = 0.5 * length(c) / (M * M);
    double sum = 0.0;
    auto add = [&](double b1, double b2) {
        const Pos q = v[0] + e1 * float(b1) + e2 * float(b2);
        const Dir toP = p - q;
        const double dist2 = lengthSqr(toP), dist = std::sqrt(dist2);
        const double cosL = dot(normal, toP) / dist, cosP = -dot(n, toP) / dist;
        if (cosL > 0.0 && cosP > 0.0) {
            sum += (k + 1.0) * std::pow(cosL, k) * cosL * cosP / dist2;
        }
    };
    for (int i = 0; i < M; ++i) {
        for (int j = 0; i + j < M; ++j) {
            add((i + 1.0 / 3.0) / M, (j + 1.0 / 3.0) / M);
            if (i + j < M - 1) add((i + 2.0 / 3.0) / M, (j + 2.0 / 3.0) / M);
        }
    }
    return L * sum * cellArea;
}

struct IrradianceCase {
    const char* name;
    Pos v[3];
    Pos p;
    Dir n;
};

const IrradianceCase CASES[] = {
    {"facing, close",
     {Pos(-1, -1, 2), Pos(1, -1, 2), Pos(0, 1, 2)},
     Pos(0.1f, 0, 1.5f),
     Dir(0, 0, 1)},
    {"tilted receiver",
     {Pos(0, 0, 3), Pos(2, 0, 3), Pos(0, 2, 3.5f)},
     Pos(0.5f, 0.5f, 0),
     normalize(Dir(0.3f, -0.2f, 1))},
    {"oblique and far",
     {Pos(5, 0, 0), Pos(5, 1, 0), Pos(5, 0, 1)},
     Pos(0, 0.2f, 0.3f),
     Dir(1, 0, 0)},
    {"small (method 1 falls back)",
     {Pos(0, 0, 1), Pos(0.04f, 0, 1), Pos(0, 0.04f, 1)},
     Pos(0.01f, 0.01f, 0.8f),
     Dir(0, 0, 1)},
};

/// The triangle wound so that its emitting side faces p.
TriangleLight facing(const IrradianceCase& c, int method, float k, float radiance = 1.5f) {
    const Dir normal = cross(c.v[1] - c.v[0], c.v[2] - c.v[0]);
    const bool front = dot(normal, c.p - c.v[0]) > 0.f;
    const Rarazo::Animated<Pos> v[3] = {c.v[0], front ? c.v[1] : c.v[2], front ? c.v[2] : c.v[1]};
    return TriangleLight(method, k, XYZ(radiance), v);
}

// A Lambertian triangle, both methods: sampleIllumination against Lambert's formula.
TEST(TriangleLightTest, LambertianIrradianceMatchesThePolygonFormula) {
    for (const IrradianceCase& c : CASES) {
        for (int method : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            const TriangleLight light = facing(c, method, 0.f);
            const double expected = lambertIrradiance(c.v, c.p, c.n, 1.5);
            expectIrradiance(irradiance(light, 0.f, c.p, c.n, 40000, 51), expected);
        }
    }
}

// Directional emitters (k > 0): sampleIllumination against a quadrature over the triangle.
TEST(TriangleLightTest, DirectionalIrradianceMatchesQuadrature) {
    for (float k : {1.f, 6.f}) {
        for (const IrradianceCase& c : CASES) {
            SCOPED_TRACE(testing::Message() << c.name << ", k " << k);
            const TriangleLight light = facing(c, 0, k);
            const double expected = quadratureIrradiance(c.v, k, c.p, c.n, 1.5);
            const Estimate e = irradiance(light, 0.f, c.p, c.n, 40000, 53);
            EXPECT_EQ(e.nonFinite, 0);
            EXPECT_LT(e.stdError, 0.02 * expected);
            EXPECT_NEAR(e.mean, expected, 4.0 * e.stdError + 1e-3 * expected);
        }
    }
}

/// Where a point of the triangle g came from in the unit square of squareToTriangle.
Vector2 squareOf(const TriangleLight::Geometry& g, const Pos& q) {
    const Dir rel = q - g.a;
    const double d00 = dot(g.e1, g.e1), d01 = dot(g.e1, g.e2), d11 = dot(g.e2, g.e2);
    const double inv = 1.0 / (d00 * d11 - d01 * d01);
    const double b1 = (d11 * dot(rel, g.e1) - d01 * dot(rel, g.e2)) * inv;
    const double b2 = (d00 * dot(rel, g.e2) - d01 * dot(rel, g.e1)) * inv;
    EXPECT_TRUE(b1 >= -1e-5 && b2 >= -1e-5 && b1 + b2 <= 1.0 + 1e-5) << b1 << " " << b2;
    return Warps::triangleToSquare(float(b1), float(b2));
}

// getRadiance reports each sample again; the sampled points are uniform over the triangle
// (chi-square in the unit square they come from), and the area density of getEmissionAt turned
// into solid angle is the sample's pdf.
TEST(TriangleLightTest, SamplesMatchRadianceAndEmissionDensities) {
    const Pos p(0.3f, 0.2f, 0.f);
    const Pos v[3] = {Pos(-1, -1, 1.5f), Pos(2, -1, 1.f), Pos(0, 2, 1.2f)};
    const IrradianceCase c{"", {v[0], v[1], v[2]}, p, Dir(0, 0, 1)};
    for (int method : {0, 1}) {
        for (float k : {0.f, 3.f}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", k " << k);
            const TriangleLight light = facing(c, method, k);
            const TriangleLight::Geometry g = light.geometryAt(0.f);
            EXPECT_EQ(expectRadianceMatchesSamples(light, 0.f, p, 2000, 57), 2000);
            const ChiSquareResult uniform = uniformityChiSquare(
                light, 0.f, p, 50000, 59, [&](const Pos& q) { return squareOf(g, q); });
            EXPECT_GT(uniform.pValue, 1e-3) << uniform.statistic;

            Vector2 u[BATCH];
            Uniforms(61).fill(u, BATCH);
            LightSample out[BATCH];
            Pos points[BATCH];
            light.sampleIllumination(0.f, p, u, BATCH, out, points);
            for (int i = 0; i < BATCH; ++i) {
                HitGeometry hit;
                hit.position = points[i];
                const Dir toP = p - points[i];
                const float dist = length(toP);
                float areaPdf = 0.f;
                const XYZ e = light.getEmissionAt(0.f, hit, toP / dist, areaPdf);
                EXPECT_FLOAT_EQ(areaPdf, 1.f / g.area);
                const float cosL = dot(g.normal, toP) / dist;
                EXPECT_NEAR(out[i].pdf(), areaPdf * dist * dist / cosL, 1e-4f * out[i].pdf());
                EXPECT_NEAR(e.y, 1.5f * (k + 1.f) * std::pow(cosL, k), 1e-4f * e.y);
                EXPECT_NEAR(out[i].radiance().y, e.y, 1e-4f * e.y);
            }
        }
    }
}

// Points behind the emitting side, in its plane, or facing a degenerate triangle get unusable
// samples (black, pdf 1); rays from behind and hits seen from behind carry nothing.
TEST(TriangleLightTest, BehindInPlaneAndDegenerateGiveNothing) {
    struct Case {
        const char* name;
        Pos v[3];
        Pos p;
    } cases[] = {
        {"behind", {Pos(0, 0, 1), Pos(1, 0, 1), Pos(0, 1, 1)}, Pos(0.2f, 0.2f, 0)},
        {"far behind", {Pos(0, 0, 1), Pos(1, 0, 1), Pos(0, 1, 1)}, Pos(0.2f, 0.2f, -1e6f)},
        {"in the plane", {Pos(0, 0, 1), Pos(1, 0, 1), Pos(0, 1, 1)}, Pos(3, 3, 1)},
        {"on the triangle", {Pos(0, 0, 1), Pos(1, 0, 1), Pos(0, 1, 1)}, Pos(0.2f, 0.2f, 1)},
        {"collinear corners", {Pos(0, 0, 1), Pos(1, 0, 1), Pos(2, 0, 1)}, Pos(0.5f, 0, 0)},
        {"one point", {Pos(0, 0, 1), Pos(0, 0, 1), Pos(0, 0, 1)}, Pos(0, 0, 0)},
    };
    Vector2 u[BATCH];
    Uniforms(63).fill(u, BATCH);
    for (const auto& c : cases) {
        for (int method : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            const TriangleLight light = triangle(c.v[0], c.v[1], c.v[2], 1.f, method);
            LightSample out[BATCH];
            Pos points[BATCH];
            light.sampleIllumination(0.f, c.p, u, BATCH, out, points);
            for (const LightSample& s : out) {
                EXPECT_TRUE(s.radiance().isBlack());
                EXPECT_EQ(s.pdf(), 1.f);
            }
            const LightRadiance r =
                light.getRadiance(0.f, c.p, normalize(Pos(0.1f, 0.1f, 1) - c.p));
            EXPECT_TRUE(r.L.isBlack());
            EXPECT_EQ(r.pdf, 0.f);
            EXPECT_EQ(light.estimateContribution(0.f, c.p, Dir(0, 0, 1)), 0.f);
            EmittedPhoton ph;
            light.emitPhoton(0.f, u[0], u[1], ph);
            EXPECT_TRUE(std::isfinite(ph.areaPdf) && std::isfinite(ph.directionPdf));
            EXPECT_TRUE(ph.power.isFinite());
        }
    }
    // Hits: emission leaves the front side only; the area density stays 1 / area.
    const TriangleLight light = triangle(Pos(0, 0, 1), Pos(2, 0, 1), Pos(0, 1, 1));
    HitGeometry hit;
    hit.position = Pos(0.2f, 0.2f, 1);
    float areaPdf = 0.f;
    EXPECT_FLOAT_EQ(light.getEmissionAt(0.f, hit, Dir(0, 0, 1), areaPdf).x, 1.f);
    EXPECT_FLOAT_EQ(areaPdf, 1.f);
    EXPECT_TRUE(light.getEmissionAt(0.f, hit, Dir(0, 0, -1), areaPdf).isBlack());
    const TriangleLight flat = triangle(Pos(0, 0, 1), Pos(1, 0, 1), Pos(2, 0, 1));
    EXPECT_TRUE(flat.getEmissionAt(0.f, hit, Dir(0, 0, 1), areaPdf).isBlack());
    EXPECT_EQ(areaPdf, 0.f);
    EXPECT_EQ(flat.getPower(), 0.f);
}

// Points a hair above the plane: huge pdfs stay finite or the samples become unusable; nothing
// turns into NaN or infinity, also for directional profiles and along grazing rays.
TEST(TriangleLightTest, GrazingPointsStayFinite) {
    for (float height : {1e-6f, 1e-30f, 1e-38f, 1e-45f}) {
        for (float k : {0.f, 5.f}) {
            SCOPED_TRACE(testing::Message() << "height " << height << ", k " << k);
            const TriangleLight light =
                triangle(Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0), 1.f, 1, k);
            const Pos p(3.f, 3.f, height);
            expectRadianceMatchesSamples(light, 0.f, p, 64, 65);
            const Estimate e = irradiance(light, 0.f, p, Dir(0, 0, 1), 64, 65);
            EXPECT_EQ(e.nonFinite, 0);
            EXPECT_TRUE(std::isfinite(e.mean));
            const LightRadiance r = light.getRadiance(0.f, p, normalize(Pos(0.2f, 0.2f, 0) - p));
            EXPECT_TRUE(r.L.isFinite() && std::isfinite(r.pdf));
            EXPECT_TRUE(std::isfinite(light.estimateContribution(0.f, p, Dir(-1, -1, 0))));
        }
    }
}

// Photons: uniform origins over the triangle, directions distributed as the emitted flux
// cos^(k+1) (chi-square over u = 1 - cos^(k+2) and phi, uniform when right), and every photon
// carries the same flux power cos / (areaPdf dirPdf) = 2 pi (k + 1) / (k + 2) E area.
TEST(TriangleLightTest, PhotonsFollowTheEmittedFlux) {
    const Pos a(0, 0, 0), b(2, 0, 0.5f), c(0.3f, 1.5f, 0);
    for (float k : {0.f, 4.f}) {
        SCOPED_TRACE(k);
        const TriangleLight light = triangle(a, b, c, 0.8f, 0, k);
        const TriangleLight::Geometry g = light.geometryAt(0.f);
        Dir tu, tv;
        Warps::frameAbout(g.normal, tu, tv);
        const double flux = 2.0 * PI_D * (k + 1.0) / (k + 2.0) * 0.8 * g.area;
        std::vector<std::int64_t> directions(10 * 10, 0), origins(10 * 10, 0);
        expectEmissionDensitiesMatchPhotons(light, 2000, 68);
        Uniforms uniforms(67);
        for (int i = 0; i < 20000; ++i) {
            EmittedPhoton ph;
            light.emitPhoton(0.f, uniforms.next(), uniforms.next(), ph);
            const float cosTheta = dot(ph.direction, g.normal);
            ASSERT_GT(cosTheta, 0.f);
            ASSERT_NEAR(ph.power.y * cosTheta / (ph.areaPdf * ph.directionPdf), flux, 1e-3 * flux);
            const double uc = 1.0 - std::pow(double(cosTheta), k + 2.0);
            const double phi =
                std::atan2(double(dot(ph.direction, tv)), double(dot(ph.direction, tu)));
            const int bu = std::clamp(int(uc * 10), 0, 9);
            const int bp = std::clamp(int((phi / (2 * PI_D) + 0.5) * 10), 0, 9);
            ++directions[bu * 10 + bp];
            const Vector2 sq = squareOf(g, ph.origin);
            ++origins[std::clamp(int(sq.x * 10), 0, 9) * 10 + std::clamp(int(sq.y * 10), 0, 9)];
        }
        EXPECT_GT(chiSquareUniform(directions).pValue, 1e-3);
        EXPECT_GT(chiSquareUniform(origins).pValue, 1e-3);
    }
}

// Power, contribution estimates and animated corners.
TEST(TriangleLightTest, PowerEstimatesAndAnimation) {
    Rarazo::Animated<Pos> v[3];
    v[0].samples = {Pos(0, 0, 0), Pos(0, 0, 10)};
    v[1].samples = {Pos(1, 0, 0), Pos(3, 0, 10)};
    v[2].samples = {Pos(0, 1, 0), Pos(0, 3, 10)};
    const TriangleLight light(1, 0.f, XYZ(1.f, 2.f, 3.f), v);
    // At t = 0.5 the legs are 2 long: area 2, mean colour 2.
    EXPECT_FLOAT_EQ(light.getPower(), 4.f);
    EXPECT_FLOAT_EQ(light.geometryAt(1.f).area, 4.5f);
    EXPECT_FLOAT_EQ(light.geometryAt(0.75f).a.z, 7.5f);
    // The light faces +z; a point above it receives light, one below does not.
    const float near = light.estimateContribution(0.f, Pos(0.3f, 0.3f, 1), Dir(0, 0, -1));
    const float far = light.estimateContribution(0.f, Pos(0.3f, 0.3f, 5), Dir(0, 0, -1));
    EXPECT_GT(near, far);
    EXPECT_GT(far, 0.f);
    EXPECT_EQ(light.estimateContribution(0.f, Pos(0.3f, 0.3f, -1), Dir(0, 0, 1)), 0.f);
    // Directional emitters favour points along the normal.
    const TriangleLight narrow(0, 20.f, XYZ(1.f), v);
    EXPECT_GT(narrow.estimateContribution(0.f, Pos(0.3f, 0.3f, 3), Dir(0, 0, -1)),
              narrow.estimateContribution(0.f, Pos(3.f, 3.f, 1), Dir(-1, -1, -1)) * 100.f);
    Vector2 u(0.3f, 0.6f);
    LightSample s;
    Pos q;
    light.sampleIllumination(1.f, Pos(0.5f, 0.5f, 12), &u, 1, &s, &q);
    EXPECT_NEAR(q.z, 10.f, 1e-5f);
}

// The bounds of a still triangle are its corners' box and its normal, emitting into the
// hemisphere; a moving one's box holds every time sample and its normals may point anywhere.
TEST(TriangleLightTest, BoundsHoldOverTheShutter) {
    const Pos a(0, 0, 1), b(2, 0, 1), c(0, 1, 3);
    const TriangleLight still = triangle(a, b, c);
    const LightBounds s = still.getBounds();
    EXPECT_EQ(s.box, BoundingBox<Pos>(Pos(0, 0, 1), Pos(2, 1, 3)));
    EXPECT_NEAR(dot(s.axis, normalize(cross(b - a, c - a))), 1.f, 1e-6f);
    EXPECT_EQ(s.normalSpread, 0.f);
    EXPECT_FLOAT_EQ(s.emissionSpread, float(PI_D / 2));
    const BoundingBox<Pos> seen = expectBoundsHold(still, 20000, 3);
    EXPECT_LT(length(seen.min - s.box.min) + length(seen.max - s.box.max), 0.1f);

    Rarazo::Animated<Pos> v[3] = {a, b, c};
    v[1].samples = {Pos(2, 0, 1), Pos(0, 2, 1), Pos(-2, 0, 1)};  // turns over the shutter
    v[2].samples = {Pos(0, 1, 3), Pos(0, 1, -3)};
    const TriangleLight moving(1, 0.f, XYZ(1.f), v);
    const LightBounds m = moving.getBounds();
    EXPECT_EQ(m.box, BoundingBox<Pos>(Pos(-2, 0, -3), Pos(2, 2, 3)));
    EXPECT_FLOAT_EQ(m.normalSpread, float(PI_D));
    expectBoundsHold(moving, 20000, 4);
}

}  // namespace

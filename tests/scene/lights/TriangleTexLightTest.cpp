#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSampling.h"
#include "scene/lights/TriangleTexLight.h"
#include "tests/scene/lights/LightTestSupport.h"

namespace {

using namespace LightTest;

/// The triangle (0,0,1), (2,0,1), (0,2,1), emitting towards +z.
const Rarazo::Animated<Pos> CORNERS[3] = {Pos(0, 0, 1), Pos(2, 0, 1), Pos(0, 2, 1)};
constexpr int N = 4;

/// Texel (i, j) of the test texture: a checker of grey levels with black squares between, and one
/// bright texel, so that power sampling has something to prefer.
XYZ texel(int i, int j) {
    if ((i + j) % 2 != 0) return XYZ::BLACK;
    return i == 2 && j == 2 ? XYZ(8.f) : XYZ(0.5f + 0.25f * float(i + j));
}

Rarazo::Bitmap<XYZ> checker() {
    Rarazo::Bitmap<XYZ> t(N, N);
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < N; ++i) t(i, j) = texel(i, j);
    }
    return t;
}

/// The unit-square coordinates of a point of the test triangle.
Vector2 squareOf(const Pos& q) {
    // e1 = (2, 0, 0), e2 = (0, 2, 0): the barycentrics are the coordinates halved.
    return Warps::triangleToSquare(q.x * 0.5f, q.y * 0.5f);
}

int texelIndexOf(const Pos& q) {
    const Vector2 sq = squareOf(q);
    return std::clamp(int(sq.y * N), 0, N - 1) * N + std::clamp(int(sq.x * N), 0, N - 1);
}

/// Irradiance at p (normal n) by the midpoint rule over the unit square, which squareToTriangle
/// maps onto the triangle with the constant area factor 2 (the triangle's area).
double quadratureIrradiance(float k, const Pos& p, const Dir& n) {
    constexpr int M = 240;  // a multiple of N: cells never straddle texels
    const Pos a(0, 0, 1);
    const Dir e1(2, 0, 0), e2(0, 2, 0), normal(0, 0, 1);
    double sum = 0.0;
    for (int i = 0; i < M; ++i) {
        for (int j = 0; j < M; ++j) {
            const Vector2 sq((i + 0.5f) / M, (j + 0.5f) / M);
            const Pos q = Warps::squareToTriangle(a, e1, e2, sq);
            const Dir toP = p - q;
            const double dist2 = lengthSqr(toP), dist = std::sqrt(dist2);
            const double cosL = dot(normal, toP) / dist, cosP = -dot(n, toP) / dist;
            if (cosL <= 0.0 || cosP <= 0.0) continue;
            const double L = texel(int(sq.x * N), int(sq.y * N)).average();
            sum += L * (k + 1.0) * std::pow(cosL, double(k)) * cosL * cosP / dist2;
        }
    }
    return sum * 2.0 / double(M * M);
}

TEST(TriangleTexLightTest, ResolutionFromSettingAndSize) {
    struct Case {
        float resolution, size;
        int expected;
    } cases[] = {
        {0.3f, 10.f, 3}, {0.3f, 1.f, 2}, {0.3f, 1000.f, 100},
        {1.f, 7.4f, 7},  {1.f, 7.6f, 8}, {99.f, 99.f, 100},
        {0.3f, 0.f, 2},  {0.3f, NAN, 2}, {0.3f, INFINITY, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriangleTexLight::resolutionFor(c.resolution, c.size), c.expected)
            << c.resolution << " x " << c.size;
    }
}

// Each texel holds the mean of its 2 x 2 sub-points (for a linear function: its centre value);
// negative values are clamped.
TEST(TriangleTexLightTest, BakingAveragesEachTexel) {
    const Rarazo::Bitmap<XYZ> t =
        TriangleTexLight::bake(5, [](const Vector2& sq) { return XYZ(sq.x, sq.y, sq.x - 0.5f); });
    ASSERT_EQ(t.width(), 5);
    ASSERT_EQ(t.height(), 5);
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(t(i, j).x, (i + 0.5f) / 5.f, 1e-6f);
            EXPECT_NEAR(t(i, j).y, (j + 0.5f) / 5.f, 1e-6f);
            EXPECT_NEAR(t(i, j).z, std::max(0.f, (i + 0.5f) / 5.f - 0.5f), 1e-6f);
        }
    }
}

// The estimate from sampleIllumination against a quadrature over the texture, for both methods
// and a directional profile.
TEST(TriangleTexLightTest, IrradianceMatchesQuadrature) {
    struct Case {
        const char* name;
        Pos p;
        Dir n;
    } cases[] = {{"above", Pos(0.6f, 0.5f, 1.8f), Dir(0, 0, -1)},
                 {"oblique", Pos(3.f, 2.f, 2.5f), normalize(Dir(-1, -1, -1))}};
    for (const auto& c : cases) {
        for (float k : {0.f, 2.f}) {
            const double expected = quadratureIrradiance(k, c.p, c.n);
            for (int method : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.name << ", method " << method << ", k " << k);
                const TriangleTexLight light(method, k, CORNERS, checker());
                const Estimate e = irradiance(light, 0.f, c.p, c.n, 40000, 71);
                EXPECT_EQ(e.nonFinite, 0);
                EXPECT_LT(e.stdError, 0.02 * expected);
                EXPECT_NEAR(e.mean, expected, 4.0 * e.stdError + 1e-3 * expected);
            }
        }
    }
}

// Texels are drawn in proportion to their mean colour (black ones never), getRadiance and
// getEmissionAt report each sample's texel density, and a ray over a black texel carries nothing.
TEST(TriangleTexLightTest, TexelsAreDrawnByPower) {
    const TriangleTexLight light(1, 0.f, CORNERS, checker());
    const Pos p(0.5f, 0.7f, 3.f);
    EXPECT_GT(expectRadianceMatchesSamples(light, 0.f, p, 2000, 73), 1990);

    double total = 0.0;
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < N; ++i) total += texel(i, j).average();
    }
    std::vector<double> observed(N * N, 0.0), expected(N * N, 0.0);
    Uniforms uniforms(79);
    Vector2 u[BATCH];
    LightSample out[BATCH];
    Pos points[BATCH];
    const int count = 32000;
    for (int done = 0; done < count; done += BATCH) {
        uniforms.fill(u, BATCH);
        light.sampleIllumination(0.f, p, u, BATCH, out, points);
        for (int i = 0; i < BATCH; ++i) observed[texelIndexOf(points[i])] += 1.0;
    }
    for (int t = 0; t < N * N; ++t) {
        expected[t] = count * texel(t % N, t / N).average() / total;
        if (expected[t] == 0.0) {
            EXPECT_EQ(observed[t], 0.0) << "black texel " << t;
        }
    }
    EXPECT_GT(pooledChiSquare(observed, expected).pValue, 1e-3);

    // Area densities at a hit: share of the power times n^2 / area.
    HitGeometry hit;
    hit.position = Warps::squareToTriangle(Pos(0, 0, 1), Dir(2, 0, 0), Dir(0, 2, 0),
                                                   Vector2(0.6f, 0.6f));  // texel (2, 2)
    float areaPdf = 0.f;
    EXPECT_FLOAT_EQ(light.getEmissionAt(0.f, hit, Dir(0, 0, 1), areaPdf).x, 8.f);
    EXPECT_NEAR(areaPdf, 8.0 / total * N * N / 2.0, 1e-5);
    hit.position = Warps::squareToTriangle(Pos(0, 0, 1), Dir(2, 0, 0), Dir(0, 2, 0),
                                                   Vector2(0.6f, 0.4f));  // texel (2, 1): black
    EXPECT_TRUE(light.getEmissionAt(0.f, hit, Dir(0, 0, 1), areaPdf).isBlack());
    EXPECT_EQ(areaPdf, 0.f);
    const LightRadiance r =
        light.getRadiance(0.f, Pos(hit.position.x, hit.position.y, 2), Dir(0, 0, -1));
    EXPECT_TRUE(r.L.isBlack());
    EXPECT_EQ(r.pdf, 0.f);
}

// For both methods and a directional profile: each sample's pdf is the area density getEmissionAt
// reports at its point turned into solid angle (pdf_area dist^2 / cos), and its radiance is that
// emission towards the shading point.
TEST(TriangleTexLightTest, SamplesMatchTheEmissionDensity) {
    const Pos p(1.3f, -0.4f, 2.2f);
    for (int method : {0, 1}) {
        for (float k : {0.f, 3.f}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", k " << k);
            const TriangleTexLight light(method, k, CORNERS, checker());
            Vector2 u[BATCH];
            LightSample out[BATCH];
            Pos points[BATCH];
            Uniforms uniforms(87);
            for (int batch = 0; batch < 8; ++batch) {
                uniforms.fill(u, BATCH);
                light.sampleIllumination(0.f, p, u, BATCH, out, points);
                for (int i = 0; i < BATCH; ++i) {
                    ASSERT_FALSE(out[i].radiance().isBlack());
                    HitGeometry hit;
                    hit.position = points[i];
                    const Dir toP = p - points[i];
                    const float dist = length(toP);
                    float areaPdf = 0.f;
                    const XYZ e = light.getEmissionAt(0.f, hit, toP / dist, areaPdf);
                    const float cosL = toP.z / dist;
                    EXPECT_NEAR(out[i].pdf(), areaPdf * dist * dist / cosL, 1e-4f * out[i].pdf());
                    EXPECT_NEAR(out[i].radiance().y, e.y, 1e-5f * e.y);
                }
            }
        }
    }
}

// Points a hair above the plane, behind it, or on its edge line: finite samples and estimates,
// unusable samples (black, pdf 1) behind.
TEST(TriangleTexLightTest, GrazingAndBehindStayFinite) {
    for (int method : {0, 1}) {
        const TriangleTexLight light(method, 2.f, CORNERS, checker());
        for (float height : {1e-6f, 1e-30f, 1e-45f}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", height " << height);
            const Pos p(3.f, 3.f, 1.f + height);
            expectRadianceMatchesSamples(light, 0.f, p, 64, 91);
            const Estimate e = irradiance(light, 0.f, p, Dir(0, 0, 1), 64, 93);
            EXPECT_EQ(e.nonFinite, 0);
            const LightRadiance r = light.getRadiance(0.f, p, normalize(Pos(0.2f, 0.2f, 1) - p));
            EXPECT_TRUE(r.L.isFinite() && std::isfinite(r.pdf));
            EXPECT_TRUE(std::isfinite(light.estimateContribution(0.f, p, Dir(-1, -1, 0))));
        }
        Vector2 u[BATCH];
        Uniforms(95).fill(u, BATCH);
        LightSample out[BATCH];
        Pos points[BATCH];
        light.sampleIllumination(0.f, Pos(0.5f, 0.5f, 0.f), u, BATCH, out, points);
        for (const LightSample& s : out) {
            EXPECT_TRUE(s.radiance().isBlack());
            EXPECT_EQ(s.pdf(), 1.f);
        }
        EXPECT_EQ(light.estimateContribution(0.f, Pos(0.5f, 0.5f, 0.f), Dir(0, 0, 1)), 0.f);
    }
}

// A uniform texture behaves as a uniform triangle light; a black one emits nothing at all.
TEST(TriangleTexLightTest, UniformAndBlackTextures) {
    const TriangleTexLight uniform(1, 0.f, CORNERS, Rarazo::Bitmap<XYZ>(3, 3, XYZ(2.f)));
    const TriangleLight plain(1, 0.f, XYZ(2.f), CORNERS);
    EXPECT_FLOAT_EQ(uniform.getPower(), plain.getPower());
    const Pos p(0.4f, 0.3f, 2.f);
    for (const Dir& d : {normalize(Dir(0.1f, 0.2f, -1)), normalize(Dir(-0.1f, 0.5f, -1))}) {
        const LightRadiance a = uniform.getRadiance(0.f, p, d), b = plain.getRadiance(0.f, p, d);
        EXPECT_FLOAT_EQ(a.L.x, b.L.x);
        EXPECT_NEAR(a.pdf, b.pdf, 1e-5f * b.pdf);
    }
    EXPECT_FLOAT_EQ(uniform.estimateContribution(0.f, p, Dir(0, 0, -1)),
                    plain.estimateContribution(0.f, p, Dir(0, 0, -1)));

    const TriangleTexLight black(1, 0.f, CORNERS, Rarazo::Bitmap<XYZ>(2, 2, XYZ::BLACK));
    EXPECT_EQ(black.getPower(), 0.f);
    EXPECT_EQ(black.estimateContribution(0.f, p, Dir(0, 0, -1)), 0.f);
    Vector2 u[BATCH];
    Uniforms(83).fill(u, BATCH);
    LightSample out[BATCH];
    Pos points[BATCH];
    black.sampleIllumination(0.f, p, u, BATCH, out, points);
    for (const LightSample& s : out) {
        EXPECT_TRUE(s.radiance().isBlack());
        EXPECT_EQ(s.pdf(), 1.f);
    }
    EmittedPhoton ph;
    black.emitPhoton(0.f, u[0], u[1], ph);
    EXPECT_TRUE(ph.power.isBlack());
    EXPECT_EQ(ph.areaPdf, 0.f);
    // A texture that is not square is replaced by one black texel.
    const TriangleTexLight odd(1, 0.f, CORNERS, Rarazo::Bitmap<XYZ>(2, 3, XYZ(1.f)));
    EXPECT_EQ(odd.resolution(), 1);
    EXPECT_EQ(odd.getPower(), 0.f);
}

// Photons leave texels in proportion to their power and carry the texel's radiance, so that every
// photon's flux weight is 2 pi (k + 1) / (k + 2) times the mean texel colour times the area.
TEST(TriangleTexLightTest, PhotonsCarryTheTexelRadiance) {
    const float k = 1.f;
    const TriangleTexLight light(0, k, CORNERS, checker());
    double total = 0.0;
    for (int t = 0; t < N * N; ++t) total += texel(t % N, t / N).average();
    const double flux = 2.0 * PI_D * (k + 1.0) / (k + 2.0) * (total / (N * N)) * 2.0;
    expectEmissionDensitiesMatchPhotons(light, 2000, 90);
    Uniforms uniforms(89);
    for (int i = 0; i < 2000; ++i) {
        EmittedPhoton ph;
        light.emitPhoton(0.f, uniforms.next(), uniforms.next(), ph);
        const int t = texelIndexOf(ph.origin);
        ASSERT_FALSE(texel(t % N, t / N).isBlack());
        const float cosTheta = ph.direction.z;
        ASSERT_GT(cosTheta, 0.f);
        ASSERT_NEAR(ph.power.x * cosTheta / (ph.areaPdf * ph.directionPdf), flux, 1e-3 * flux);
    }
}

}  // namespace

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "scene/lights/AbstractLight.h"
#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "tests/support/ChiSquare.h"

// Statistical checks shared by the light tests: Monte-Carlo irradiance from sampleIllumination
// with its standard error, the consistency of sampled pdfs with getRadiance, and a chi-square
// test of the sampled directions against the density getRadiance reports.
namespace LightTest {

/// Pi in double precision, for the closed forms the estimates are held against.
constexpr double PI_D = std::numbers::pi;
constexpr int BATCH = 16;

/// Uniform sample pairs from a fixed seed.
class Uniforms {
public:
    explicit Uniforms(std::uint32_t seed) : rng(seed) {}
    Vector2 next() { return Vector2(u(rng), u(rng)); }
    void fill(Vector2* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = next();
    }

private:
    std::mt19937 rng;
    std::uniform_real_distribution<float> u{0.f, 1.f};
};

struct Estimate {
    double mean = 0.0;
    double stdError = 0.0;
    int nonFinite = 0;  ///< samples whose radiance or pdf was NaN or infinite
};

/// Irradiance (mean of the three channels) at `p` with normal `n`: the mean over `count` samples
/// of L cos / pdf, drawn in batches of BATCH. Black samples count as zero.
inline Estimate irradiance(const Abstract::Light& light, float time, const Pos& p, const Dir& n,
                           int count, std::uint32_t seed) {
    Uniforms uniforms(seed);
    Vector2 u[BATCH];
    LightSample out[BATCH];
    Pos points[BATCH];
    double sum = 0.0, sumSqr = 0.0;
    Estimate e;
    for (int done = 0; done < count; done += BATCH) {
        uniforms.fill(u, BATCH);
        light.sampleIllumination(time, p, u, BATCH, out, points);
        for (int i = 0; i < BATCH; ++i) {
            const float pdf = out[i].pdf();
            const XYZ& l = out[i].radiance();
            if (!std::isfinite(pdf) || !l.isFinite()) {
                ++e.nonFinite;
                continue;
            }
            double v = 0.0;
            if (!l.isBlack()) {
                const Dir w = normalize(points[i] - p);
                v = double(l.average()) * std::max(0.0, double(dot(n, w))) / double(pdf);
            }
            sum += v;
            sumSqr += v * v;
        }
    }
    const double N = double((count + BATCH - 1) / BATCH * BATCH);
    e.mean = sum / N;
    e.stdError = std::sqrt(std::max(0.0, sumSqr / N - e.mean * e.mean) / (N - 1.0));
    return e;
}

/// The light's bounds hold over the whole shutter: `count` photons emitted at times spread over
/// it start inside the box (up to a float rounding allowance), with surface normals within the
/// normal spread of the axis and directions within the normal and emission spreads together.
/// Returns the box of the photon origins, for the caller to check that the bounds are tight.
inline BoundingBox<Pos> expectBoundsHold(const Abstract::Light& light, int count,
                                         std::uint32_t seed) {
    const LightBounds b = light.getBounds();
    EXPECT_TRUE(b.isKnown());
    const float slack = 1e-5f * length(b.box.diagonal()) + 1e-6f;
    const BoundingBox<Pos> grown(b.box.min - Dir(slack), b.box.max + Dir(slack));
    const double cosNormal = std::cos(std::min(double(b.normalSpread) + 1e-3, PI_D));
    const double cosDirection =
        std::cos(std::min(double(b.normalSpread + b.emissionSpread) + 1e-3, PI_D));
    Uniforms uniforms(seed);
    BoundingBox<Pos> seen;
    int outside = 0, turned = 0;
    for (int i = 0; i < count; ++i) {
        EmittedPhoton photon;
        const float time = (float(i) + 0.5f) / float(count);
        light.emitPhoton(time, uniforms.next(), uniforms.next(), photon);
        seen.include(photon.origin);
        if (!grown.contains(photon.origin)) ++outside;
        if (dot(photon.normal, b.axis) < cosNormal ||
            dot(photon.direction, b.axis) < cosDirection) {
            ++turned;
        }
    }
    EXPECT_EQ(outside, 0) << "photon origins outside the bounds";
    EXPECT_EQ(turned, 0) << "photon normals or directions outside the cones";
    return seen;
}

/// For `count` photons of `light`: the densities the light reports for a photon's point and
/// direction (getEmissionAt's area density on surfaces, emissionDirectionPdf) are the ones the
/// photon was drawn with.
inline void expectEmissionDensitiesMatchPhotons(const Abstract::Light& light, int count,
                                                std::uint32_t seed) {
    Uniforms uniforms(seed);
    int checked = 0;
    for (int i = 0; i < count; ++i) {
        EmittedPhoton photon;
        const float time = (float(i) + 0.5f) / float(count);
        light.emitPhoton(time, uniforms.next(), uniforms.next(), photon);
        if (!(photon.directionPdf > 0.f)) continue;
        HitGeometry hit;
        hit.position = photon.origin;
        hit.shadingNormal = photon.normal;
        hit.geometricNormal = photon.normal;
        ASSERT_NEAR(light.emissionDirectionPdf(time, hit, photon.direction), photon.directionPdf,
                    1e-4f * photon.directionPdf)
            << "photon " << i;
        if (photon.areaPdf > 0.f && !light.isInfinite()) {
            float areaPdf = 0.f;
            light.getEmissionAt(time, hit, photon.direction, areaPdf);
            ASSERT_NEAR(areaPdf, photon.areaPdf, 1e-4f * photon.areaPdf) << "photon " << i;
        }
        ++checked;
    }
    EXPECT_GT(checked, count / 2);
}

/// Irradiance at p (normal n) from a Lambertian polygon of radiance L lying wholly above p's
/// horizon: E = L / 2 sum_i theta_i (n . Gamma_i), with theta_i the angle between the unit
/// vectors to corners i and i + 1 and Gamma_i the unit normal of the plane through them
/// (Lambert 1760; Arvo 1995, "Applications of irradiance tensors", eq. 8). The sum's sign
/// depends on the winding seen from p.
inline double lambertIrradiance(const Pos (&v)[3], const Pos& p, const Dir& n, double L) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const Dir a = normalize(v[i] - p), b = normalize(v[(i + 1) % 3] - p);
        const double theta = std::acos(std::clamp(double(dot(a, b)), -1.0, 1.0));
        sum += theta * dot(n, normalize(cross(a, b)));
    }
    return 0.5 * L * std::abs(sum);
}

/// The estimate agrees with `expected` within four standard errors (plus a relative float
/// rounding allowance), and the run was long enough to mean something (standard error below
/// `maxRelError` of the expectation).
inline void expectIrradiance(const Estimate& e, double expected, double maxRelError = 0.01) {
    EXPECT_EQ(e.nonFinite, 0);
    EXPECT_LT(e.stdError, maxRelError * expected) << "too few samples for a meaningful check";
    EXPECT_NEAR(e.mean, expected, 4.0 * e.stdError + 1e-5 * expected)
        << "standard error " << e.stdError;
}

/// Every usable sample of `count` at `p` is reported again by getRadiance along its direction,
/// with the same radiance and pdf; no sample or pdf is NaN or infinite. Pdfs are compared as the
/// estimator weights w = 1 / pdf: their sums agree within `tolerance`, and each pair within
/// 10 `tolerance` of the mean weight. (Far away, a grazing sample's pdf depends so steeply on the
/// point that the float rounding of its direction alone changes it, while its weight stays
/// small.) Returns the number of usable samples.
inline int expectRadianceMatchesSamples(const Abstract::Light& light, float time, const Pos& p,
                                        int count, std::uint32_t seed, float tolerance = 2e-3f) {
    Uniforms uniforms(seed);
    Vector2 u[BATCH];
    LightSample out[BATCH];
    Pos points[BATCH];
    struct Pair {
        double samplePdf, radiancePdf, sampleL, radianceL;
    };
    std::vector<Pair> pairs;
    for (int done = 0; done < count; done += BATCH) {
        uniforms.fill(u, BATCH);
        light.sampleIllumination(time, p, u, BATCH, out, points);
        for (int i = 0; i < BATCH; ++i) {
            EXPECT_TRUE(out[i].radiance().isFinite());
            EXPECT_TRUE(std::isfinite(out[i].pdf()) && out[i].pdf() > 0.f) << out[i].pdf();
            if (out[i].radiance().isBlack()) continue;
            const LightRadiance r = light.getRadiance(time, p, normalize(points[i] - p));
            EXPECT_TRUE(r.L.isFinite() && std::isfinite(r.pdf));
            pairs.push_back({out[i].pdf(), r.pdf, out[i].radiance().average(), r.L.average()});
        }
    }
    double sampleWeights = 0.0, radianceWeights = 0.0;
    auto weightOf = [](double pdf) { return pdf > 0.0 ? 1.0 / pdf : 0.0; };
    for (const Pair& q : pairs) {
        sampleWeights += weightOf(q.samplePdf);
        radianceWeights += weightOf(q.radiancePdf);
    }
    EXPECT_NEAR(radianceWeights, sampleWeights, tolerance * sampleWeights);
    const double meanWeight = sampleWeights / double(std::max<size_t>(1, pairs.size()));
    int mismatches = 0;
    for (const Pair& q : pairs) {
        const bool samePdf = std::abs(weightOf(q.samplePdf) - weightOf(q.radiancePdf)) <=
                             10.0 * tolerance * meanWeight;
        const bool sameL =
            q.radiancePdf <= 0.0 || std::abs(q.sampleL - q.radianceL) <= tolerance * q.sampleL;
        if ((!samePdf || !sameL) && ++mismatches <= 3) {
            ADD_FAILURE() << "sample pdf " << q.samplePdf << " radiance " << q.sampleL
                          << ", getRadiance pdf " << q.radiancePdf << " radiance " << q.radianceL
                          << " (mean weight " << meanWeight << ")";
        }
    }
    EXPECT_EQ(mismatches, 0);
    return int(pairs.size());
}

/// Equal-area coordinates of a direction: ((1 - z) / 2, phi / (2 pi) + 1/2), uniform over the
/// unit square for directions uniform over the sphere.
inline Vector2 sphereToSquare(const Dir& d) {
    const Dir n = normalize(d);
    return Vector2(float((1.0 - n.z) * 0.5),
                   float(std::atan2(double(n.y), double(n.x)) / (2.0 * PI_D) + 0.5));
}

/// Chi-square test that the points of `count` samples at `p` (usable or not), carried to the
/// unit square by `toUnitSquare`, are uniform there (10 x 20 cells).
template <class F>
ChiSquareResult uniformityChiSquare(const Abstract::Light& light, float time, const Pos& p,
                                    int count, std::uint32_t seed, F toUnitSquare) {
    constexpr int X_BINS = 10, Y_BINS = 20;
    std::vector<std::int64_t> counts(X_BINS * Y_BINS, 0);
    Uniforms uniforms(seed);
    Vector2 u[BATCH];
    LightSample out[BATCH];
    Pos points[BATCH];
    for (int done = 0; done < count; done += BATCH) {
        uniforms.fill(u, BATCH);
        light.sampleIllumination(time, p, u, BATCH, out, points);
        for (int i = 0; i < BATCH; ++i) {
            const Vector2 sq = toUnitSquare(points[i]);
            const int bx = std::clamp(int(sq.x * X_BINS), 0, X_BINS - 1);
            const int by = std::clamp(int(sq.y * Y_BINS), 0, Y_BINS - 1);
            ++counts[bx * Y_BINS + by];
        }
    }
    return chiSquareUniform(counts);
}

/// Directions of usable samples drawn at `p`, binned over the cone of half-angle
/// acos(`cosBound`) about the unit `axis` (equal solid angle per bin: 1 - cos theta and phi
/// uniform), against the counts expected from integrating getRadiance's pdf (times `pdfScale`)
/// over each bin. Samples outside the cone are counted in `outside`.
inline ChiSquareResult directionChiSquare(const Abstract::Light& light, float time, const Pos& p,
                                          const Dir& axis, double cosBound, int count,
                                          std::uint32_t seed, int& outside, double pdfScale = 1.0) {
    constexpr int THETA_BINS = 10, PHI_BINS = 20, SUB = 16;
    const double ax = axis.x, ay = axis.y, az = axis.z;
    // Frame (u, v, axis) in double precision.
    double ux, uy, uz;  // axis x unit x, or unit z x axis: any unit perpendicular will do
    if (std::abs(az) > 0.999) {
        ux = 0;
        uy = az;
        uz = -ay;
    } else {
        ux = -ay;
        uy = ax;
        uz = 0;
    }
    const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= ul;
    uy /= ul;
    uz /= ul;
    const double vx = ay * uz - az * uy, vy = az * ux - ax * uz, vz = ax * uy - ay * ux;
    const double oneMinusBound = 1.0 - cosBound;

    std::vector<double> observed(THETA_BINS * PHI_BINS, 0.0);
    outside = 0;
    Uniforms uniforms(seed);
    Vector2 u[BATCH];
    LightSample out[BATCH];
    Pos points[BATCH];
    int drawn = 0;
    for (; drawn < count; drawn += BATCH) {
        uniforms.fill(u, BATCH);
        light.sampleIllumination(time, p, u, BATCH, out, points);
        for (int i = 0; i < BATCH; ++i) {
            if (out[i].radiance().isBlack()) continue;
            double dx = double(points[i].x) - p.x, dy = double(points[i].y) - p.y,
                   dz = double(points[i].z) - p.z;
            const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            dx /= len;
            dy /= len;
            dz /= len;
            // 1 - cos theta = |w - axis|^2 / 2 keeps its precision in narrow cones.
            const double oneMinusCos =
                0.5 * ((dx - ax) * (dx - ax) + (dy - ay) * (dy - ay) + (dz - az) * (dz - az));
            const double x = oneMinusCos / oneMinusBound;
            if (!(x < 1.0)) {
                ++outside;
                continue;
            }
            const double phi = std::atan2(dx * vx + dy * vy + dz * vz, dx * ux + dy * uy + dz * uz);
            const double y = phi / (2.0 * PI_D) + 0.5;
            const int bx = std::min(THETA_BINS - 1, int(x * THETA_BINS));
            const int by = std::clamp(int(y * PHI_BINS), 0, PHI_BINS - 1);
            observed[bx * PHI_BINS + by] += 1.0;
        }
    }

    // Mean pdf over a cell by a sub x sub midpoint grid; `mixed` tells whether the light's edge
    // crosses the cell (some points see it, some do not).
    auto cellMean = [&](int bx, int by, int sub, bool& mixed) {
        double sum = 0.0;
        int zeros = 0;
        for (int sx = 0; sx < sub; ++sx) {
            for (int sy = 0; sy < sub; ++sy) {
                const double x = (bx + (sx + 0.5) / sub) / THETA_BINS;
                const double y = (by + (sy + 0.5) / sub) / PHI_BINS;
                const double oneMinusCos = x * oneMinusBound;
                const double c = 1.0 - oneMinusCos;
                const double s = std::sqrt(std::max(0.0, oneMinusCos * (2.0 - oneMinusCos)));
                const double phi = (y - 0.5) * 2.0 * PI_D;
                const double cp = std::cos(phi), sp = std::sin(phi);
                const Dir w(float(c * ax + s * (cp * ux + sp * vx)),
                            float(c * ay + s * (cp * uy + sp * vy)),
                            float(c * az + s * (cp * uz + sp * vz)));
                const double pdf = double(light.getRadiance(time, p, w).pdf);
                sum += pdf;
                zeros += pdf > 0.0 ? 0 : 1;
            }
        }
        mixed = zeros > 0 && zeros < sub * sub;
        return sum / double(sub * sub);
    };
    std::vector<double> expected(THETA_BINS * PHI_BINS, 0.0);
    const double cellSolidAngle = oneMinusBound * 2.0 * PI_D / double(THETA_BINS * PHI_BINS);
    for (int bx = 0; bx < THETA_BINS; ++bx) {
        for (int by = 0; by < PHI_BINS; ++by) {
            bool mixed = false;
            double mean = cellMean(bx, by, SUB, mixed);
            if (mixed) mean = cellMean(bx, by, 4 * SUB, mixed);  // edges need a finer grid
            expected[bx * PHI_BINS + by] = double(drawn) * pdfScale * mean * cellSolidAngle;
        }
    }
    return pooledChiSquare(observed, expected);
}

}  // namespace LightTest

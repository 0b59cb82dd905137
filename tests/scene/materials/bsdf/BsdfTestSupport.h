#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "components/AbstractPixelSampler.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/RandomFill.h"
#include "scene/materials/NativeMtlData.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/PhongLobe.h"
#include "tests/support/ChiSquare.h"

// Helpers of the BSDF tests: blocks filled by hand, samplers that count or fix the redraws, and
// integration of a BSDF's pdf and albedo over the sphere for chi-square tests of its sampling.
namespace BsdfTest {

inline Dir unit(float x, float y, float z) { return normalize(Dir(x, y, z)); }

/// Direction at polar angle `degrees` from +z in the xz plane (x >= 0).
inline Dir atAngle(float degrees) {
    const float a = degrees * PI / 180.f;
    return Dir(std::sin(a), 0.f, std::cos(a));
}

struct BlockSetup {
    BsdfComponents weights;
    float reflectRoughness = 0.5f;
    float refractRoughness = 0.5f;
    float anisotropy = 0.5f;
    float ior1 = 1.f, ior2 = 1.5f;  ///< media in front of and behind the surface
    Dir n = Dir::UNIT_Z;
};

/// A block as `prepare` would leave it for `setup`, with the lobe parameters of `Lobe`.
template <class Lobe>
Rarazo::BsdfBlock makeBlock(const BlockSetup& setup) {
    Rarazo::BsdfBlock b;
    b.weights = setup.weights;
    b.n = setup.n;
    BsdfMath::frame(b.n, b.u, b.v);
    b.reflectRoughness = setup.reflectRoughness;
    b.refractRoughness = setup.refractRoughness;
    b.currentMedium.ior = setup.ior1;
    b.nextMedium.ior = setup.ior2;
    b.refractExponent = PhongLobe::glossinessToExponent(setup.refractRoughness);
    NativeMtlData data;
    data.anisotropy = ColorOrMap<float>(setup.anisotropy);
    Rarazo::ShadeContext ctx;
    Lobe::setUp(data, ctx, b);
    return b;
}

/// Pseudo-random stream that counts the requests per dimension.
class CountingSampler : public Abstract::PixelSampler {
public:
    explicit CountingSampler(std::uint32_t seed) : rng(seed) {}
    void getSamples1D(int, int count, float* out) override { fillUniform1D(rng, count, out); }
    void getSamples2D(int dimension, int count, Vector2* out) override {
        if (dimension == Abstract::Bsdf::RETRY_DIMENSION) {
            retries += count;
        } else {
            ++otherRequests;
        }
        fillUniform2D(rng, count, out);
    }
    void nextSample() override {}

    std::int64_t retries = 0;
    std::int64_t otherRequests = 0;

private:
    MultiplyWithCarryRandom rng;
};

/// Always the same point; counts the requests.
class ConstantSampler : public Abstract::PixelSampler {
public:
    explicit ConstantSampler(Vector2 value) : value(value) {}
    void getSamples1D(int, int count, float* out) override { std::fill(out, out + count, value.x); }
    void getSamples2D(int dimension, int count, Vector2* out) override {
        requests += count;
        if (dimension != Abstract::Bsdf::RETRY_DIMENSION) ++wrongDimension;
        std::fill(out, out + count, value);
    }
    void nextSample() override {}

    Vector2 value;
    int requests = 0;
    int wrongDimension = 0;
};

/// A partition of the sphere into nt x nphi cells about `axis`: cos(alpha) = 1 - 2 t^power with t
/// in [0, 1], phi in [0, 2 pi). Powers above 1 make the cells near the axis small, so narrow
/// lobes about the axis spread over many cells.
struct SphereGrid {
    Dir axis, u, v;
    float power;
    int nt, nphi;

    SphereGrid(const Dir& axis, float power, int nt, int nphi)
        : axis(axis), power(power), nt(nt), nphi(nphi) {
        BsdfMath::frame(axis, u, v);
    }

    int cells() const { return nt * nphi; }

    int cell(const Dir& w) const {
        const float c = std::clamp(dot(w, axis), -1.f, 1.f);
        const float t = std::pow(std::max(0.f, 0.5f * (1.f - c)), 1.f / power);
        float phi = std::atan2(dot(w, v), dot(w, u));
        if (phi < 0.f) phi += TWO_PI;
        const int it = std::min(nt - 1, int(t * float(nt)));
        const int ip = std::min(nphi - 1, int(phi / TWO_PI * float(nphi)));
        return it * nphi + ip;
    }

    /// Calls fn(cell, dirs, count, solidAngle) for each cell with sub x sub midpoints of the cell
    /// (in t and phi), `solidAngle` being the measure each of them stands for.
    template <class Fn>
    void forEachCell(int sub, Fn&& fn) const {
        std::vector<Dir> dirs(std::size_t(sub * sub));
        std::vector<float> measure(std::size_t(sub * sub));
        const double dt = 1.0 / (double(nt) * sub),
                     dphi = 2.0 * std::numbers::pi / (double(nphi) * sub);
        for (int it = 0; it < nt; ++it) {
            for (int ip = 0; ip < nphi; ++ip) {
                int k = 0;
                for (int a = 0; a < sub; ++a) {
                    const double t = (it * sub + a + 0.5) * dt;
                    const double cosA = 1.0 - 2.0 * std::pow(t, double(power));
                    const double jacobian = 2.0 * power * std::pow(t, double(power) - 1.0);
                    for (int c = 0; c < sub; ++c, ++k) {
                        const double phi = (ip * sub + c + 0.5) * dphi;
                        dirs[k] = Warps::spherical(u, v, axis, float(cosA), float(std::cos(phi)),
                                                      float(std::sin(phi)));
                        measure[k] = float(jacobian * dt * dphi);
                    }
                }
                fn(it * nphi + ip, dirs.data(), k, measure.data());
            }
        }
    }
};

/// Quadrature of a BSDF over `grid`: the integral of its pdf (per cell and in total) and its
/// albedo, the integral of the mean of all components times |cos theta_i|.
struct Quadrature {
    std::vector<double> cellPdf;
    double pdfIntegral = 0.0;
    double albedo = 0.0;
    XYZ albedoRgb;
};

inline Quadrature integrate(const Abstract::Bsdf& bsdf, const Rarazo::BsdfBlock& b, const Dir& wo,
                            const SphereGrid& grid, int sub) {
    Quadrature q;
    q.cellPdf.assign(std::size_t(grid.cells()), 0.0);
    std::vector<BsdfComponents> values(std::size_t(sub * sub));
    std::vector<float> pdfs(std::size_t(sub * sub));
    double albedo[3] = {0.0, 0.0, 0.0};
    grid.forEachCell(sub, [&](int cell, const Dir* dirs, int count, const float* measure) {
        bsdf.eval(b, wo, dirs, count, values.data(), pdfs.data());
        double p = 0.0;
        for (int k = 0; k < count; ++k) {
            p += double(pdfs[k]) * measure[k];
            const XYZ f = values[k].sum() * (std::fabs(dot(b.n, dirs[k])) * measure[k]);
            for (int c = 0; c < 3; ++c) albedo[c] += f[c];
        }
        q.cellPdf[cell] = p;
        q.pdfIntegral += p;
    });
    q.albedoRgb = XYZ(float(albedo[0]), float(albedo[1]), float(albedo[2]));
    q.albedo = (albedo[0] + albedo[1] + albedo[2]) / 3.0;
    return q;
}

/// What drawing `count` samples from `sampled` says about it, measured against the pdf of
/// `reference` (the same BSDF unless the sampled one reports another pdf than its density).
struct SamplingCheck {
    ChiSquareResult chi;
    double pdfIntegral = 0.0;  ///< of the reference pdf over the sphere
    double acceptance = 0.0;   ///< share of the draws (first draws and redraws) that were kept
    double albedoQuadrature = 0.0;
    double albedoEstimate = 0.0;  ///< acceptance x mean of f |cos| / pdf over kept samples
    std::int64_t givenUp = 0;
    std::int64_t nonFinite = 0;  ///< outputs with NaN or infinite lanes
};

inline SamplingCheck checkSampling(const Abstract::Bsdf& sampled, const Abstract::Bsdf& reference,
                                   const Rarazo::BsdfBlock& b, const Dir& wo,
                                   const SphereGrid& grid, int count, std::uint32_t seed,
                                   int sub = 10) {
    SamplingCheck r;
    CountingSampler sampler(seed);
    MultiplyWithCarryRandom rng(seed * 7919u + 13u);
    std::vector<std::int64_t> hist(std::size_t(grid.cells()), 0);
    constexpr int BATCH = 128;
    Vector2 u[BATCH];
    Dir wi[BATCH];
    BsdfComponents values[BATCH];
    float pdfs[BATCH];
    double weightSum = 0.0;
    std::int64_t kept = 0;
    for (int start = 0; start < count; start += BATCH) {
        const int n = std::min(BATCH, count - start);
        fillUniform2D(rng, n, u);
        sampled.sample(b, wo, sampler, u, n, wi, values, pdfs);
        for (int i = 0; i < n; ++i) {
            const XYZ f = values[i].sum();
            if (!f.isFinite() || !std::isfinite(pdfs[i]) || !wi[i].isFinite()) ++r.nonFinite;
            if (!(pdfs[i] > 0.f)) {
                ++r.givenUp;
                continue;
            }
            ++kept;
            ++hist[grid.cell(wi[i])];
            weightSum += double(f.average()) * std::fabs(dot(b.n, wi[i])) / pdfs[i];
        }
    }
    const Quadrature q = integrate(reference, b, wo, grid, sub);
    std::vector<double> expected(q.cellPdf.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = q.pdfIntegral > 0.0 ? double(kept) * q.cellPdf[i] / q.pdfIntegral : 0.0;
    }
    r.chi = pooledChiSquare(hist, expected);
    r.pdfIntegral = q.pdfIntegral;
    r.acceptance = double(kept) / double(count + sampler.retries);
    r.albedoQuadrature = q.albedo;
    r.albedoEstimate = kept ? r.acceptance * weightSum / double(kept) : 0.0;
    return r;
}

}  // namespace BsdfTest

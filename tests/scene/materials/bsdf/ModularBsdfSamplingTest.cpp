#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "tests/scene/materials/bsdf/BsdfTestSupport.h"

// Chi-square goodness of fit of every BSDF's `sample` against its own `eval` pdf. Draws on the
// wrong side of the surface are given up (glossy lobes) or redrawn from the whole mixture
// (cosine-weighted lobes), so kept samples follow the pdf restricted to the kept directions: the
// histogram is compared with the pdf normalised over the sphere, and the pdf's
// integral must equal the measured share of kept draws (which catches a wrongly scaled pdf that
// the normalised histogram cannot see). Values are checked against pdfs by comparing the
// albedo estimated from the samples with the albedo integrated by quadrature.

namespace {

using namespace BsdfTest;

constexpr int SAMPLES = 40000;

enum class Kind {
    PHONG,
    WARD,
    ISO_WARD,
    FAKE_WARD,
    FAKE_ISO_WARD,
    ASHIKHMIN,
    ISO_ASHIKHMIN,
    LAMBERT
};

struct Case {
    const char* name;
    Kind kind;
    BlockSetup setup;
    float incidence;  ///< degrees from the normal, wo in the xz plane
    enum Axis { NORMAL, MIRROR, REFRACTED } axis;
    float power;  ///< of the sphere grid
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<Abstract::Bsdf> makeBsdf(Kind kind) {
    switch (kind) {
        case Kind::PHONG: return std::make_unique<ModularBsdf<PhongLobe>>(nullptr);
        case Kind::WARD: return std::make_unique<ModularBsdf<WardLobe>>(nullptr);
        case Kind::ISO_WARD: return std::make_unique<ModularBsdf<IsoWardLobe>>(nullptr);
        case Kind::FAKE_WARD: return std::make_unique<ModularBsdf<FakeWardLobe>>(nullptr);
        case Kind::FAKE_ISO_WARD: return std::make_unique<ModularBsdf<FakeIsoWardLobe>>(nullptr);
        case Kind::ASHIKHMIN: return std::make_unique<ModularBsdf<AshikhminLobe>>(nullptr);
        case Kind::ISO_ASHIKHMIN: return std::make_unique<ModularBsdf<IsoAshikhminLobe>>(nullptr);
        case Kind::LAMBERT: return std::make_unique<LambertBrdf>(nullptr);
    }
    return nullptr;
}

Rarazo::BsdfBlock blockFor(Kind kind, const BlockSetup& setup) {
    switch (kind) {
        case Kind::PHONG: return makeBlock<PhongLobe>(setup);
        case Kind::WARD: return makeBlock<WardLobe>(setup);
        case Kind::ISO_WARD: return makeBlock<IsoWardLobe>(setup);
        case Kind::FAKE_WARD: return makeBlock<FakeWardLobe>(setup);
        case Kind::FAKE_ISO_WARD: return makeBlock<FakeIsoWardLobe>(setup);
        case Kind::ASHIKHMIN: return makeBlock<AshikhminLobe>(setup);
        case Kind::ISO_ASHIKHMIN: return makeBlock<IsoAshikhminLobe>(setup);
        case Kind::LAMBERT: return makeBlock<PhongLobe>(setup);
    }
    return {};
}

/// The fake Ward lobes report f cos as pdf; their directions follow the true Ward density.
Kind densityOf(Kind kind) {
    if (kind == Kind::FAKE_WARD) return Kind::WARD;
    if (kind == Kind::FAKE_ISO_WARD) return Kind::ISO_WARD;
    return kind;
}

BsdfComponents weights(float d, float l, float r, float t) {
    BsdfComponents w;
    w.diffuse = XYZ(d, d * 0.8f, d * 0.6f);
    w.translucency = XYZ(l);
    w.reflect = XYZ(r * 0.9f, r, r * 0.8f);
    w.refract = XYZ(t);
    return w;
}

BlockSetup setup(BsdfComponents w, float reflectRoughness, float anisotropy = 0.5f,
               float refractRoughness = 0.85f, float ior1 = 1.f, float ior2 = 1.5f) {
    BlockSetup s;
    s.weights = w;
    s.reflectRoughness = reflectRoughness;
    s.anisotropy = anisotropy;
    s.refractRoughness = refractRoughness;
    s.ior1 = ior1;
    s.ior2 = ior2;
    return s;
}

// Per lobe: the glossy lobe alone about its mirror direction at two incidences (the grazing one
// rejects a good share of the draws), and a mixture of all four components; anisotropic lobes
// also with anisotropy away from 0.5 both ways.
const Case CASES_TABLE[] = {
    {"PhongGlossy", Kind::PHONG, setup(weights(0, 0, 1, 0), 0.8f), 30, Case::MIRROR, 2},
    {"PhongNarrow", Kind::PHONG, setup(weights(0, 0, 1, 0), 0.7f), 10, Case::MIRROR, 3},
    {"PhongGrazing", Kind::PHONG, setup(weights(0, 0, 1, 0), 0.85f), 75, Case::MIRROR, 2},
    {"PhongMixture", Kind::PHONG, setup(weights(.25f, .1f, .4f, .15f), 0.85f), 50, Case::NORMAL,
     1.5f},
    {"WardGlossy", Kind::WARD, setup(weights(0, 0, 1, 0), 0.8f, 0.65f), 30, Case::MIRROR, 2},
    {"WardOtherAxis", Kind::WARD, setup(weights(0, 0, 1, 0), 0.8f, 0.3f), 45, Case::MIRROR, 2},
    {"WardGrazing", Kind::WARD, setup(weights(0, 0, 1, 0), 0.85f, 0.6f), 75, Case::MIRROR, 2},
    {"WardMixture", Kind::WARD, setup(weights(.25f, .1f, .4f, .15f), 0.85f, 0.6f), 50, Case::NORMAL,
     1.5f},
    {"IsoWardGlossy", Kind::ISO_WARD, setup(weights(0, 0, 1, 0), 0.75f), 20, Case::MIRROR, 2},
    {"IsoWardGrazing", Kind::ISO_WARD, setup(weights(0, 0, 1, 0), 0.9f), 80, Case::MIRROR, 2},
    {"IsoWardMixture", Kind::ISO_WARD, setup(weights(.25f, .1f, .4f, .15f), 0.85f), 50, Case::NORMAL,
     1.5f},
    {"FakeWardGlossy", Kind::FAKE_WARD, setup(weights(0, 0, 1, 0), 0.8f, 0.65f), 30, Case::MIRROR,
     2},
    {"FakeWardMixture", Kind::FAKE_WARD, setup(weights(.25f, .1f, .4f, .15f), 0.85f, 0.4f), 50,
     Case::NORMAL, 1.5f},
    {"FakeIsoWardGlossy", Kind::FAKE_ISO_WARD, setup(weights(0, 0, 1, 0), 0.75f), 20, Case::MIRROR,
     2},
    {"FakeIsoWardGrazing", Kind::FAKE_ISO_WARD, setup(weights(0, 0, 1, 0), 0.9f), 70, Case::MIRROR,
     2},
    {"AshikhminGlossy", Kind::ASHIKHMIN, setup(weights(0, 0, 1, 0), 0.8f, 0.65f), 30, Case::MIRROR,
     2},
    {"AshikhminOtherAxis", Kind::ASHIKHMIN, setup(weights(0, 0, 1, 0), 0.8f, 0.3f), 45, Case::MIRROR,
     2},
    {"AshikhminNarrow", Kind::ASHIKHMIN, setup(weights(0, 0, 1, 0), 0.7f, 0.55f), 15, Case::MIRROR,
     3},
    {"AshikhminGrazing", Kind::ASHIKHMIN, setup(weights(0, 0, 1, 0), 0.9f, 0.6f), 75, Case::MIRROR,
     2},
    {"AshikhminMixture", Kind::ASHIKHMIN, setup(weights(.25f, .1f, .4f, .15f), 0.9f, 0.6f), 50,
     Case::NORMAL, 1.5f},
    {"IsoAshikhminGlossy", Kind::ISO_ASHIKHMIN, setup(weights(0, 0, 1, 0), 0.8f), 30, Case::MIRROR,
     2},
    {"IsoAshikhminRough", Kind::ISO_ASHIKHMIN, setup(weights(0, 0, 1, 0), 1.f), 60, Case::MIRROR, 2},
    {"IsoAshikhminMixture", Kind::ISO_ASHIKHMIN, setup(weights(.25f, .1f, .4f, .15f), 0.9f), 50,
     Case::NORMAL, 1.5f},
    {"RefractionEntering", Kind::ISO_ASHIKHMIN, setup(weights(0, 0, 0, 1), 0.f, 0.5f, 0.75f), 40,
     Case::REFRACTED, 2},
    {"RefractionLeaving", Kind::PHONG, setup(weights(0, 0, 0, 1), 0.f, 0.5f, 0.8f, 1.5f, 1.f), 25,
     Case::REFRACTED, 2},
    {"RefractionRough", Kind::WARD, setup(weights(0, 0, 0, 1), 0.f, 0.5f, 1.f), 60, Case::REFRACTED,
     1.5f},
    {"DiffuseAndTranslucency", Kind::PHONG, setup(weights(.6f, .3f, 0, 0), 0.5f), 30, Case::NORMAL,
     1},
    {"Lambert", Kind::LAMBERT, setup(weights(.8f, 0, 0, 0), 0.5f), 30, Case::NORMAL, 1},
};

// Familywise significance 1% over all cases (Sidak), fixed seeds.
const double ALPHA = 1.0 - std::pow(0.99, 1.0 / double(std::size(CASES_TABLE)));

class ModularBsdfSamplingTest : public ::testing::TestWithParam<Case> {};

TEST_P(ModularBsdfSamplingTest, SamplesFollowThePdf) {
    const Case& c = GetParam();
    const Rarazo::BsdfBlock b = blockFor(c.kind, c.setup);
    const Dir wo = atAngle(c.incidence);
    Dir axis = b.n;
    if (c.axis == Case::MIRROR) axis = BsdfMath::mirror(wo, b.n);
    if (c.axis == Case::REFRACTED) {
        BsdfMath::refract(wo, b.n, c.setup.ior1 / c.setup.ior2, axis);
        axis = normalize(axis);
    }
    const SphereGrid grid(axis, c.power, 24, 32);
    const auto sampled = makeBsdf(c.kind);
    const auto reference = makeBsdf(densityOf(c.kind));
    const std::uint32_t seed = 1234u + std::uint32_t(std::string(c.name).size());
    const SamplingCheck r = checkSampling(*sampled, *reference, b, wo, grid, SAMPLES, seed);

    EXPECT_EQ(r.nonFinite, 0);
    EXPECT_GT(r.chi.pValue, ALPHA)
        << "chi2 " << r.chi.statistic << " dof " << r.chi.degreesOfFreedom;
    // The pdf integrates to the share of draws kept (all of them but a sliver at the horizon).
    EXPECT_NEAR(r.pdfIntegral, r.acceptance, 0.01) << "kept " << r.acceptance;
    if (c.kind == densityOf(c.kind)) {
        EXPECT_NEAR(r.albedoEstimate, r.albedoQuadrature, 0.02 + 0.02 * r.albedoQuadrature);
    }
}

INSTANTIATE_TEST_SUITE_P(AllLobes, ModularBsdfSamplingTest, ::testing::ValuesIn(CASES_TABLE),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// The fake Ward lobes report f cos theta_i as their pdf, so a sampled direction carries exactly
// the reflect weight.
TEST(ModularBsdfSamplingTest, FakeWardPdfIsValueTimesCosine) {
    const ModularBsdf<FakeWardLobe> fake(nullptr);
    const ModularBsdf<WardLobe> ward(nullptr);
    const Rarazo::BsdfBlock b = makeBlock<FakeWardLobe>(setup(weights(0, 0, 1, 0), 0.8f, 0.7f));
    const Dir wo = atAngle(35);
    CountingSampler sampler(5);
    Vector2 u[64];
    Dir wi[64];
    BsdfComponents values[64], wardValues[64];
    float pdfs[64], wardPdfs[64];
    MultiplyWithCarryRandom rng(9);
    fillUniform2D(rng, 64, u);
    fake.sample(b, wo, sampler, u, 64, wi, values, pdfs);
    ward.eval(b, wo, wi, 64, wardValues, wardPdfs);
    int checked = 0;
    for (int i = 0; i < 64; ++i) {
        if (!(pdfs[i] > 0.f)) continue;
        ++checked;
        const float cosI = dot(b.n, wi[i]);
        EXPECT_NEAR(pdfs[i], values[i].reflect.y * cosI, 1e-4f * pdfs[i]);
        EXPECT_NEAR(values[i].reflect.y, wardValues[i].reflect.y, 1e-5f * wardValues[i].reflect.y);
    }
    EXPECT_GT(checked, 40);
}

// The checks above can fail: a pdf 5% too large breaks the normalisation, and a sharper lobe
// than the sampled one breaks the histogram.
class ScaledPdf : public Abstract::Bsdf {
public:
    ScaledPdf(const Abstract::Bsdf& inner, float scale) : inner(inner), scale(scale) {}
    void prepare(Rarazo::ShadeContext&) const override {}
    void eval(const Rarazo::BsdfBlock& b, const Dir& wo, const Dir* wi, int n,
              BsdfComponents* values, float* pdfs) const override {
        inner.eval(b, wo, wi, n, values, pdfs);
        for (int i = 0; i < n; ++i) pdfs[i] *= scale;
    }
    void sample(const Rarazo::BsdfBlock& b, const Dir& wo, Abstract::SampleSource& s,
                const Vector2* u, int n, Dir* wi, BsdfComponents* values,
                float* pdfs) const override {
        inner.sample(b, wo, s, u, n, wi, values, pdfs);
        for (int i = 0; i < n; ++i) pdfs[i] *= scale;
    }
    int sampleSpecular(const Rarazo::BsdfBlock&, const Dir&, float, Dir&, XYZ&,
                       float&) const override {
        return 0;
    }

private:
    const Abstract::Bsdf& inner;
    float scale;
};

TEST(ModularBsdfSamplingTest, ChecksDetectAWrongPdf) {
    const ModularBsdf<PhongLobe> phong(nullptr);
    const ScaledPdf scaled(phong, 1.05f);
    const Rarazo::BsdfBlock b = makeBlock<PhongLobe>(setup(weights(0, 0, 1, 0), 0.8f));
    const Dir wo = atAngle(30);
    const SphereGrid grid(BsdfMath::mirror(wo, b.n), 2, 24, 32);
    const SamplingCheck wrongScale = checkSampling(phong, scaled, b, wo, grid, SAMPLES, 77);
    EXPECT_GT(std::fabs(wrongScale.pdfIntegral - wrongScale.acceptance), 0.03);

    EXPECT_GT(wrongScale.chi.pValue, ALPHA);  // a uniform scale leaves the histogram alone

    // Histogram of the exponent-n lobe against the pdf of exponent 1.1 n.
    Rarazo::BsdfBlock sharper = b;
    sharper.reflectExponent *= 1.1f;
    const Quadrature q = integrate(phong, sharper, wo, grid, 6);
    std::vector<double> expected(q.cellPdf.size());
    CountingSampler sampler(77);
    MultiplyWithCarryRandom rng(77u * 7919u + 13u);
    std::vector<std::int64_t> hist(expected.size(), 0);
    Vector2 u[128];
    Dir wi[128];
    BsdfComponents values[128];
    float pdfs[128];
    std::int64_t kept = 0;
    for (int start = 0; start < SAMPLES; start += 128) {
        fillUniform2D(rng, 128, u);
        phong.sample(b, wo, sampler, u, 128, wi, values, pdfs);
        for (int i = 0; i < 128; ++i) {
            if (pdfs[i] > 0.f) {
                ++hist[grid.cell(wi[i])];
                ++kept;
            }
        }
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = double(kept) * q.cellPdf[i] / q.pdfIntegral;
    }
    EXPECT_LT(pooledChiSquare(hist, expected).pValue, 1e-6);
}

}  // namespace

namespace {

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::PHONG: return "Phong";
        case Kind::WARD: return "Ward";
        case Kind::ISO_WARD: return "IsoWard";
        case Kind::FAKE_WARD: return "FakeWard";
        case Kind::FAKE_ISO_WARD: return "FakeIsoWard";
        case Kind::ASHIKHMIN: return "Ashikhmin";
        case Kind::ISO_ASHIKHMIN: return "IsoAshikhmin";
        case Kind::LAMBERT: return "Lambert";
    }
    return "?";
}

void PrintTo(Kind kind, std::ostream* os) { *os << kindName(kind); }

BsdfComponents white(float d, float l, float r, float t) {
    BsdfComponents w;
    w.diffuse = XYZ(d);
    w.translucency = XYZ(l);
    w.reflect = XYZ(r);
    w.refract = XYZ(t);
    return w;
}

struct AlbedoSetting {
    const char* name;
    BsdfComponents weights;
    float roughness, anisotropy;
};

const AlbedoSetting ALBEDO_SETTINGS[] = {
    {"Reflect065Aniso05", white(0, 0, 1, 0), 0.65f, 0.5f},
    {"Reflect085Aniso07", white(0, 0, 1, 0), 0.85f, 0.7f},
    {"Reflect1Aniso02", white(0, 0, 1, 0), 1.f, 0.2f},
    {"Diffuse1Aniso05", white(1, 0, 0, 0), 1.f, 0.5f},
    {"Mixture09Aniso06", white(.3f, .2f, .3f, .2f), 0.9f, 0.6f},
};

using AlbedoCase = std::tuple<Kind, int, int>;  // kind, setting, incidence in degrees

class SampledAlbedoTest : public ::testing::TestWithParam<AlbedoCase> {};

// Energy as a path tracer sees it: the mean over all draws of f |cos theta_i| / pdf per channel
// (draws given up count as zero) stays at or below one for white inputs, for every BSDF, smooth
// to rough, isotropic and anisotropic, normal to grazing incidence, and for a white mixture of all
// four components. A direction reported with another pdf than the density it was drawn with
// shows here even where the integral of f |cos| is right.
TEST_P(SampledAlbedoTest, OfWhiteInputsAtMostOne) {
    const auto [kind, settingIndex, incidence] = GetParam();
    const AlbedoSetting& s = ALBEDO_SETTINGS[settingIndex];
    constexpr int N = 16000, BATCH = 128;
    const auto bsdf = makeBsdf(kind);
    Rarazo::BsdfBlock b = blockFor(kind, setup(s.weights, s.roughness, s.anisotropy, 0.9f));
    b.noEtaSquared = true;  // radiance, not importance, crosses the boundary
    const Dir wo = atAngle(float(incidence));
    CountingSampler sampler(31);
    MultiplyWithCarryRandom rng(37);
    Vector2 u[BATCH];
    Dir wi[BATCH];
    BsdfComponents values[BATCH];
    float pdfs[BATCH];
    double sum[3] = {0, 0, 0}, sumSqr[3] = {0, 0, 0};
    for (int start = 0; start < N; start += BATCH) {
        fillUniform2D(rng, BATCH, u);
        bsdf->sample(b, wo, sampler, u, BATCH, wi, values, pdfs);
        for (int i = 0; i < BATCH; ++i) {
            if (!(pdfs[i] > 0.f)) continue;
            const XYZ f = values[i].sum() * (std::fabs(dot(b.n, wi[i])) / pdfs[i]);
            ASSERT_TRUE(f.isFinite());
            for (int c = 0; c < 3; ++c) {
                sum[c] += f[c];
                sumSqr[c] += double(f[c]) * f[c];
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        const double mean = sum[c] / N;
        const double stdError = std::sqrt(std::max(0.0, sumSqr[c] / N - mean * mean) / (N - 1));
        EXPECT_LE(mean, 1.0 + 4.0 * stdError + 1e-3)
            << "channel " << c << " standard error " << stdError;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllLobes, SampledAlbedoTest,
    ::testing::Combine(::testing::Values(Kind::PHONG, Kind::WARD, Kind::ISO_WARD, Kind::FAKE_WARD,
                                         Kind::FAKE_ISO_WARD, Kind::ASHIKHMIN,
                                         Kind::ISO_ASHIKHMIN, Kind::LAMBERT),
                       ::testing::Range(0, int(std::size(ALBEDO_SETTINGS))),
                       ::testing::Values(0, 45, 75, 88)),
    [](const ::testing::TestParamInfo<AlbedoCase>& info) {
        return std::string(kindName(std::get<0>(info.param))) + "_" +
               ALBEDO_SETTINGS[std::get<1>(info.param)].name + "_At" +
               std::to_string(std::get<2>(info.param));
    });

}  // namespace

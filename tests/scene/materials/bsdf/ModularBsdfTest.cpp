#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "scene/materials/bsdf/NoBsdf.h"
#include "tests/scene/materials/bsdf/BsdfTestSupport.h"
#include "tests/support/TodoMessage.h"

namespace {

using namespace BsdfTest;

// One row per lobe: how to build its BSDF and a block with its parameters.
struct LobeKind {
    const char* name;
    std::unique_ptr<Abstract::Bsdf> (*make)();
    Rarazo::BsdfBlock (*block)(const BlockSetup&);
};

template <class Lobe>
LobeKind kind(const char* name) {
    return {name, [] { return std::unique_ptr<Abstract::Bsdf>(new ModularBsdf<Lobe>(nullptr)); },
            [](const BlockSetup& s) { return makeBlock<Lobe>(s); }};
}

const LobeKind LOBES[] = {
    kind<PhongLobe>("Phong"),
    kind<WardLobe>("Ward"),
    kind<IsoWardLobe>("IsoWard"),
    kind<FakeWardLobe>("FakeWard"),
    kind<FakeIsoWardLobe>("FakeIsoWard"),
    kind<AshikhminLobe>("Ashikhmin"),
    kind<IsoAshikhminLobe>("IsoAshikhmin"),
};

void PrintTo(const LobeKind& k, std::ostream* os) { *os << k.name; }

BlockSetup whiteSetup(float d, float l, float r, float t, float roughness, float anisotropy = 0.5f) {
    BlockSetup s;
    s.weights.diffuse = XYZ(d);
    s.weights.translucency = XYZ(l);
    s.weights.reflect = XYZ(r);
    s.weights.refract = XYZ(t);
    s.reflectRoughness = roughness;
    s.refractRoughness = roughness;
    s.anisotropy = anisotropy;
    return s;
}

class ModularBsdfLobeTest : public ::testing::TestWithParam<LobeKind> {};

// Albedo (integral of f |cos theta_i| over the sphere, by quadrature) of white inputs never exceeds
// one: the glossy lobe alone, at normal to grazing incidence, smooth to rough and anisotropic,
// and a white mixture of all four components (refraction without the eta^2 radiance scaling).
TEST_P(ModularBsdfLobeTest, AlbedoOfWhiteInputsAtMostOne) {
    const LobeKind& k = GetParam();
    const auto bsdf = k.make();
    struct Setting {
        BlockSetup setup;
        bool mixture;
    };
    const Setting settings[] = {
        {whiteSetup(0, 0, 1, 0, 0.65f), false},
        {whiteSetup(0, 0, 1, 0, 0.85f, 0.7f), false},
        {whiteSetup(0, 0, 1, 0, 1.f, 0.2f), false},
        {whiteSetup(.3f, .2f, .3f, .2f, 0.9f), true},
    };
    for (const Setting& s : settings) {
        for (float incidence : {0.f, 45.f, 75.f, 88.f}) {
            Rarazo::BsdfBlock b = k.block(s.setup);
            b.noEtaSquared = true;
            const Dir wo = atAngle(incidence);
            const SphereGrid grid(s.mixture ? b.n : BsdfMath::mirror(wo, b.n),
                                  s.mixture ? 1.f : 3.f, 32, 48);
            const Quadrature q = integrate(*bsdf, b, wo, grid, 4);
            EXPECT_LE(q.albedoRgb.maxComponent(), 1.01f)
                << "roughness " << s.setup.reflectRoughness << " anisotropy " << s.setup.anisotropy
                << " incidence " << incidence;
        }
    }
}

// Glossiness 1 (roughness below 1e-6) leaves the reflection to sampleSpecular only.
TEST_P(ModularBsdfLobeTest, MirrorReflectionOnlyThroughSampleSpecular) {
    const auto bsdf = GetParam().make();
    const Rarazo::BsdfBlock b = GetParam().block(whiteSetup(0, 0, 1, 0, 0.f));
    const Dir wo = atAngle(30);
    const Dir mirror = BsdfMath::mirror(wo, b.n);
    const Dir wi[3] = {mirror, Dir::UNIT_Z, normalize(mirror + Dir(0.01f, 0.f, 0.f))};
    BsdfComponents values[3];
    float pdfs[3];
    bsdf->eval(b, wo, wi, 3, values, pdfs);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(values[i].sum().isBlack());
        EXPECT_EQ(pdfs[i], 0.f);
    }
    CountingSampler sampler(3);
    const Vector2 u[2] = {{0.3f, 0.6f}, {0.9f, 0.1f}};
    Dir out[2];
    bsdf->sample(b, wo, sampler, u, 2, out, values, pdfs);
    EXPECT_EQ(pdfs[0], 0.f);
    EXPECT_EQ(pdfs[1], 0.f);

    Dir w;
    XYZ weight;
    float probability;
    ASSERT_EQ(bsdf->sampleSpecular(b, wo, 0.5f, w, weight, probability), 1);
    EXPECT_NEAR(dot(w, mirror), 1.f, 1e-6f);
    EXPECT_EQ(probability, 1.f);
    EXPECT_EQ(weight, XYZ::WHITE);
}

// Inputs at the edges of the domain never produce NaN or infinity: grazing and below-surface wo,
// wi equal or opposite to wo, tangent, zero and NaN directions, the extreme lobe parameters, a
// zero index of refraction, a zero frame and NaN lobe parameters.
void expectFiniteOnDegenerateInputs(const Abstract::Bsdf& bsdf,
                                    Rarazo::BsdfBlock (*block)(const BlockSetup&)) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Rarazo::BsdfBlock> blocks;
    for (float roughness : {1e-6f, 2e-6f, 0.5f, 1.f}) {
        for (float anisotropy : {0.f, 0.5f, 1.f}) {
            BlockSetup s = whiteSetup(.25f, .25f, .25f, .25f, roughness, anisotropy);
            blocks.push_back(block(s));
            s.ior2 = 0.f;
            s.ior1 = -1.f;
            blocks.push_back(block(s));
        }
    }
    Rarazo::BsdfBlock zeroFrame = block(whiteSetup(.25f, .25f, .25f, .25f, 0.5f));
    zeroFrame.u = zeroFrame.v = Dir::ZERO;
    blocks.push_back(zeroFrame);
    Rarazo::BsdfBlock nanParameters = block(whiteSetup(.25f, .25f, .25f, .25f, 0.5f));
    nanParameters.reflectExponent = nanParameters.reflectExponent2 = nan;
    nanParameters.refractExponent = nan;
    blocks.push_back(nanParameters);

    const Dir wos[] = {
        Dir::UNIT_Z,         atAngle(90), atAngle(89.9999f),  atAngle(120),
        Dir(0.f, 0.f, -1.f), Dir::ZERO,   Dir(nan, 0.f, 1.f), normalize(Dir(1.f, 1.f, 1e-7f))};
    for (const Rarazo::BsdfBlock& b : blocks) {
        for (const Dir& wo : wos) {
            const Dir wi[] = {wo,
                              -wo,
                              b.n,
                              -b.n,
                              Dir::UNIT_X,
                              Dir::ZERO,
                              Dir(nan, nan, nan),
                              BsdfMath::mirror(wo, b.n),
                              atAngle(-89.99f),
                              atAngle(90.f)};
            constexpr int N = int(std::size(wi));
            BsdfComponents values[N];
            float pdfs[N];
            bsdf.eval(b, wo, wi, N, values, pdfs);
            for (int i = 0; i < N; ++i) {
                ASSERT_TRUE(values[i].sum().isFinite()) << "wi " << i;
                ASSERT_TRUE(std::isfinite(pdfs[i]) && pdfs[i] >= 0.f) << "wi " << i;
            }
            CountingSampler sampler(11);
            Vector2 u[16];
            MultiplyWithCarryRandom rng(12);
            fillUniform2D(rng, 14, u);
            u[14] = {0.f, 0.f};
            u[15] = {BsdfMath::ONE_MINUS_EPS, BsdfMath::ONE_MINUS_EPS};
            Dir out[16];
            BsdfComponents sv[16];
            float sp[16];
            bsdf.sample(b, wo, sampler, u, 16, out, sv, sp);
            for (int i = 0; i < 16; ++i) {
                ASSERT_TRUE(out[i].isFinite());
                ASSERT_TRUE(sv[i].sum().isFinite());
                ASSERT_TRUE(std::isfinite(sp[i]) && sp[i] >= 0.f);
            }
            for (float us : {0.f, 0.5f, BsdfMath::ONE_MINUS_EPS}) {
                Dir w;
                XYZ weight;
                float probability = 0.f;
                if (bsdf.sampleSpecular(b, wo, us, w, weight, probability) == 1) {
                    ASSERT_TRUE(weight.isFinite());
                    ASSERT_TRUE(probability > 0.f && probability <= 1.f);
                }
            }
        }
    }
}

TEST_P(ModularBsdfLobeTest, DegenerateInputsStayFinite) {
    expectFiniteOnDegenerateInputs(*GetParam().make(), GetParam().block);
}

INSTANTIATE_TEST_SUITE_P(AllLobes, ModularBsdfLobeTest, ::testing::ValuesIn(LOBES),
                         [](const ::testing::TestParamInfo<LobeKind>& info) {
                             return std::string(info.param.name);
                         });

TEST(ModularBsdfTest, GlossinessToExponentEdges) {
    EXPECT_NEAR(PhongLobe::SCALE_FACTOR, 1369.6f, 0.5f);
    EXPECT_EQ(PhongLobe::glossinessToExponent(1.f), 1.f);  // glossiness 0
    EXPECT_NEAR(PhongLobe::glossinessToExponent(0.f), 1.f + PhongLobe::MAX_PHONG_EXPONENT, 20.f);
    EXPECT_NEAR(PhongLobe::glossinessToExponent(1e-7f), 1.f + PhongLobe::MAX_PHONG_EXPONENT, 20.f);
    EXPECT_NEAR(PhongLobe::glossinessToExponent(0.5f),
                1.f + PhongLobe::SCALE_FACTOR * std::pow(std::log(2.f), 3.2f), 1e-3f);
    // Monotonic: rougher is broader.
    EXPECT_GT(PhongLobe::glossinessToExponent(0.3f), PhongLobe::glossinessToExponent(0.6f));
}

TEST(ModularBsdfTest, WardAndAshikhminParameterEdges) {
    float ax, ay, nu, nv;
    WardLobe::alphas(1.f, 0.5f, ax, ay);  // glossiness 0
    EXPECT_EQ(ax, 1.f);
    EXPECT_EQ(ay, 1.f);
    EXPECT_EQ(IsoWardLobe::alpha(1.f), 1.f);
    WardLobe::alphas(0.6f, 0.5f, ax, ay);  // isotropic
    EXPECT_EQ(ax, ay);
    EXPECT_NEAR(ax, 0.1296f, 1e-6f);
    EXPECT_FLOAT_EQ(IsoWardLobe::alpha(0.6f), ax);
    WardLobe::alphas(0.6f, 1.f, ax, ay);  // anisotropy 1: (2r)^4 clamped, 0 clamped
    EXPECT_EQ(ax, 1.f);
    EXPECT_EQ(ay, 0.001f);
    EXPECT_EQ(IsoWardLobe::alpha(0.f), 0.001f);

    AshikhminLobe::exponents(1.f, 0.5f, nu, nv);
    EXPECT_EQ(nu, 8.5f);
    EXPECT_EQ(nv, 8.5f);
    AshikhminLobe::exponents(0.6f, 0.5f, nu, nv);
    EXPECT_EQ(nu, nv);
    AshikhminLobe::exponents(0.6f, 1.f, nu, nv);  // ru = clamp(1.2) = 1, rv = 0
    EXPECT_EQ(nu, 8.5f);
    EXPECT_NEAR(nv, 8.5f + PhongLobe::MAX_PHONG_EXPONENT, 20.f);
    AshikhminLobe::exponents(0.6f, 0.f, nu, nv);  // the other way round
    EXPECT_NEAR(nu, 8.5f + PhongLobe::MAX_PHONG_EXPONENT, 20.f);
    EXPECT_EQ(nv, 8.5f);
    EXPECT_EQ(AshikhminLobe::exponent(0.f), AshikhminLobe::exponent(1e-7f));

    // Block set-up through the lobes (the anisotropy is evaluated from the data).
    const Rarazo::BsdfBlock iso = makeBlock<IsoAshikhminLobe>(whiteSetup(0, 0, 1, 0, 1.f, 0.9f));
    EXPECT_EQ(iso.reflectExponent, 8.5f);
    EXPECT_EQ(iso.reflectExponent2, 8.5f);
    const Rarazo::BsdfBlock ward = makeBlock<WardLobe>(whiteSetup(0, 0, 1, 0, 0.6f, 1.f));
    EXPECT_EQ(ward.reflectExponent, 1.f);
    EXPECT_EQ(ward.reflectExponent2, 0.001f);
    const Rarazo::BsdfBlock phong = makeBlock<PhongLobe>(whiteSetup(0, 0, 1, 0, 1.f));
    EXPECT_EQ(phong.reflectExponent, 1.f);
}

TEST(ModularBsdfTest, EvalOfComponents) {
    const ModularBsdf<PhongLobe> bsdf(nullptr);
    BlockSetup s = whiteSetup(0.5f, 0.25f, 0.f, 0.f, 1.f);
    const Rarazo::BsdfBlock b = makeBlock<PhongLobe>(s);
    const Dir wo = atAngle(20);
    const Dir wi[] = {atAngle(60), atAngle(150), atAngle(90)};
    BsdfComponents v[3];
    float p[3];
    bsdf.eval(b, wo, wi, 3, v, p);
    const float invPi = INV_PI;
    // P_D = 2/3, P_L = 1/3.
    EXPECT_NEAR(v[0].diffuse.y, 0.5f * invPi, 1e-7f);
    EXPECT_TRUE(v[0].translucency.isBlack());
    EXPECT_NEAR(p[0], 0.5f * invPi * (2.f / 3.f), 1e-6f);
    EXPECT_NEAR(v[1].translucency.y, 0.25f * invPi, 1e-7f);
    EXPECT_TRUE(v[1].diffuse.isBlack());
    EXPECT_NEAR(p[1], std::cos(30.f * PI / 180.f) * invPi / 3.f, 1e-6f);
    EXPECT_TRUE(v[2].sum().isBlack());  // on the horizon
    EXPECT_EQ(p[2], 0.f);

    // Total weight below 1e-6: nothing at all.
    const Rarazo::BsdfBlock faint = makeBlock<PhongLobe>(whiteSetup(3e-7f, 3e-7f, 0, 0, 1.f));
    bsdf.eval(faint, wo, wi, 3, v, p);
    EXPECT_TRUE(v[0].sum().isBlack());
    EXPECT_EQ(p[0], 0.f);
}

// A reflection lobe has nothing below the surface, even where the Phong cosine about a grazing
// mirror direction is still positive.
TEST(ModularBsdfTest, PhongReflectsNothingBelowTheSurface) {
    const ModularBsdf<PhongLobe> bsdf(nullptr);
    const Rarazo::BsdfBlock b = makeBlock<PhongLobe>(whiteSetup(0, 0, 1, 0, 1.f));
    const Dir wo = atAngle(85);
    const Dir wi[] = {atAngle(-95), atAngle(-80)};
    BsdfComponents v[2];
    float p[2];
    bsdf.eval(b, wo, wi, 2, v, p);
    EXPECT_TRUE(v[0].reflect.isBlack());
    EXPECT_EQ(p[0], 0.f);
    EXPECT_GT(v[1].reflect.y, 0.f);
}

struct SpecularCase {
    const char* name;
    float reflect, refract;
    float ior1, ior2;
    float incidence;
    bool noEtaSquared;
    float u;
    int expectedCount;
    enum { MIRROR, REFRACTED } direction;
    float expectedWeight;  ///< grey
    float expectedProbability;
};

// eta = ior1 / ior2; weights are the chosen colour, times eta^2 for a true refraction unless
// suppressed, divided by the probability of the choice.
const SpecularCase SPECULAR_CASES[] = {
    {"MirrorOnly", 0.8f, 0.f, 1.f, 1.5f, 30, false, 0.7f, 1, SpecularCase::MIRROR, 0.8f, 1.f},
    {"ChoosesReflection", 0.2f, 0.6f, 1.f, 1.5f, 30, false, 0.2f, 1, SpecularCase::MIRROR, 0.8f,
     0.25f},
    {"ChoosesRefraction", 0.2f, 0.6f, 1.f, 1.5f, 30, false, 0.3f, 1, SpecularCase::REFRACTED,
     0.8f / 2.25f, 0.75f},
    {"EtaSquaredSuppressed", 0.f, 0.6f, 1.f, 1.5f, 30, true, 0.3f, 1, SpecularCase::REFRACTED, 0.6f,
     1.f},
    {"Leaving", 0.f, 0.5f, 1.5f, 1.f, 30, false, 0.9f, 1, SpecularCase::REFRACTED, 0.5f * 2.25f,
     1.f},
    {"TotalInternalReflection", 0.f, 0.5f, 1.5f, 1.f, 60, false, 0.9f, 1, SpecularCase::MIRROR,
     0.5f, 1.f},
    {"NothingSpecular", 0.f, 0.f, 1.f, 1.5f, 30, false, 0.5f, 0, SpecularCase::MIRROR, 0.f, 0.f},
};

void PrintTo(const SpecularCase& c, std::ostream* os) { *os << c.name; }

class ModularBsdfSpecularTest : public ::testing::TestWithParam<SpecularCase> {};

TEST_P(ModularBsdfSpecularTest, DirectionWeightAndProbability) {
    const SpecularCase& c = GetParam();
    const ModularBsdf<AshikhminLobe> bsdf(nullptr);
    BlockSetup s = whiteSetup(0.f, 0.f, c.reflect, c.refract, 0.f);
    s.ior1 = c.ior1;
    s.ior2 = c.ior2;
    Rarazo::BsdfBlock b = makeBlock<AshikhminLobe>(s);
    b.noEtaSquared = c.noEtaSquared;
    const Dir wo = atAngle(c.incidence);
    Dir w;
    XYZ weight;
    float probability = 0.f;
    ASSERT_EQ(bsdf.sampleSpecular(b, wo, c.u, w, weight, probability), c.expectedCount);
    if (!c.expectedCount) return;
    EXPECT_NEAR(length(w), 1.f, 1e-5f);
    if (c.direction == SpecularCase::MIRROR) {
        EXPECT_NEAR(dot(w, BsdfMath::mirror(wo, b.n)), 1.f, 1e-6f);
    } else {
        // Snell: eta1 sin(theta_i) = eta2 sin(theta_t), below the surface, in the plane of
        // incidence on the far side of the normal.
        const float sinT = std::sqrt(std::max(0.f, 1.f - w.z * w.z));
        EXPECT_NEAR(c.ior1 * std::sin(c.incidence * PI / 180.f), c.ior2 * sinT, 1e-5f);
        EXPECT_LT(w.z, 0.f);
        EXPECT_LT(w.x, 0.f);
        EXPECT_NEAR(w.y, 0.f, 1e-6f);
    }
    EXPECT_NEAR(weight.y, c.expectedWeight, 1e-5f);
    EXPECT_NEAR(probability, c.expectedProbability, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModularBsdfSpecularTest, ::testing::ValuesIn(SPECULAR_CASES),
                         [](const ::testing::TestParamInfo<SpecularCase>& info) {
                             return std::string(info.param.name);
                         });

// A direction that stays below the horizon through every redraw is given up with zero value and
// pdf; the redraws come from the retry dimension, ten of them for ModularBsdf, a hundred for
// LambertBrdf.
TEST(ModularBsdfTest, SampleGivenUpAfterTheRetries) {
    // u1 close to 1 puts a cosine-weighted direction at cos(theta) = 3e-4, under the 0.001 limit.
    const Vector2 horizon(BsdfMath::ONE_MINUS_EPS, 0.25f);
    const Rarazo::BsdfBlock b = makeBlock<PhongLobe>(whiteSetup(0.7f, 0, 0, 0, 1.f));
    const Dir wo = atAngle(10);
    Dir out;
    BsdfComponents v;
    float p = 1.f;

    ConstantSampler modularSampler(horizon);
    ModularBsdf<PhongLobe>(nullptr).sample(b, wo, modularSampler, &horizon, 1, &out, &v, &p);
    EXPECT_EQ(modularSampler.requests, ModularBsdf<PhongLobe>::MAX_RETRIES);
    EXPECT_EQ(modularSampler.wrongDimension, 0);
    EXPECT_TRUE(v.sum().isBlack());
    EXPECT_EQ(p, 0.f);
    EXPECT_TRUE(out.isFinite());

    ConstantSampler lambertSampler(horizon);
    p = 1.f;
    LambertBrdf(nullptr).sample(b, wo, lambertSampler, &horizon, 1, &out, &v, &p);
    EXPECT_EQ(lambertSampler.requests, LambertBrdf::MAX_RETRIES);
    EXPECT_EQ(lambertSampler.wrongDimension, 0);
    EXPECT_TRUE(v.sum().isBlack());
    EXPECT_EQ(p, 0.f);

    // A redraw that lands above the horizon is kept.
    CountingSampler sampler(4);
    ModularBsdf<PhongLobe>(nullptr).sample(b, wo, sampler, &horizon, 1, &out, &v, &p);
    EXPECT_EQ(sampler.otherRequests, 0);
    EXPECT_GE(sampler.retries, 1);
    EXPECT_GT(p, 0.f);
    EXPECT_NEAR(v.diffuse.y, 0.7f * INV_PI, 1e-7f);
}

// Glossy reflection and refraction drawn on the wrong side of the surface are given up at once:
// redrawing them would report the mixture pdf for directions that follow pdf / A (A the share
// kept) and add energy at grazing incidence.
TEST(ModularBsdfTest, WrongSideGlossyDrawsAreGivenUpWithoutRedraws) {
    struct Case {
        const char* name;
        BlockSetup setup;
        float incidence;
    } cases[] = {
        {"reflection", whiteSetup(0, 0, 1, 0, 1.f), 80},
        {"refraction", whiteSetup(0, 0, 0, 1, 1.f), 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModularBsdf<WardLobe> bsdf(nullptr);
        const Rarazo::BsdfBlock b = makeBlock<WardLobe>(c.setup);
        const Dir wo = atAngle(c.incidence);
        CountingSampler sampler(8);
        MultiplyWithCarryRandom rng(9);
        constexpr int N = 512;
        Vector2 u[N];
        Dir wi[N];
        BsdfComponents v[N];
        float p[N];
        fillUniform2D(rng, N, u);
        bsdf.sample(b, wo, sampler, u, N, wi, v, p);
        EXPECT_EQ(sampler.retries, 0);
        int givenUp = 0;
        for (int i = 0; i < N; ++i) {
            ASSERT_TRUE(wi[i].isFinite());
            if (p[i] > 0.f) continue;
            ++givenUp;
            EXPECT_TRUE(v[i].sum().isBlack());
        }
        EXPECT_GT(givenUp, N / 10);  // wide lobes about a grazing axis
        EXPECT_LT(givenUp, N);
    }
}

// LambertBrdf: the same degenerate inputs, and an albedo (by quadrature) equal to its white
// diffuse weight at every incidence.
TEST(ModularBsdfTest, LambertDegenerateInputsAndAlbedo) {
    const LambertBrdf lambert(nullptr);
    expectFiniteOnDegenerateInputs(lambert,
                                   [](const BlockSetup& s) { return makeBlock<PhongLobe>(s); });
    const Rarazo::BsdfBlock b = makeBlock<PhongLobe>(whiteSetup(1, 0, 0, 0, 1.f));
    for (float incidence : {0.f, 60.f, 89.f, 120.f}) {
        const Quadrature q =
            integrate(lambert, b, atAngle(incidence), SphereGrid(b.n, 1.f, 32, 48), 4);
        EXPECT_NEAR(q.pdfIntegral, 1.0, 2e-3) << incidence;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(q.albedoRgb[c], 1.0, 2e-3) << incidence;
    }
}

TEST(ModularBsdfTest, LambertAndNoBsdf) {
    const LambertBrdf lambert(nullptr);
    const NoBsdf none;
    const Rarazo::BsdfBlock b = makeBlock<PhongLobe>(whiteSetup(0.6f, 0, 0, 0, 1.f));
    const Dir wo = atAngle(10);
    const Dir wi[] = {atAngle(40), atAngle(120), atAngle(90)};
    BsdfComponents v[3];
    float p[3];
    lambert.eval(b, wo, wi, 3, v, p);
    EXPECT_NEAR(v[0].diffuse.y, 0.6f * INV_PI, 1e-7f);
    EXPECT_NEAR(p[0], std::cos(40.f * PI / 180.f) * INV_PI, 1e-6f);
    EXPECT_TRUE(v[1].sum().isBlack());
    EXPECT_EQ(p[1], 0.f);
    EXPECT_EQ(p[2], 0.f);
    Dir w;
    XYZ weight;
    float probability;
    EXPECT_EQ(lambert.sampleSpecular(b, wo, 0.5f, w, weight, probability), 0);

    none.eval(b, wo, wi, 3, v, p);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(v[i].sum().isBlack());
        EXPECT_EQ(p[i], 0.f);
    }
    CountingSampler sampler(1);
    const Vector2 u[3] = {{0.1f, 0.2f}, {0.5f, 0.5f}, {0.9f, 0.3f}};
    Dir out[3];
    none.sample(b, wo, sampler, u, 3, out, v, p);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], 0.f);
    EXPECT_EQ(none.sampleSpecular(b, wo, 0.5f, w, weight, probability), 0);
}

}  // namespace

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/RandomFill.h"
#include "components/samplers/SimplePixelSampler.h"
#include "scene/materials/NativeMtlData.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"

// Throughput of BSDF evaluation and sampling per thread, in directions per second, for the batch
// sizes the integrator uses (a few BSDF samples per vertex, up to 128 light samples). The block
// is a typical glossy material: diffuse 0.3, glossy reflection 0.6 of roughness 0.3 (anisotropy
// 0.7 for the anisotropic lobes), seen at 35 degrees; the evaluated directions are spread over
// the sphere, so every branch of eval is taken.

namespace {

template <class Bsdf>
struct Fixture;

template <class Lobe>
struct Fixture<ModularBsdf<Lobe>> {
    using Bsdf = ModularBsdf<Lobe>;
    static Bsdf make() { return Bsdf(nullptr); }
    static void setUp(Rarazo::BsdfBlock& b) {
        NativeMtlData data;
        data.anisotropy = ColorOrMap<float>(0.7f);
        Lobe::setUp(data, Rarazo::ShadeContext{}, b);
    }
};

template <>
struct Fixture<LambertBrdf> {
    static LambertBrdf make() { return LambertBrdf(nullptr); }
    static void setUp(Rarazo::BsdfBlock&) {}
};

Rarazo::BsdfBlock baseBlock() {
    Rarazo::BsdfBlock b;
    b.n = Dir::UNIT_Z;
    BsdfMath::frame(b.n, b.u, b.v);
    b.weights.diffuse = XYZ(0.3f);
    b.weights.reflect = XYZ(0.6f, 0.55f, 0.5f);
    b.reflectRoughness = 0.3f;
    b.refractRoughness = 0.f;
    b.reflectExponent = b.reflectExponent2 = 1.f;
    return b;
}

const Dir WO = normalize(Dir(0.57f, 0.f, 0.82f));

template <class Bsdf>
void BM_Eval(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto bsdf = Fixture<Bsdf>::make();
    Rarazo::BsdfBlock b = baseBlock();
    Fixture<Bsdf>::setUp(b);
    // Directions about the glossy lobe and over the whole sphere, alternating.
    MultiplyWithCarryRandom rng(42);
    std::vector<Dir> wi(static_cast<std::size_t>(n));
    const Dir mirror = BsdfMath::mirror(WO, b.n);
    Dir mu, mv;
    BsdfMath::frame(mirror, mu, mv);
    for (int i = 0; i < n; ++i) {
        const float u1 = rng.nextFloat(), u2 = rng.nextFloat();
        const float phi = TWO_PI * u2;
        wi[std::size_t(i)] = i % 2 ? Warps::powerCosine(mu, mv, mirror, 1.f / 30.f, u1, u2)
                                   : Warps::spherical(b.u, b.v, b.n, 2.f * u1 - 1.f,
                                                         std::cos(phi), std::sin(phi));
    }
    std::vector<BsdfComponents> values(static_cast<std::size_t>(n));
    std::vector<float> pdfs(static_cast<std::size_t>(n));
    for (auto _ : state) {
        bsdf.eval(b, WO, wi.data(), n, values.data(), pdfs.data());
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(pdfs.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <class Bsdf>
void BM_Sample(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto bsdf = Fixture<Bsdf>::make();
    Rarazo::BsdfBlock b = baseBlock();
    Fixture<Bsdf>::setUp(b);
    SimplePixelSampler<MultiplyWithCarryRandom> sampler(7);
    MultiplyWithCarryRandom rng(43);
    std::vector<Vector2> u(static_cast<std::size_t>(n));
    std::vector<Dir> wi(static_cast<std::size_t>(n));
    std::vector<BsdfComponents> values(static_cast<std::size_t>(n));
    std::vector<float> pdfs(static_cast<std::size_t>(n));
    for (auto _ : state) {
        fillUniform2D(rng, n, u.data());
        bsdf.sample(b, WO, sampler, u.data(), n, wi.data(), values.data(), pdfs.data());
        benchmark::DoNotOptimize(wi.data());
        benchmark::DoNotOptimize(pdfs.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

#define BSDF_BENCHMARKS(...)                            \
    BENCHMARK(BM_Eval<__VA_ARGS__>)->Arg(16)->Arg(128); \
    BENCHMARK(BM_Sample<__VA_ARGS__>)->Arg(16)->Arg(128)

BSDF_BENCHMARKS(LambertBrdf);
BSDF_BENCHMARKS(ModularBsdf<PhongLobe>);
BSDF_BENCHMARKS(ModularBsdf<WardLobe>);
BSDF_BENCHMARKS(ModularBsdf<IsoWardLobe>);
BSDF_BENCHMARKS(ModularBsdf<FakeWardLobe>);
BSDF_BENCHMARKS(ModularBsdf<FakeIsoWardLobe>);
BSDF_BENCHMARKS(ModularBsdf<AshikhminLobe>);
BSDF_BENCHMARKS(ModularBsdf<IsoAshikhminLobe>);

}  // namespace

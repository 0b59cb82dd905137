#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/samplers/AdaptiveSampler.h"
#include "components/samplers/Alpha3Sampler.h"
#include "components/samplers/Deterministic5dSampler.h"
#include "components/samplers/PerPixelRandomSampler.h"
#include "components/samplers/ScalableDeterministic5dSampler.h"
#include "components/samplers/ScalableDeterministicOptimalSampler.h"
#include "components/samplers/ScalableDeterministicPathtracingSampler.h"
#include "components/samplers/SharedRandomSampler.h"
#include "components/samplers/ShirleyRng.h"
#include "components/samplers/TeaTemplate.h"

namespace {

constexpr int SIZE = 256;  // image side: 64k pixel streams

// The few properties the samplers read (the host's settings store is not part of the library).
class BenchSettings : public Abstract::Settings {
public:
    BenchSettings() {
        set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(SIZE));
        set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(SIZE));
        set(PropertyId::RANDOM_SEED, PropertyValue::ofInt(1234));
        set(PropertyId::AA_ADAPTIVE_SUBDIV, PropertyValue::ofInt(1));
        set(PropertyId::AA_ADAPTIVE_STEPS, PropertyValue::ofInt(3));
        set(PropertyId::AA_ADAPTIVE_THRESHOLD, PropertyValue::ofFloat(0.03f));
    }
    PropertyValue get(int id) const override { return values.at(id); }
    void set(int id, const PropertyValue& value) override { values[id] = value; }

private:
    std::map<int, PropertyValue> values;
};

// Raw generator throughput: numbers per second.
template <class Rng>
void BM_Generator(benchmark::State& state) {
    Rng rng(1234u);
    for (auto _ : state) {
        std::uint32_t acc = 0;
        for (int i = 0; i < 1024; ++i) acc += rng.next();
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Generator<MultiplyWithCarryRandom>);
BENCHMARK(BM_Generator<ShirleyRng>);
BENCHMARK(BM_Generator<TeaTemplate<6>>);

// Camera samples per second through the pixel-sampler interface, the way a render driver uses
// it: per pixel one lookup, then per sample the image-plane point (2D 0), the lens point (2D 2),
// the time (1D 4), two path vertices' worth of 2D decisions (dimensions 6 and 8) and nextSample.
// Pixels are visited in a scattered order, as the progressive driver's shuffled list does.
template <class Sampler>
void BM_CameraSamples(benchmark::State& state) {
    BenchSettings settings;
    Sampler sampler(settings);
    const int samplesPerPixel = int(state.range(0));
    std::uint32_t pixel = 0;
    for (auto _ : state) {
        pixel = pixel * 1664525u + 1013904223u;
        Abstract::PixelSampler* s =
            sampler.getPixelSampler(int(pixel >> 8) % SIZE, int(pixel >> 20) % SIZE);
        for (int i = 0; i < samplesPerPixel; ++i) {
            Vector2 p[4];
            float t;
            s->getSamples2D(0, 1, &p[0]);
            s->getSamples2D(2, 1, &p[1]);
            s->getSamples1D(4, 1, &t);
            s->getSamples2D(6, 1, &p[2]);
            s->getSamples2D(8, 1, &p[3]);
            benchmark::DoNotOptimize(p);
            benchmark::DoNotOptimize(t);
            s->nextSample();
        }
    }
    state.SetItemsProcessed(state.iterations() * samplesPerPixel);
}
BENCHMARK(BM_CameraSamples<SharedRandomSampler>)->Arg(16);
BENCHMARK(BM_CameraSamples<PerPixelRandomSampler<ShirleyRng>>)->Arg(16);
BENCHMARK(BM_CameraSamples<Deterministic5dSampler>)->Arg(16);
BENCHMARK(BM_CameraSamples<ScalableDeterministic5dSampler>)->Arg(16);
BENCHMARK(BM_CameraSamples<ScalableDeterministicPathtracingSampler>)->Arg(16);
BENCHMARK(BM_CameraSamples<Alpha3Sampler>)->Arg(16);
BENCHMARK(BM_CameraSamples<ScalableDeterministicOptimalSampler>)->Arg(16);
BENCHMARK(BM_CameraSamples<PerPixelRandomSampler<MultiplyWithCarryRandom>>)->Arg(16);
BENCHMARK(BM_CameraSamples<PerPixelRandomSampler<TeaTemplate<6>>>)->Arg(16);

// Batch fills: 1D values per second for a request of 64 (e.g. light selection for many lights).
template <class Sampler>
void BM_Fill1D(benchmark::State& state) {
    BenchSettings settings;
    Sampler sampler(settings);
    Abstract::PixelSampler* s = sampler.getPixelSampler(7, 9);
    float out[64];
    for (auto _ : state) {
        s->getSamples1D(13, 64, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Fill1D<PerPixelRandomSampler<MultiplyWithCarryRandom>>);
BENCHMARK(BM_Fill1D<PerPixelRandomSampler<ShirleyRng>>);
BENCHMARK(BM_Fill1D<PerPixelRandomSampler<TeaTemplate<6>>>);

// Construction of the per-pixel streams of a full-HD frame (done once per frame).
template <class Sampler>
void BM_ConstructFullHd(benchmark::State& state) {
    BenchSettings settings;
    settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(1920));
    settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(1080));
    for (auto _ : state) {
        Sampler sampler(settings);
        benchmark::DoNotOptimize(sampler.getPixelSampler(0, 0));
    }
}
BENCHMARK(BM_ConstructFullHd<Alpha3Sampler>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructFullHd<ScalableDeterministicOptimalSampler>)->Unit(benchmark::kMillisecond);

// Anti-aliasing sample positions per second over 64 x 64 buckets (no colour source: every level
// takes every pixel, 1 + 4 + 9 samples a pixel).
void BM_AdaptiveSampler(benchmark::State& state) {
    BenchSettings settings;
    AdaptiveSampler sampler(settings, nullptr);
    Rarazo::Stack<Vector2> out;
    std::int64_t samples = 0;
    for (auto _ : state) {
        sampler.startBucket(Bucket(0, 0, 64, 64));
        while (int n = sampler.getSamples(out)) {
            samples += n;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_AdaptiveSampler);

}  // namespace

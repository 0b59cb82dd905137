// Frame-buffer throughput: filtered splats per second (beauty channel, RGB) for each image
// filter on one and two threads, and the colour-mapped display-cache refresh of a full-HD
// beauty channel.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

#include "api/AbstractSettings.h"
#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "core/ComponentsFactory.h"
#include "misc/frameBuffer/FrameBuffer.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

/// The registered defaults with a few values replaced.
class BenchSettings : public Abstract::Settings {
public:
    PropertyValue get(int id) const override {
        const auto it = values.find(id);
        return it != values.end() ? it->second : PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int id, const PropertyValue& value) override { values[id] = value; }

private:
    std::map<int, PropertyValue> values;
};

std::unique_ptr<FrameBuffer> frameBuffer;

void makeFrameBuffer(int filter) {
    PropertyDescriptor::init();
    BenchSettings settings;
    settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(WIDTH));
    settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(HEIGHT));
    settings.set(PropertyId::IMAGE_REGION_END_X, PropertyValue::ofInt(WIDTH));
    settings.set(PropertyId::IMAGE_REGION_END_Y, PropertyValue::ofInt(HEIGHT));
    settings.set(PropertyId::IMAGE_FILTER, PropertyValue::ofInt(filter));
    frameBuffer = std::make_unique<FrameBuffer>();
    frameBuffer->initFb(&settings, Rarazo::Stack<ChannelDescription>(),
                        ComponentsFactory::createImageFilter(settings));
    frameBuffer->clear(Bucket(0, 0, WIDTH, HEIGHT));
}

void setUpSplats(const benchmark::State& state) { makeFrameBuffer(int(state.range(0))); }
void tearDown(const benchmark::State&) { frameBuffer.reset(); }

/// Samples walk the image column by column (the storage order), several per pixel with
/// jittered positions, as a bucket of samples would arrive; each thread takes its own half of
/// the image, and the footprints of the two halves meet at their border.
void BM_Splat(benchmark::State& state) {
    FrameBuffer& fb = *frameBuffer;
    const int thread = state.thread_index(), threads = state.threads();
    const int firstColumn = WIDTH * thread / threads, columns = WIDTH / threads;
    const float jitter[4][2] = {{0.1f, 0.6f}, {0.6f, 0.1f}, {0.35f, 0.85f}, {0.85f, 0.35f}};
    const Rgb value(0.5f, 0.25f, 0.125f);
    long i = 0;
    for (auto _ : state) {
        const long pixel = i >> 2;
        const float x = float(firstColumn + int((pixel / HEIGHT) % columns)) + jitter[i & 3][0];
        const float y = float(pixel % HEIGHT) + jitter[i & 3][1];
        fb.accumulate(FrameBuffer::BEAUTY, Vector2(x, y), value);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

/// The same with positions scattered over the whole image, as the progressive driver's shuffled
/// pixel list delivers them: mostly cache misses.
void BM_SplatScattered(benchmark::State& state) {
    FrameBuffer& fb = *frameBuffer;
    constexpr int COUNT = 1 << 16;
    std::mt19937 rng(17 + state.thread_index());
    std::uniform_real_distribution<float> ux(0.f, float(WIDTH)), uy(0.f, float(HEIGHT));
    std::vector<Vector2> positions(COUNT);
    for (Vector2& p : positions) p = Vector2(ux(rng), uy(rng));
    const Rgb value(0.5f, 0.25f, 0.125f);
    long i = 0;
    for (auto _ : state) {
        fb.accumulate(FrameBuffer::BEAUTY, positions[i & (COUNT - 1)], value);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void filterArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("imageFilter");
    for (int filter = 0; filter <= 6; ++filter) b->Arg(filter);
}

BENCHMARK(BM_Splat)
    ->Apply(filterArgs)
    ->Setup(setUpSplats)
    ->Teardown(tearDown)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(BM_SplatScattered)
    ->Arg(1)
    ->ArgName("imageFilter")
    ->Setup(setUpSplats)
    ->Teardown(tearDown)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();

/// Rebuilding the display cache of a full-HD beauty channel (default mapping, multiplier 1).
void BM_DisplayRefresh(benchmark::State& state) {
    makeFrameBuffer(1);
    FrameBuffer& fb = *frameBuffer;
    RenderChannel& beauty = fb.channels[FrameBuffer::BEAUTY];
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 4.f);
    for (std::size_t i = 0; i < beauty.colorValues.count(); ++i) {
        beauty.colorValues.data()[i] = Rgb(u(rng), u(rng), u(rng));
        beauty.weights.data()[i] = 1.f + u(rng);
    }
    fb.setCachedChannel(FrameBuffer::BEAUTY);
    for (auto _ : state) {
        fb.cacheAll();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
    frameBuffer.reset();
}
BENCHMARK(BM_DisplayRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

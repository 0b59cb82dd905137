#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "bench/support/NullLogger.h"
#include "components/BucketRenderer.h"
#include "components/ProgressiveRenderer.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/PerPixelRandomSampler.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/RenderSession.h"
#include "misc/multithreading/WorkerPool.h"
#include "misc/platform/Processor.h"

namespace {

constexpr int SIZE = 256;  // 64k pixels

// The properties the drivers, the anti-aliasing sampler and the pixel streams read.
class BenchSettings : public Abstract::Settings {
public:
    BenchSettings() {
        set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(SIZE));
        set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(SIZE));
        set(PropertyId::RANDOM_SEED, PropertyValue::ofInt(1234));
        set(PropertyId::AA_SAMPLER, PropertyValue::ofInt(0));
        set(PropertyId::AA_ADAPTIVE_SUBDIV, PropertyValue::ofInt(1));
        set(PropertyId::AA_ADAPTIVE_STEPS, PropertyValue::ofInt(1));
        set(PropertyId::AA_ADAPTIVE_THRESHOLD, PropertyValue::ofFloat(0.03f));
        set(PropertyId::DO_AA, PropertyValue::ofBool(true));
        set(PropertyId::PROGRESSIVE_MAX_PASSES, PropertyValue::ofInt(4));
        set(PropertyId::PROGRESSIVE_TIME_LIMIT, PropertyValue::ofInt(0));
        set(PropertyId::NUM_THREADS, PropertyValue::ofInt(0));
        set(PropertyId::LOW_THREAD_PRIORITY, PropertyValue::ofBool(false));
        set(PropertyId::IMAGE_BUCKET_SIZE, PropertyValue::ofInt(32));
    }
    PropertyValue get(int id) const override { return values.at(id); }
    void set(int id, const PropertyValue& value) override { values[id] = value; }

private:
    std::map<int, PropertyValue> values;
};

// Draws what a camera sample draws (lens and time) and nothing else: the driver's own cost per
// sample (work sharing, pixel claim, stream look-up, in-pixel offset).
struct DrawOnlyBody {
    void operator()(const SessionView&, int, Abstract::PixelSampler& stream,
                    const Vector2& position) const {
        Vector2 lens;
        float time;
        stream.getSamples2D(2, 1, &lens);
        stream.getSamples1D(4, 1, &time);
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(lens);
        benchmark::DoNotOptimize(time);
    }
};

// `make(session, pool)` gives the driver under test.
template <class Make>
void runDriver(benchmark::State& state, Make make) {
    BenchSettings settings;
    NullLogger logger;
    Context context;
    context.settings = &settings;
    context.logger = &logger;
    RenderSession session(&context);
    session.pixelSampler =
        std::make_unique<PerPixelRandomSampler<MultiplyWithCarryRandom>>(settings);
    WorkerPool pool(Platform::processorCount());
    const auto driver = make(session, pool);
    for (auto _ : state) driver->render(Bucket(0, 0, SIZE, SIZE));
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE * 4);  // samples
}

void BM_ProgressiveDriver(benchmark::State& state) {
    runDriver(state, [](RenderSession& session, WorkerPool& pool) {
        return std::make_unique<ProgressiveRenderer<DrawOnlyBody>>(&session, DrawOnlyBody(), &pool);
    });
}
void BM_BucketDriver(benchmark::State& state) {
    runDriver(state, [](RenderSession& session, WorkerPool& pool) {
        return std::make_unique<BucketRenderer<DrawOnlyBody>>(
            &session, [&session] { return ComponentsFactory::createAaSampler(session); },
            DrawOnlyBody(), &pool);
    });
}
BENCHMARK(BM_ProgressiveDriver)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BucketDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

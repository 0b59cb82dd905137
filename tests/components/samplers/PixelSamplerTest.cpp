#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/AbstractPixelSampler.h"
#include "components/AbstractRandomSampler.h"
#include "components/samplers/Alpha3Sampler.h"
#include "components/samplers/Deterministic5dSampler.h"
#include "components/samplers/PerPixelRandomSampler.h"
#include "components/samplers/ScalableDeterministic5dSampler.h"
#include "components/samplers/ScalableDeterministicOptimalSampler.h"
#include "components/samplers/ScalableDeterministicPathtracingSampler.h"
#include "components/samplers/SharedRandomSampler.h"
#include "components/samplers/ShirleyRng.h"
#include "components/samplers/TeaTemplate.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RenderSession.h"
#include "host/SettingsStore.h"
#include "scene/geometry/primitives/Scene.h"
#include "tests/support/ChiSquare.h"
#include "utils/GlobalRandom.h"

namespace {

constexpr double ALPHA = 1e-3;  // significance of every histogram test below (fixed seeds)

// One row per random.sampler value: the class the factory must build.
struct Kind {
    int value;
    const char* name;
    bool (*isExpected)(const Abstract::RandomSampler*);
    bool perPixel;  ///< false: one stream for every pixel
};

template <class T>
bool is(const Abstract::RandomSampler* s) {
    return dynamic_cast<const T*>(s) != nullptr;
}

const Kind KINDS[] = {
    {0, "SharedRandomSampler", is<SharedRandomSampler>, false},
    {1, "PerPixelRandomSampler<ShirleyRng>", is<PerPixelRandomSampler<ShirleyRng>>, true},
    {2, "Deterministic5dSampler", is<Deterministic5dSampler>, true},
    {3, "ScalableDeterministic5dSampler", is<ScalableDeterministic5dSampler>, true},
    {4, "ScalableDeterministicPathtracingSampler", is<ScalableDeterministicPathtracingSampler>,
     true},
    {5, "Alpha3Sampler", is<Alpha3Sampler>, true},
    {6, "ScalableDeterministicOptimalSampler", is<ScalableDeterministicOptimalSampler>, true},
    {7, "PerPixelRandomSampler<MultiplyWithCarryRandom>",
     is<PerPixelRandomSampler<MultiplyWithCarryRandom>>, true},
    {8, "PerPixelRandomSampler<TeaTemplate<6>>", is<PerPixelRandomSampler<TeaTemplate<6>>>, true},
};

class RandomSamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        context.scene = &scene;
        context.settings = &settings;
        session = std::make_unique<RenderSession>(&context);
        setResolution(32, 24);
        settings.set(PropertyId::RANDOM_SEED, PropertyValue::ofInt(1234));
    }

    void setResolution(int w, int h) {
        settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(w));
        settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(h));
    }

    std::unique_ptr<Abstract::RandomSampler> make(int value) {
        settings.set(PropertyId::RANDOM_SAMPLER, PropertyValue::ofInt(value));
        return std::unique_ptr<Abstract::RandomSampler>(
            ComponentsFactory::createRandomSampler(*session));
    }

    // The values a pixel's stream gives for a few samples over the dimensions a camera sample
    // uses (2D 0, 2D 2, 1D 4) and some beyond.
    static std::vector<float> trace(Abstract::PixelSampler& s, int samples) {
        std::vector<float> out;
        for (int i = 0; i < samples; ++i, s.nextSample()) {
            for (int d : {0, 2, 5, 7}) {
                Vector2 p[2];
                s.getSamples2D(d, 2, p);
                out.insert(out.end(), {p[0].x, p[0].y, p[1].x, p[1].y});
            }
            for (int d : {4, 1, 9}) {
                float v[3];
                s.getSamples1D(d, 3, v);
                out.insert(out.end(), v, v + 3);
            }
        }
        return out;
    }

    Scene scene;
    SettingsStore settings;
    Context context;
    std::unique_ptr<RenderSession> session;
};

TEST_F(RandomSamplerTest, FactoryBuildsTheClassOfEveryValue) {
    for (const Kind& k : KINDS) {
        auto sampler = make(k.value);
        EXPECT_TRUE(k.isExpected(sampler.get())) << k.value << " should be " << k.name;
        Abstract::PixelSampler* a = sampler->getPixelSampler(0, 0);
        Abstract::PixelSampler* b = sampler->getPixelSampler(31, 23);
        EXPECT_EQ(a == b, !k.perPixel) << k.name;
        EXPECT_EQ(a, sampler->getPixelSampler(0, 0)) << k.name << ": streams persist";
    }
}

TEST_F(RandomSamplerTest, NonPositiveResolutionIsRefused) {
    setResolution(0, 24);
    for (const Kind& k : KINDS) {
        if (!k.perPixel) continue;
        EXPECT_THROW(make(k.value), Exception::IllegalSettings) << k.name;
    }
}

// Every value a stream hands out lies in [0, 1), and over the pixels of an image each dimension's
// values are uniform: 1D histograms of 32 bins for both coordinates of the 2D dimensions and the
// 1D ones, 8 x 8 for the 2D points. One value per pixel and histogram, all from every pixel's
// fourth sample: the values of one pixel's successive samples are not independent, which the
// chi-square statistic assumes.
TEST_F(RandomSamplerTest, EveryKindGivesUniformValuesInEveryDimension) {
    constexpr int SIZE = 128;
    setResolution(SIZE, SIZE);
    struct Dim {
        int dimension;
        bool twoD;
    };
    const Dim dims[] = {{0, true}, {2, true}, {4, false}, {5, true}, {11, true}, {3, false}};
    for (const Kind& k : KINDS) {
        auto sampler = make(k.value);
        std::vector<float> xs[6], ys[6];
        std::vector<std::int64_t> cells[6];
        for (auto& c : cells) c.assign(64, 0);
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                Abstract::PixelSampler* s = sampler->getPixelSampler(x, y);
                for (int skip = 0; skip < 3; ++skip) s->nextSample();
                for (int i = 0; i < 6; ++i) {
                    if (dims[i].twoD) {
                        Vector2 p;
                        s->getSamples2D(dims[i].dimension, 1, &p);
                        xs[i].push_back(p.x);
                        ys[i].push_back(p.y);
                        if (p.x >= 0.f && p.x < 1.f && p.y >= 0.f && p.y < 1.f) {
                            ++cells[i][int(p.y * 8.f) * 8 + int(p.x * 8.f)];
                        }
                    } else {
                        float v;
                        s->getSamples1D(dims[i].dimension, 1, &v);
                        xs[i].push_back(v);
                    }
                }
            }
        }
        for (int i = 0; i < 6; ++i) {
            const int d = dims[i].dimension;
            std::int64_t outside = 0;
            EXPECT_GT(chiSquareUniform(histogram1D(xs[i], 32, &outside)).pValue, ALPHA)
                << k.name << " dimension " << d;
            if (dims[i].twoD) {
                EXPECT_GT(chiSquareUniform(histogram1D(ys[i], 32, &outside)).pValue, ALPHA)
                    << k.name << " dimension " << d;
                // The optimal sampler's pixel offsets are one sequence over the whole image:
                // their pooled pattern inside a pixel is deliberately structured (tested as a
                // net below).
                if (!(k.value == 6 && d == 0)) {
                    EXPECT_GT(chiSquareUniform(cells[i]).pValue, ALPHA)
                        << k.name << " dimension " << d;
                }
            }
            EXPECT_EQ(outside, 0) << k.name << " dimension " << d;
        }
    }
}

TEST_F(RandomSamplerTest, EqualSeedsGiveEqualStreamsAndOtherSeedsOthers) {
    for (const Kind& k : KINDS) {
        auto first = make(k.value);
        auto second = make(k.value);
        settings.set(PropertyId::RANDOM_SEED, PropertyValue::ofInt(4321));
        auto other = make(k.value);
        settings.set(PropertyId::RANDOM_SEED, PropertyValue::ofInt(1234));
        for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{31, 23}}) {
            const std::vector<float> a = trace(*first->getPixelSampler(x, y), 8);
            const std::vector<float> b = trace(*second->getPixelSampler(x, y), 8);
            const std::vector<float> c = trace(*other->getPixelSampler(x, y), 8);
            EXPECT_EQ(a, b) << k.name << " pixel " << x << "," << y;
            EXPECT_NE(a, c) << k.name << " pixel " << x << "," << y;
        }
        if (k.perPixel) {
            // Neighbouring pixels do not repeat each other.
            EXPECT_NE(trace(*first->getPixelSampler(1, 0), 4),
                      trace(*first->getPixelSampler(2, 0), 4))
                << k.name;
        }
    }
}

// Created streams come from the global generator (or the sampler's own): reseeding it repeats
// them, and two created in a row differ.
TEST_F(RandomSamplerTest, CreatedStreamsAreIndependentAndRepeatable) {
    for (const Kind& k : KINDS) {
        std::vector<std::vector<float>> runs[2];
        for (auto& run : runs) {
            seedGlobalRandom(99);
            auto sampler = make(k.value);
            for (int i = 0; i < 2; ++i) {
                std::unique_ptr<Abstract::PixelSampler> s(sampler->createPixelSampler());
                run.push_back(trace(*s, 4));
            }
        }
        EXPECT_EQ(runs[0], runs[1]) << k.name;
        EXPECT_NE(runs[0][0], runs[0][1]) << k.name;
    }
}

TEST_F(RandomSamplerTest, PerPixelStreamsAreSeededInStorageOrderFromTheSeed) {
    auto sampler = make(7);
    MultiplyWithCarryRandom local(1234u);
    // x-major storage: (0, 0), (0, 1), ..., (0, 23), (1, 0), ...
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 24; ++y) {
            SimplePixelSampler<MultiplyWithCarryRandom> expected(local.next());
            float a[4], b[4];
            sampler->getPixelSampler(x, y)->getSamples1D(0, 4, a);
            expected.getSamples1D(0, 4, b);
            ASSERT_EQ(std::vector<float>(a, a + 4), std::vector<float>(b, b + 4)) << x << "," << y;
        }
    }
}

TEST_F(RandomSamplerTest, SharedStreamIsTheSeedsStreamForTheFirstThread) {
    auto sampler = make(0);
    SimplePixelSampler<MultiplyWithCarryRandom> expected(1234u);
    EXPECT_EQ(trace(*sampler->getPixelSampler(3, 4), 4), trace(expected, 4));
}

// Rendering threads all ask the shared sampler for "the" stream; each must get one of its own,
// or they would race on one generator's state (run this test under ThreadSanitizer).
TEST_F(RandomSamplerTest, SharedStreamIsNeverUsedByTwoThreadsAtOnce) {
    auto sampler = make(0);
    Abstract::PixelSampler* streams[2] = {};
    std::vector<float> values[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int pixel = 0; pixel < 2000; ++pixel) {
                Abstract::PixelSampler* s = sampler->getPixelSampler(pixel % 32, pixel % 24);
                streams[t] = s;
                float v[4];
                s->getSamples1D(0, 4, v);
                values[t].insert(values[t].end(), v, v + 4);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_NE(streams[0], streams[1]);
    EXPECT_NE(values[0], values[1]);
    EXPECT_GT(chiSquareUniform(histogram1D(values[0], 16)).pValue, ALPHA);
}

TEST_F(RandomSamplerTest, OptimalSamplerTileCoversTheImage) {
    EXPECT_EQ(ScalableDeterministicOptimalSampler::tileExponentFor(1, 1), 0);
    EXPECT_EQ(ScalableDeterministicOptimalSampler::tileExponentFor(32, 24), 5);
    EXPECT_EQ(ScalableDeterministicOptimalSampler::tileExponentFor(33, 2), 6);
    EXPECT_EQ(ScalableDeterministicOptimalSampler::tileExponentFor(1920, 1080), 11);
    EXPECT_EQ(ScalableDeterministicOptimalSampler::tileExponentFor(10000000, 5),
              SobolTileIndexer::MAX_EXPONENT);

    // All pixels of an 8 x 8 image share one sequence: their first 64 samples each are the first
    // 4096 points of a (0, 2)-sequence, so the image positions (pixel + offset) put one point
    // into every cell of a 64 x 64 grid over the image.
    setResolution(8, 8);
    auto sampler = make(6);
    std::vector<int> hits(64 * 64, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            Abstract::PixelSampler* s = sampler->getPixelSampler(x, y);
            for (int i = 0; i < 64; ++i, s->nextSample()) {
                Vector2 p;
                s->getSamples2D(0, 1, &p);
                const int cx = int((float(x) + p.x) * 8.f);
                const int cy = int((float(y) + p.y) * 8.f);
                ++hits[cy * 64 + cx];
            }
        }
    }
    for (int h : hits) ASSERT_EQ(h, 1);
}

}  // namespace

// What a sought sample draws depends on the pixel and the index alone, whatever the stream did
// before; only the shared stream cannot seek.
TEST_F(RandomSamplerTest, SoughtSamplesDependOnPixelAndIndexAlone) {
    for (const Kind& k : KINDS) {
        auto sampler = make(k.value);
        ASSERT_EQ(sampler->keepStarts(), k.perPixel) << k.name;
        if (!k.perPixel) continue;
        const auto sample = [&](int x, int y, std::uint64_t index) {
            sampler->seekSample(x, y, index);
            return trace(*sampler->getPixelSampler(x, y), 1);
        };
        const std::vector<float> first = sample(5, 3, 3);
        trace(*sampler->getPixelSampler(5, 3), 5);
        sample(5, 3, 7);
        EXPECT_EQ(sample(5, 3, 3), first) << k.name;
        EXPECT_NE(sample(5, 3, 4), first) << k.name;
        EXPECT_NE(sample(6, 3, 3), first) << k.name;

        // Uniform over pixels and indices (past the image position, which the optimal sampler
        // deliberately structures across pixels).
        std::vector<float> values;
        for (int x = 0; x < 32; ++x) {
            for (std::uint64_t i = 0; i < 64; i += 3) {
                const std::vector<float> v = sample(x, x % 24, i);
                values.insert(values.end(), v.begin() + 4, v.end());
            }
        }
        EXPECT_GT(chiSquareUniform(histogram1D(values, 32)).pValue, ALPHA) << k.name;
    }
}

// Seeking keeps the quasi-random sequences: samples 0..63 of a pixel, sought in reverse, still put
// one Sobol point (the path-tracing stream's lens dimension) or one image position (the optimal
// sampler's pixel tiles of an 8 x 8 image) into every cell of their grid.
TEST_F(RandomSamplerTest, SoughtSamplesKeepTheSequencesStratification) {
    setResolution(8, 8);
    auto sampler = make(4);
    ASSERT_TRUE(sampler->keepStarts());
    std::vector<int> cells(64, 0);
    for (int i = 63; i >= 0; --i) {
        sampler->seekSample(2, 5, std::uint64_t(i));
        Vector2 p;
        sampler->getPixelSampler(2, 5)->getSamples2D(2, 1, &p);
        ++cells[std::size_t(int(p.y * 8.f) * 8 + int(p.x * 8.f))];
    }
    for (int c : cells) ASSERT_EQ(c, 1);

    sampler = make(6);
    ASSERT_TRUE(sampler->keepStarts());
    std::vector<int> hits(64 * 64, 0);
    for (int i = 63; i >= 0; --i) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                sampler->seekSample(x, y, std::uint64_t(i));
                Vector2 p;
                sampler->getPixelSampler(x, y)->getSamples2D(0, 1, &p);
                ++hits[std::size_t(int((float(y) + p.y) * 8.f) * 64 + int((float(x) + p.x) * 8.f))];
            }
        }
    }
    for (int h : hits) ASSERT_EQ(h, 1);
}

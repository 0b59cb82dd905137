#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/samplers/AdaptiveSampler.h"
#include "host/SettingsStore.h"
#include "utils/GlobalRandom.h"

namespace {

// A frame buffer stand-in: black everywhere except the pixels given.
class FakeColors : public AdaptiveSampler::ColorSource {
public:
    Rgb pixelColor(int x, int y) const override {
        auto it = colors.find({x, y});
        return it == colors.end() ? Rgb::BLACK : it->second;
    }
    float whiteCompression() const override { return 1.f; }
    float displayExponent() const override { return 1.f / 2.2f; }

    std::map<std::pair<int, int>, Rgb> colors;
};

class AdaptiveSamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        seedGlobalRandom(1234);
    }

    void configure(int subdiv, int steps, float threshold) {
        settings.set(PropertyId::AA_ADAPTIVE_SUBDIV, PropertyValue::ofInt(subdiv));
        settings.set(PropertyId::AA_ADAPTIVE_STEPS, PropertyValue::ofInt(steps));
        settings.set(PropertyId::AA_ADAPTIVE_THRESHOLD, PropertyValue::ofFloat(threshold));
    }

    // Runs a bucket to the end: the pixel and the sample count of every getSamples call.
    struct Visit {
        int x, y, count;
        friend bool operator==(const Visit&, const Visit&) = default;
    };
    static std::vector<Visit> run(AdaptiveSampler& sampler, const Bucket& bucket) {
        std::vector<Visit> visits;
        Rarazo::Stack<Vector2> out;
        sampler.startBucket(bucket);
        for (int guard = 0; guard < 10000 && !sampler.isFinished(); ++guard) {
            const int n = sampler.getSamples(out);
            EXPECT_EQ(n, out.size());
            if (n == 0) break;
            const int x = int(std::floor(out[0].x)), y = int(std::floor(out[0].y));
            for (const Vector2& p : out) {
                EXPECT_GE(p.x, float(x));
                EXPECT_LE(p.x, float(x) + 0.999f);
                EXPECT_GE(p.y, float(y));
                EXPECT_LE(p.y, float(y) + 0.999f);
            }
            visits.push_back({x, y, n});
        }
        EXPECT_TRUE(sampler.isFinished());
        EXPECT_EQ(sampler.getSamples(out), 0);
        return visits;
    }

    SettingsStore settings;
};

TEST_F(AdaptiveSamplerTest, FirstLevelTakesEveryPixelRowByRow) {
    configure(2, 1, 0.03f);
    AdaptiveSampler sampler(settings, nullptr);
    const std::vector<Visit> visits = run(sampler, Bucket(10, 20, 13, 22));
    const std::vector<Visit> expected = {{10, 20, 4}, {11, 20, 4}, {12, 20, 4},
                                         {10, 21, 4}, {11, 21, 4}, {12, 21, 4}};
    EXPECT_EQ(visits, expected);
}

TEST_F(AdaptiveSamplerTest, HigherLevelsRefineOnlyPixelsWithContrast) {
    configure(1, 3, 0.03f);
    FakeColors colors;
    colors.colors[{1, 1}] = Rgb(1.f);  // one bright pixel in a black 4 x 3 bucket
    AdaptiveSampler sampler(settings, &colors);
    const std::vector<Visit> visits = run(sampler, Bucket(0, 0, 4, 3));
    std::vector<Visit> expected;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) expected.push_back({x, y, 1});
    }
    // Level 2 and 3: the bright pixel and its four neighbours, in row order.
    for (int level : {2, 3}) {
        for (Visit v :
             {Visit{1, 0, 0}, Visit{0, 1, 0}, Visit{1, 1, 0}, Visit{2, 1, 0}, Visit{1, 2, 0}}) {
            v.count = level * level;
            expected.push_back(v);
        }
    }
    EXPECT_EQ(visits, expected);
}

TEST_F(AdaptiveSamplerTest, ConvergedPixelsAreSkippedAtLaterLevels) {
    configure(1, 3, 0.03f);
    FakeColors colors;
    AdaptiveSampler sampler(settings, &colors);
    // Uniform bucket: nothing beyond the first level; the bright pixel appearing later (after
    // level 2 marked every pixel converged) does not bring any back.
    Rarazo::Stack<Vector2> out;
    sampler.startBucket(Bucket(0, 0, 2, 2));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sampler.getSamples(out), 1);
    colors.colors[{0, 0}] = Rgb(5.f);
    // Level 2 examines (0, 0) first and takes it; the others were not yet examined either.
    EXPECT_EQ(sampler.getSamples(out), 4);
    // Uniform again: level 2 marks the rest, level 3 finds (0, 0) without contrast.
    colors.colors.clear();
    EXPECT_EQ(sampler.getSamples(out), 0);
    EXPECT_TRUE(sampler.isFinished());

    // startBucket starts over with a clean mask.
    configure(1, 2, 0.03f);
    AdaptiveSampler again(settings, &colors);
    EXPECT_EQ(run(again, Bucket(0, 0, 2, 2)).size(), 4u);
    EXPECT_EQ(run(again, Bucket(0, 0, 2, 2)).size(), 4u);
}

TEST_F(AdaptiveSamplerTest, EmptyBucketIsFinishedAtOnce) {
    configure(1, 2, 0.03f);
    AdaptiveSampler sampler(settings, nullptr);
    EXPECT_TRUE(run(sampler, Bucket(5, 5, 5, 9)).empty());
}

TEST_F(AdaptiveSamplerTest, LevelsBelowOneStillGiveOneSample) {
    EXPECT_EQ(AdaptiveSampler::samplesAtLevel(-6), 1);
    EXPECT_EQ(AdaptiveSampler::samplesAtLevel(0), 1);
    EXPECT_EQ(AdaptiveSampler::samplesAtLevel(1), 1);
    EXPECT_EQ(AdaptiveSampler::samplesAtLevel(10), 100);
    configure(-1, 2, 0.03f);
    AdaptiveSampler sampler(settings, nullptr);
    EXPECT_EQ(sampler.firstLevel(), -1);
    EXPECT_EQ(sampler.lastLevel(), 0);
    for (const Visit& v : run(sampler, Bucket(0, 0, 2, 1))) EXPECT_EQ(v.count, 1);
}

TEST_F(AdaptiveSamplerTest, JitterIsUniformInsideThePixel) {
    configure(10, 1, 0.03f);
    AdaptiveSampler sampler(settings, nullptr);
    sampler.startBucket(Bucket(0, 0, 8, 8));
    Rarazo::Stack<Vector2> out;
    std::vector<int> cells(100, 0);
    int total = 0;
    while (sampler.getSamples(out) > 0) {
        for (const Vector2& p : out) {
            ++cells[int((p.y - std::floor(p.y)) * 10.f) * 10 + int((p.x - std::floor(p.x)) * 10.f)];
            ++total;
        }
    }
    EXPECT_EQ(total, 64 * 100);
    // 64 expected per cell; +-40 is over 5 standard deviations.
    for (int c : cells) {
        EXPECT_GT(c, 24);
        EXPECT_LT(c, 104);
    }
}

TEST_F(AdaptiveSamplerTest, DisplayPowerFollowsThePower) {
    for (float g : {1.f / 2.2f, 1.f, 0.5f, 2.f}) {
        for (float x : {0.001f, 0.1f, 0.5f, 1.f, 3.f, 100.f}) {
            EXPECT_NEAR(AdaptiveSampler::displayPower(x, g), std::pow(x, g), 2e-4f * std::pow(x, g))
                << x << "^" << g;
        }
    }
    // The polynomial's own value at 2^0.
    EXPECT_FLOAT_EQ(AdaptiveSampler::displayPower(1.f, 1.f / 2.2f), 0.9999252f);
}

TEST_F(AdaptiveSamplerTest, ContrastOfKnownPairs) {
    // Black against white (k = 1, g = 1): white compresses to 1 and displays as 0.9999252;
    // black stays ~0. Difference 0.99993 over 0.5 * max(0.3, 0.99993) = 2.
    EXPECT_NEAR(AdaptiveSampler::contrast(Rgb::BLACK, Rgb::WHITE, 1.f, 1.f), 2.f, 1e-3f);
    // Dark pixels: the 0.3 floor keeps noise in the shadows from being refined.
    // 0.01 compresses to 0.01 / 1.01 (k = 0); 0.0099 / (0.5 * 0.3) = 0.066.
    EXPECT_NEAR(AdaptiveSampler::contrast(Rgb(0.01f, 0.01f, 0.01f), Rgb::BLACK, 0.f, 1.f),
                0.0099f / 0.15f, 1e-3f);
    // Negative values count as black; equal colours have no contrast.
    EXPECT_NEAR(AdaptiveSampler::contrast(Rgb(-3.f, -1.f, -2.f), Rgb::BLACK, 1.f, 0.5f), 0.f,
                1e-6f);
    EXPECT_EQ(AdaptiveSampler::contrast(Rgb(0.3f, 0.2f, 0.1f), Rgb(0.3f, 0.2f, 0.1f), 1.f, 0.45f),
              0.f);
}

}  // namespace

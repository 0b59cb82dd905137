#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "core/ComponentsFactory.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/ExactSums.h"
#include "misc/frameBuffer/FrameBuffer.h"

namespace {

using Fixed = ExactSums::Fixed;

TEST(ExactSumsTest, FloatsBecomeFixedPointExactlyWithinTheRange) {
    const Fixed ONE = Fixed(1) << 64;
    struct Case {
        float x;
        Fixed expected;
    };
    const Case cases[] = {
        {0.f, 0},
        {-0.f, 0},
        {1.f, ONE},
        {-3.5f, -(ONE * 7 / 2)},
        {0x1p-64f, 1},
        {0x1.8p-63f, 3},
        {0x1p-65f, 0},               // below the resolution
        {1e-40f, 0},                 // subnormal
        {0x1p61f, Fixed(1) << 125},  // inside the range
        {1e30f, Fixed(1) << 126},    // capped
        {-std::numeric_limits<float>::infinity(), -(Fixed(1) << 126)},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_TRUE(ExactSums::toFixed(c.x) == c.expected) << c.x;
    EXPECT_EQ(ExactSums::toDouble(ExactSums::toFixed(0.1f)), double(0.1f));
}

// The frame buffer's exact sums are the same bits whatever the order of the samples and whichever
// way they arrive (one by one, in batches), through a filter with negative lobes at an internal
// resolution of 2; and the means they give are the running means.
TEST(ExactSumsTest, FrameBufferSumsDoNotDependOnTheOrderOfTheSamples) {
    PropertyDescriptor::init();
    SettingsStore settings;
    settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(12));
    settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(9));
    settings.set(PropertyId::IMAGE_REGION_END_X, PropertyValue::ofInt(12));
    settings.set(PropertyId::IMAGE_REGION_END_Y, PropertyValue::ofInt(9));
    settings.set(PropertyId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue::ofInt(2));
    settings.set(PropertyId::IMAGE_FILTER, PropertyValue::ofInt(5));  // Mitchell
    Rarazo::Stack<ChannelDescription> passes;
    passes.push(ChannelDescription{RenderChannel::MONO, "id", false, false, false});
    passes.push(ChannelDescription{RenderChannel::RGB, "diffuse", true, false, true});

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<Vector2> positions;
    std::vector<Rgb> colors;
    for (int i = 0; i < 600; ++i) {
        positions.emplace_back(u(rng) * 12.f, u(rng) * 9.f);
        colors.emplace_back(u(rng) * 3.f, u(rng), u(rng) * 1e-3f);
    }

    FrameBuffer inOrder, shuffled;
    for (FrameBuffer* fb : {&inOrder, &shuffled}) {
        fb->initFb(&settings, passes, ComponentsFactory::createImageFilter(settings));
        fb->keepExactSums();
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        inOrder.accumulate(FrameBuffer::BEAUTY, positions[i], colors[i]);
        inOrder.accumulate(FrameBuffer::ALPHA, positions[i], colors[i].r);
        inOrder.accumulate(3, positions[i], colors[i]);
    }
    std::vector<std::size_t> order(positions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<Vector2> p;
    std::vector<Rgb> c;
    std::vector<float> a;
    for (std::size_t i : order) {
        p.push_back(positions[i]);
        c.push_back(colors[i]);
        a.push_back(colors[i].r);
    }
    for (std::size_t first = 0; first < p.size(); first += 37) {
        const int n = int(std::min<std::size_t>(37, p.size() - first));
        shuffled.accumulate(FrameBuffer::BEAUTY, p.data() + first, c.data() + first, n);
        shuffled.accumulate(FrameBuffer::ALPHA, p.data() + first, a.data() + first, n);
        shuffled.accumulate(3, p.data() + first, c.data() + first, n);
    }

    EXPECT_TRUE(inOrder.exactSums(2).empty());  // the id pass keeps no weights
    for (int channel : {FrameBuffer::BEAUTY, FrameBuffer::ALPHA, 3}) {
        const ExactSums& x = inOrder.exactSums(channel);
        const ExactSums& y = shuffled.exactSums(channel);
        ASSERT_FALSE(x.empty());
        for (int py = 0; py < 9; ++py) {
            for (int px = 0; px < 12; ++px) {
                const ExactSums::Sums &s = x(px, py), &t = y(px, py);
                ASSERT_TRUE(s.weight == t.weight) << channel << " " << px << "," << py;
                for (int l = 0; l < ExactSums::LANES; ++l) {
                    ASSERT_TRUE(s.value[l] == t.value[l]) << channel << " " << px << "," << py;
                }
                // The means of the sums are the frame buffer's own.
                const double w = ExactSums::toDouble(s.weight);
                ASSERT_GT(w, 0.0);
                const Rgb running = inOrder.linearValue(channel, px, py);
                const int lanes = channel == FrameBuffer::ALPHA ? 1 : 3;
                for (int l = 0; l < lanes; ++l) {
                    EXPECT_NEAR(ExactSums::toDouble(s.value[l]) / w, running[l],
                                1e-4 * (1.0 + std::fabs(running[l])))
                        << channel << " " << px << "," << py;
                }
            }
        }
    }
}

}  // namespace

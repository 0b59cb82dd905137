#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/filters/BoxImageFilter.h"
#include "components/filters/ConeImageFilter.h"
#include "components/filters/GaussianImageFilter.h"
#include "components/filters/LanczosImageFilter.h"
#include "components/filters/MitchellImageFilter.h"
#include "components/filters/NoImageFilter.h"
#include "components/filters/TentImageFilter.h"
#include "core/ComponentsFactory.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/RenderChannel.h"

namespace {

constexpr int SIZE = 24;

FilterExtent extent(float radius) { return FilterExtent{radius, Bucket(0, 0, SIZE, SIZE)}; }

/// A standalone RGB channel of SIZE x SIZE pixels at multiplier 1.
RenderChannel rgbChannel(int size = SIZE) {
    RenderChannel channel;
    channel.setup(ChannelDescription{RenderChannel::RGB, "", true, true, true}, Pixel(size, size),
                  1);
    return channel;
}

std::size_t slot(const RenderChannel& c, int x, int y) { return c.columnBase(x) + c.rowOffset(y); }
float weightAt(const RenderChannel& c, int x, int y) { return c.weights.data()[slot(c, x, y)]; }
const Rgb& valueAt(const RenderChannel& c, int x, int y) {
    return c.colorValues.data()[slot(c, x, y)];
}

// Reference weights written straight from the filter definitions, in double precision.
double sinc(double x) {
    return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}
double gauss(double d, double r, double alpha) {
    return std::exp(-alpha * (d / r) * (d / r)) - (std::exp(-alpha) - 0.001);
}
double mitchell(double d, double r, double B) {
    const double C = (1 - B) / 2, t = std::abs(d) * 2 / r;
    if (t < 1)
        return ((12 - 9 * B - 6 * C) * t * t * t + (-18 + 12 * B + 6 * C) * t * t + 6 - 2 * B) / 6;
    if (t < 2) {
        return ((-B - 6 * C) * t * t * t + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t +
                8 * B + 24 * C) /
               6;
    }
    return 0;
}
double lanczos(double d, double r) {
    const double t = std::abs(d) / r;
    return t < 1e-6 ? 1 : t <= 0.999999 ? sinc(2 * t) * sinc(t) : 0;
}

struct FilterKind {
    const char* name;
    std::function<Abstract::ImageFilter*(float radius)> make;
    std::function<double(double dx, double dy, double r)> reference;  // before skipping
    bool positive;                                                    ///< no negative lobe
};

const std::vector<FilterKind>& footprintFilters() {
    static const std::vector<FilterKind> kinds = {
        {"box", [](float r) { return new BoxImageFilter(extent(r)); },
         [](double, double, double) { return 1.0; }, true},
        {"tent", [](float r) { return new TentImageFilter(extent(r)); },
         [](double dx, double dy, double r) { return r - std::max(std::abs(dx), std::abs(dy)); },
         true},
        {"cone", [](float r) { return new ConeImageFilter(extent(r)); },
         [](double dx, double dy, double r) { return r + 1e-6 - std::hypot(dx, dy); }, true},
        {"gaussian", [](float r) { return new GaussianImageFilter(extent(r), 0.5f); },
         [](double dx, double dy, double r) { return gauss(dx, r, 0.5) * gauss(dy, r, 0.5); },
         true},
        {"mitchell", [](float r) { return new MitchellImageFilter(extent(r), 0.5f); },
         [](double dx, double dy, double r) { return mitchell(dx, r, 0.5) * mitchell(dy, r, 0.5); },
         false},
        {"lanczos", [](float r) { return new LanczosImageFilter(extent(r)); },
         [](double dx, double dy, double r) { return lanczos(dx, r) * lanczos(dy, r); }, false},
    };
    return kinds;
}

/// Splats one white sample and returns the weight every pixel received.
std::vector<float> footprintWeights(const Abstract::ImageFilter& filter, Vector2 p) {
    RenderChannel channel = rgbChannel();
    filter.splatColor(p, Rgb(1.f), channel);
    return std::vector<float>(channel.weights.data(),
                              channel.weights.data() + channel.weights.count());
}

// Every filter deposits, in every pixel of its footprint, the weight its definition gives for
// the offset of the pixel centre from the sample, and nothing outside the footprint.
TEST(ImageFilterTest, SplatWeightsFollowTheFilterDefinitions) {
    const Vector2 samples[] = {{10.5f, 10.5f}, {10.f, 11.f}, {10.3f, 9.85f}, {11.71f, 12.02f}};
    for (const FilterKind& kind : footprintFilters()) {
        for (float r : {0.75f, 1.5f, 2.f}) {
            std::unique_ptr<Abstract::ImageFilter> filter(kind.make(r));
            for (const Vector2& p : samples) {
                RenderChannel channel = rgbChannel();
                filter->splatColor(p, Rgb(1.f), channel);
                for (int x = 0; x < SIZE; ++x) {
                    for (int y = 0; y < SIZE; ++y) {
                        const double dx = x + 0.5 - p.x, dy = y + 0.5 - p.y;
                        const bool covered = x >= int(p.x + 0.5f - r) && x < int(p.x + 0.5f + r) &&
                                             y >= int(p.y + 0.5f - r) && y < int(p.y + 0.5f + r);
                        double expected = covered ? kind.reference(dx, dy, r) : 0.0;
                        // The documented skips: cone at or below 1e-6, Lanczos below 1e-5.
                        if (kind.name == std::string("cone") && expected <= 1e-6) expected = 0;
                        if (kind.name == std::string("lanczos") && std::abs(expected) < 1e-5) {
                            expected = 0;
                        }
                        EXPECT_NEAR(weightAt(channel, x, y), expected, 2e-5)
                            << kind.name << " r " << r << " sample (" << p.x << ", " << p.y
                            << ") pixel (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

// Hand-checked values of the table: Mitchell with B = 0.5, C = 0.25 is 5/6 at 0 and 1/12 at
// t = 1; the Gaussian drops to 0.001 at the radius; Lanczos is negative at 0.6 r.
TEST(ImageFilterTest, WeightTableValues) {
    const float r = 1.5f;
    const MitchellImageFilter mitchellFilter(extent(r), 0.5f);
    const GaussianImageFilter gaussianFilter(extent(r), 0.5f);
    const LanczosImageFilter lanczosFilter(extent(r));
    const TentImageFilter tentFilter(extent(r));
    const ConeImageFilter coneFilter(extent(r));
    struct Case {
        const char* what;
        float actual;
        double expected;
    } cases[] = {
        {"mitchell centre", mitchellFilter.weight(0.f, 0.f), 25.0 / 36.0},
        {"mitchell t = 1", mitchellFilter.weight(0.75f, 0.f), 5.0 / 6.0 / 12.0},
        {"mitchell t = 2", mitchellFilter.weight(1.5f, 0.f), 0.0},
        {"gaussian edge", gaussianFilter.weight(1.5f, 0.f), 0.001 * (1.001 - std::exp(-0.5))},
        {"lanczos 0.6 r", lanczosFilter.weight(0.9f, 0.f), sinc(1.2) * sinc(0.6)},
        {"lanczos at r", lanczosFilter.weight(1.5f, 0.f), 0.0},
        {"tent", tentFilter.weight(0.5f, -1.f), 0.5},
        {"cone", coneFilter.weight(0.3f, 0.4f), 1.000001},
        {"cone outside", coneFilter.weight(1.5f, 1.5f), 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, 1e-6) << c.what;
    EXPECT_LT(lanczosFilter.weight(0.9f, 0.f), -0.07f);
}

// Radius 0.75 (width 1.5, multiplier 1): a sample at a pixel centre covers only that pixel for
// the box and the tent.
TEST(ImageFilterTest, NarrowFootprintAtPixelCentreCoversOnePixel) {
    for (const char* name : {"box", "tent"}) {
        const auto& kinds = footprintFilters();
        const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const FilterKind& k) {
            return k.name == std::string(name);
        });
        std::unique_ptr<Abstract::ImageFilter> filter(kind->make(0.75f));
        const std::vector<float> w = footprintWeights(*filter, Vector2(10.5f, 7.5f));
        EXPECT_EQ(std::count_if(w.begin(), w.end(), [](float v) { return v != 0.f; }), 1) << name;
        EXPECT_GT(w[10 * SIZE + 7], 0.f) << name;
    }
}

// A sample exactly between two pixel centres weighs both alike for every symmetric filter.
TEST(ImageFilterTest, SampleBetweenTwoCentresWeighsBothAlike) {
    for (const FilterKind& kind : footprintFilters()) {
        std::unique_ptr<Abstract::ImageFilter> filter(kind.make(1.5f));
        const std::vector<float> w = footprintWeights(*filter, Vector2(11.f, 8.5f));
        for (int y = 0; y < SIZE; ++y) EXPECT_EQ(w[10 * SIZE + y], w[11 * SIZE + y]) << kind.name;
        EXPECT_NE(w[10 * SIZE + 8], 0.f) << kind.name;
    }
}

// The negative Lanczos lobe moves a pixel's mean away from the sample value.
TEST(ImageFilterTest, LanczosNegativeLobeMovesTheMeanAway) {
    const LanczosImageFilter filter(extent(1.5f));
    RenderChannel channel = rgbChannel();
    const std::size_t s = slot(channel, 10, 10);
    channel.colorValues.data()[s] = Rgb(1.f);
    channel.weights.data()[s] = 1.f;
    // Pixel (10, 10) lies 0.9 = 0.6 r to the right of the sample, on its row.
    filter.splatColor(Vector2(9.6f, 10.5f), Rgb(2.f), channel);
    const float w = float(sinc(1.2) * sinc(0.6));
    EXPECT_LT(w, 0.f);
    EXPECT_NEAR(valueAt(channel, 10, 10).r, (1.f + w * 2.f) / (1.f + w), 1e-5f);
    EXPECT_LT(valueAt(channel, 10, 10).r, 1.f);
    EXPECT_NEAR(weightAt(channel, 10, 10), 1.f + w, 1e-6f);
}

// The tent gives the pixels on the edge of its footprint weight 0; a pixel without weight must
// then keep its value instead of becoming 0 / 0.
TEST(ImageFilterTest, ZeroWeightLeavesAnEmptyPixelAlone) {
    const TentImageFilter filter(extent(1.f));
    RenderChannel channel = rgbChannel();
    // Columns 10 and 11 are covered; the centre of 11 is exactly r away.
    filter.splatColor(Vector2(10.5f, 5.5f), Rgb(3.f), channel);
    EXPECT_EQ(filter.weight(1.f, 0.f), 0.f);
    EXPECT_EQ(weightAt(channel, 11, 5), 0.f);
    EXPECT_TRUE(valueAt(channel, 11, 5).isFinite());
    EXPECT_EQ(valueAt(channel, 11, 5), Rgb::BLACK);
    EXPECT_EQ(valueAt(channel, 10, 5), Rgb(3.f));
}

// The running mean does not depend on the order of the samples (beyond float rounding) and
// equals the normalised weighted sum; repeating one value leaves exactly that value.
TEST(ImageFilterTest, RunningMeanIsOrderIndependent) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> position(6.f, 12.f), value(0.f, 4.f);
    struct Sample {
        Vector2 p;
        float v;
    };
    std::vector<Sample> samples(400);
    for (Sample& s : samples) s = {Vector2(position(rng), position(rng)), value(rng)};

    for (const FilterKind& kind : footprintFilters()) {
        std::unique_ptr<Abstract::ImageFilter> filter(kind.make(1.5f));
        auto run = [&](const std::vector<Sample>& order) {
            RenderChannel channel = rgbChannel();
            for (const Sample& s : order) filter->splatColor(s.p, Rgb(s.v), channel);
            return channel;
        };
        std::vector<Sample> reversed(samples.rbegin(), samples.rend());
        std::vector<Sample> shuffled = samples;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        const RenderChannel a = run(samples), b = run(reversed), c = run(shuffled);

        // The direct normalised sum, in double, from the filter's own weights.
        std::vector<double> sumW(SIZE * SIZE), sumWv(SIZE * SIZE);
        for (const Sample& s : samples) {
            RenderChannel one = rgbChannel();
            filter->splatColor(s.p, Rgb(1.f), one);
            for (int i = 0; i < SIZE * SIZE; ++i) {
                sumW[i] += one.weights.data()[i];
                sumWv[i] += double(one.weights.data()[i]) * s.v;
            }
        }
        for (int i = 0; i < SIZE * SIZE; ++i) {
            // Lanczos sums can nearly cancel; compare where the mean is well conditioned.
            if (std::abs(sumW[i]) < 0.5) continue;
            const double expected = sumWv[i] / sumW[i];
            // Negative lobes let the running weight pass near zero, which amplifies rounding.
            const double tolerance = kind.positive ? 1e-4 : 1e-3;
            EXPECT_NEAR(a.colorValues.data()[i].r, expected, tolerance) << kind.name << " " << i;
            EXPECT_NEAR(b.colorValues.data()[i].r, a.colorValues.data()[i].r, tolerance)
                << kind.name;
            EXPECT_NEAR(c.colorValues.data()[i].r, a.colorValues.data()[i].r, tolerance)
                << kind.name;
            EXPECT_NEAR(a.weights.data()[i], sumW[i], 1e-3) << kind.name;
        }

        if (!kind.positive) continue;
        RenderChannel same = rgbChannel();
        for (const Sample& s : samples) filter->splatColor(s.p, Rgb(0.75f), same);
        for (int i = 0; i < SIZE * SIZE; ++i) {
            if (same.weights.data()[i] > 0.f) {
                EXPECT_NEAR(same.colorValues.data()[i].r, 0.75f, 1e-6f) << kind.name;
            }
        }
    }
}

// All four lanes are accumulated alike, and MONO channels get the same weights.
TEST(ImageFilterTest, ColorLanesAndMonoChannelsShareTheWeights) {
    for (const FilterKind& kind : footprintFilters()) {
        std::unique_ptr<Abstract::ImageFilter> filter(kind.make(2.f));
        RenderChannel rgb = rgbChannel(), mono;
        mono.setup(ChannelDescription{RenderChannel::MONO, "A", true, false, true},
                   Pixel(SIZE, SIZE), 1);
        const Rgb first(_mm_setr_ps(1.f, 2.f, 3.f, 4.f)), second(_mm_setr_ps(3.f, 2.f, 1.f, 0.f));
        filter->splatColor(Vector2(9.3f, 9.7f), first, rgb);
        filter->splatColor(Vector2(10.1f, 9.2f), second, rgb);
        filter->splatFloat(Vector2(9.3f, 9.7f), 4.f, mono);
        filter->splatFloat(Vector2(10.1f, 9.2f), 0.f, mono);
        for (std::size_t i = 0; i < rgb.weights.count(); ++i) {
            EXPECT_EQ(rgb.weights.data()[i], mono.weights.data()[i]) << kind.name;
            if (rgb.weights.data()[i] == 0.f) continue;
            EXPECT_FLOAT_EQ(rgb.colorValues.data()[i].f[3], mono.monoValues.data()[i]) << kind.name;
            EXPECT_NEAR(rgb.colorValues.data()[i].r + rgb.colorValues.data()[i].b, 4.f, 1e-5f);
        }
    }
}

// Samples whose footprint lies outside the bounds change nothing; footprints are clipped to
// the bounds and to the channel.
TEST(ImageFilterTest, FootprintsAreClippedToBoundsAndChannel) {
    const BoxImageFilter bounded(FilterExtent{1.5f, Bucket(4, 4, 8, 8)});
    const BoxImageFilter unbounded(FilterExtent{1.5f, Bucket(0, 0, 1000, 1000)});
    RenderChannel channel = rgbChannel(12);
    for (Vector2 p : {Vector2(1.f, 1.f), Vector2(10.f, 5.f), Vector2(-30.f, 5.f), Vector2(NAN, 5.f),
                      Vector2(INFINITY, 5.f)}) {
        bounded.splatColor(p, Rgb(1.f), channel);
    }
    bounded.splatColor(Vector2(7.9f, 7.9f), Rgb(1.f), channel);
    unbounded.splatColor(Vector2(11.9f, 11.9f), Rgb(1.f), channel);  // the channel's corner
    for (int x = 0; x < 12; ++x) {
        for (int y = 0; y < 12; ++y) {
            const bool touched = (x >= 6 && x < 8 && y >= 6 && y < 8) || (x >= 10 && y >= 10);
            EXPECT_EQ(weightAt(channel, x, y), touched ? 1.f : 0.f) << x << ", " << y;
        }
    }
}

TEST(ImageFilterTest, NoFilterAddsToTheContainingPixelOnly) {
    const NoImageFilter filter;
    RenderChannel channel = rgbChannel(8);
    filter.splatColor(Vector2(3.9f, 2.1f), Rgb(1.f), channel);
    filter.splatColor(Vector2(3.2f, 2.8f), Rgb(4.f), channel);
    filter.splatColor(Vector2(8.f, 2.f), Rgb(9.f), channel);  // outside: ignored
    EXPECT_EQ(weightAt(channel, 3, 2), 2.f);
    EXPECT_EQ(valueAt(channel, 3, 2), Rgb(2.5f));
    float total = 0.f;
    for (std::size_t i = 0; i < channel.weights.count(); ++i) total += channel.weights.data()[i];
    EXPECT_EQ(total, 2.f);
}

class ImageFilterFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }
    SettingsStore settings;
};

// The factory maps imageFilter 0..6 to the seven filters, with radius m width / 2 and the
// render region scaled by m.
TEST_F(ImageFilterFactoryTest, CreatesEveryFilterFromTheSettings) {
    settings.set(PropertyId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue::ofInt(2));
    settings.set(PropertyId::IMAGEFILTER_WIDTH, PropertyValue::ofFloat(3.f));
    settings.set(PropertyId::IMAGEFILTER_BLURRING, PropertyValue::ofFloat(0.25f));
    settings.set(PropertyId::IMAGE_REGION_START_X, PropertyValue::ofInt(1));
    settings.set(PropertyId::IMAGE_REGION_START_Y, PropertyValue::ofInt(2));
    settings.set(PropertyId::IMAGE_REGION_END_X, PropertyValue::ofInt(30));
    settings.set(PropertyId::IMAGE_REGION_END_Y, PropertyValue::ofInt(20));
    auto create = [&](int value) {
        settings.set(PropertyId::IMAGE_FILTER, PropertyValue::ofInt(value));
        return std::unique_ptr<Abstract::ImageFilter>(
            ComponentsFactory::createImageFilter(settings));
    };
    EXPECT_NE(dynamic_cast<NoImageFilter*>(create(0).get()), nullptr);
    auto check = [&](auto* filter, const char* name) {
        ASSERT_NE(filter, nullptr) << name;
        EXPECT_EQ(filter->radius, 3.f) << name;
        EXPECT_EQ(filter->bounds, Bucket(2, 4, 60, 40)) << name;
        EXPECT_EQ(filter->footprintMin, Vector2(-2.5f, -2.5f)) << name;
        EXPECT_EQ(filter->footprintMax, Vector2(3.5f, 3.5f)) << name;
    };
    auto box = create(1), tent = create(2), cone = create(3), gauss = create(4), mitch = create(5),
         lanc = create(6);
    check(dynamic_cast<BoxImageFilter*>(box.get()), "box");
    check(dynamic_cast<TentImageFilter*>(tent.get()), "tent");
    check(dynamic_cast<ConeImageFilter*>(cone.get()), "cone");
    auto* g = dynamic_cast<GaussianImageFilter*>(gauss.get());
    check(g, "gaussian");
    EXPECT_EQ(g->weights.alpha, 0.25f);
    EXPECT_FLOAT_EQ(g->weights.invRadius, 1.f / 3.f);
    EXPECT_FLOAT_EQ(g->weights.offset, std::exp(-0.25f) - 0.001f);
    auto* m = dynamic_cast<MitchellImageFilter*>(mitch.get());
    check(m, "mitchell");
    EXPECT_EQ(m->weights.B, 0.25f);
    EXPECT_EQ(m->weights.C, 0.375f);
    EXPECT_FLOAT_EQ(m->weights.scale, 2.f / 3.f);
    auto* l = dynamic_cast<LanczosImageFilter*>(lanc.get());
    check(l, "lanczos");
    EXPECT_FLOAT_EQ(l->weights.invRadius, 1.f / 3.f);
}

}  // namespace

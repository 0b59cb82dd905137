#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/filters/BoxImageFilter.h"
#include "components/filters/NoImageFilter.h"
#include "core/ComponentsFactory.h"
#include "core/Stats.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/ExrFile.h"
#include "tests/support/TodoMessage.h"

namespace {

constexpr float POW_AT_ZERO = 0.9999252f;

class FrameBufferTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }

    void init(int width, int height, int mult = 1, int filter = 0,
              const Rarazo::Stack<ChannelDescription>& passes = {}) {
        settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(width));
        settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(height));
        settings.set(PropertyId::IMAGE_REGION_END_X, PropertyValue::ofInt(width));
        settings.set(PropertyId::IMAGE_REGION_END_Y, PropertyValue::ofInt(height));
        settings.set(PropertyId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue::ofInt(mult));
        settings.set(PropertyId::IMAGE_FILTER, PropertyValue::ofInt(filter));
        fb.initFb(&settings, passes, ComponentsFactory::createImageFilter(settings));
    }

    /// The slot of output pixel (x, y), sub-slot s, of channel c.
    std::size_t slot(int c, int x, int y, int s = 0) const {
        return fb.channels[c].pixelBase(x, y) + std::size_t(s);
    }
    float weight(int c, int x, int y, int s = 0) const {
        return fb.channels[c].weights.data()[slot(c, x, y, s)];
    }
    Rgb& rgb(int c, int x, int y, int s = 0) {
        return fb.channels[c].colorValues.data()[slot(c, x, y, s)];
    }
    float& mono(int c, int x, int y, int s = 0) {
        return fb.channels[c].monoValues.data()[slot(c, x, y, s)];
    }

    static ChannelDescription pass(std::uint8_t type, const char* name, bool filtered = false,
                                   bool mapped = false, bool weights = true) {
        return ChannelDescription{type, name, filtered, mapped, weights};
    }

    SettingsStore settings;
    FrameBuffer fb;
};

TEST_F(FrameBufferTest, ConstructedEmpty) {
    EXPECT_EQ(fb.channels.size(), 0);
    EXPECT_GE(fb.channels.capacity(), 20);
    EXPECT_EQ(fb.imageFilter, nullptr);
    EXPECT_EQ(fb.cachedChannel.load(), -1);
    EXPECT_FALSE(fb.stampEnabled);
    ASSERT_EQ(fb.stampImage.width(), 600);
    ASSERT_EQ(fb.stampImage.height(), 35);
    EXPECT_EQ(fb.stampImage(599, 34), 1.f);
}

// Beauty, alpha and one channel per pass; filtered channels at internal resolution.
TEST_F(FrameBufferTest, InitFbLaysOutTheChannels) {
    init(5, 3, 2, 1,
         {pass(RenderChannel::RGB, "Normals"), pass(RenderChannel::RGB, "Direct", true, true),
          pass(RenderChannel::MONO, "Z", false, false, false)});
    ASSERT_EQ(fb.channels.size(), 5);
    EXPECT_NE(dynamic_cast<BoxImageFilter*>(fb.imageFilter.get()), nullptr);
    struct Expected {
        std::uint8_t type;
        const char* name;
        int m;
        bool filtered, mapped, weights;
    } expected[] = {{RenderChannel::RGB, "", 2, true, true, true},
                    {RenderChannel::MONO, "A", 2, true, false, true},
                    {RenderChannel::RGB, "Normals", 1, false, false, true},
                    {RenderChannel::RGB, "Direct", 2, true, true, true},
                    {RenderChannel::MONO, "Z", 1, false, false, false}};
    for (int c = 0; c < 5; ++c) {
        const RenderChannel& ch = fb.channels[c];
        const Expected& e = expected[c];
        EXPECT_EQ(ch.channelType, e.type) << c;
        EXPECT_EQ(ch.name, e.name) << c;
        EXPECT_EQ(ch.multiplier, e.m) << c;
        EXPECT_EQ(ch.subSlots, e.m * e.m) << c;
        EXPECT_EQ(ch.filtered, e.filtered) << c;
        EXPECT_EQ(ch.colorMapped, e.mapped) << c;
        EXPECT_EQ(ch.resolution, Pixel(5, 3)) << c;
        const auto& values =
            e.type == RenderChannel::RGB ? ch.colorValues.count() : ch.monoValues.count();
        EXPECT_EQ(values, std::size_t(5 * 3 * e.m * e.m)) << c;
        EXPECT_EQ(ch.weights.count(), e.weights ? values : 0u) << c;
    }
    EXPECT_EQ(fb.displayCache.width(), 5);
    EXPECT_EQ(fb.displayCache.height(), 3);

    // Same dimensions keep the values; new dimensions clear them.
    rgb(0, 4, 2, 3) = Rgb(7.f);
    init(5, 3, 2, 0);
    EXPECT_EQ(fb.channels.size(), 2);
    EXPECT_EQ(rgb(0, 4, 2, 3), Rgb(7.f));
    EXPECT_NE(dynamic_cast<NoImageFilter*>(fb.imageFilter.get()), nullptr);
    init(3, 5, 2, 0);
    EXPECT_EQ(rgb(0, 2, 4, 3), Rgb::BLACK);
}

struct FakePass {
    std::uint8_t channelType;
    std::string name;
    bool filtered, colorMapped, hasWeights;
    int channelIndex = -1;
};

TEST_F(FrameBufferTest, InitFbNumbersThePasses) {
    FakePass a{RenderChannel::MONO, "Z", false, false, true};
    FakePass b{RenderChannel::RGB, "GI", true, true, true};
    Rarazo::Stack<FakePass*> passes{&a, &b};
    settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(4));
    settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(4));
    fb.initFb(&settings, passes, ComponentsFactory::createImageFilter(settings));
    EXPECT_EQ(a.channelIndex, 2);
    EXPECT_EQ(b.channelIndex, 3);
    EXPECT_EQ(fb.channels[3].name, "GI");
    EXPECT_TRUE(fb.channels[3].colorMapped);
}

TEST_F(FrameBufferTest, BadChannelTypeCodesThrowAtTheirLocations) {
    RenderChannel channel;
    EXPECT_EQ(todoMessage([&] { channel.setup(pass(99, "x"), Pixel(2, 2), 1); }),
              "STOP@misc/frameBuffer/RenderChannel(156)");
    channel.setup(pass(RenderChannel::MONO, "x"), Pixel(2, 2), 1);
    channel.channelType = 12;
    EXPECT_EQ(todoMessage([&] { channel.clear(Bucket(0, 0, 2, 2)); }),
              "STOP@misc/frameBuffer/RenderChannel(273)");
}

// The slot layout: with multiplier 2 a sample at (3.7, 1.2) is internal pixel (7, 2), which is
// output pixel (3, 1), sub-slot 2 * 1 + 0 = 2, at x (H m^2) + y m^2 + 2.
TEST_F(FrameBufferTest, SlotLayoutOfInternalPixels) {
    init(6, 4, 2, 0);
    fb.accumulate(FrameBuffer::BEAUTY, Vector2(3.7f, 1.2f), Rgb(5.f));
    const RenderChannel& beauty = fb.channels[0];
    EXPECT_EQ(slot(0, 3, 1, 2), std::size_t(3 * (4 * 4) + 1 * 4 + 2));
    EXPECT_EQ(beauty.columnBase(7) + beauty.rowOffset(2), slot(0, 3, 1, 2));
    EXPECT_EQ(rgb(0, 3, 1, 2), Rgb(5.f));
    EXPECT_EQ(weight(0, 3, 1, 2), 1.f);
    float total = 0.f;
    for (std::size_t i = 0; i < beauty.weights.count(); ++i) total += beauty.weights.data()[i];
    EXPECT_EQ(total, 1.f);

    // The same rule for a channel that is not filtered and held at multiplier 2.
    RenderChannel unfiltered;
    unfiltered.setup(pass(RenderChannel::MONO, "P"), Pixel(6, 4), 2);
    unfiltered.addToSlot(int(3.7f * 2), int(1.2f * 2), 4.f);
    EXPECT_EQ(unfiltered.monoValues.data()[3 * 16 + 4 + 2], 4.f);
}

// Unfiltered channels take each sample with weight 1 into the slot containing it.
TEST_F(FrameBufferTest, UnfilteredAccumulationKeepsRunningMeans) {
    init(4, 4, 2, 1, {pass(RenderChannel::RGB, "N"), pass(RenderChannel::MONO, "Z")});
    fb.accumulate(2, Vector2(3.7f, 1.2f), Rgb(1.f, 2.f, 3.f));
    fb.accumulate(2, Vector2(3.1f, 1.9f), Rgb(3.f, 2.f, 1.f));
    fb.accumulate(3, Vector2(0.5f, 0.5f), 1.f);
    fb.accumulate(3, Vector2(0.2f, 0.9f), 2.f);
    fb.accumulate(3, Vector2(4.f, 0.5f), 100.f);  // outside
    fb.accumulate(3, Vector2(NAN, 0.5f), 100.f);  // not a position
    EXPECT_EQ(rgb(2, 3, 1), Rgb(2.f));
    EXPECT_EQ(weight(2, 3, 1), 2.f);
    EXPECT_EQ(mono(3, 0, 0), 1.5f);
    EXPECT_EQ(weight(3, 0, 0), 2.f);
    EXPECT_EQ(weight(3, 3, 0), 0.f);
}

// channelValue: weighted mean of the sub-slots, each mapped first when the channel is mapped;
// sub-slot 0 when there is no weight; raw sub-slot 0 without a weight plane.
TEST_F(FrameBufferTest, ChannelValueAveragesSubSlots) {
    init(2, 2, 2, 0,
         {pass(RenderChannel::MONO, "Z", true),
          pass(RenderChannel::RGB, "Raw", false, true, false)});
    // No samples: the beauty shows mapped black, the alpha 0.
    EXPECT_LT(fb.channelValue(0, 1, 1).r, 1e-15f);
    EXPECT_EQ(fb.channelValue(1, 1, 1).r, 0.f);

    rgb(0, 1, 0, 0) = Rgb(1.f);
    rgb(0, 1, 0, 3) = Rgb(0.25f);
    fb.channels[0].weights.data()[slot(0, 1, 0, 0)] = 3.f;
    fb.channels[0].weights.data()[slot(0, 1, 0, 3)] = 1.f;
    const float mapped = (3.f * POW_AT_ZERO + mapToDisplay(fb.colorMapping, Rgb(0.25f)).r) / 4.f;
    EXPECT_FLOAT_EQ(fb.channelValue(0, 1, 0).g, mapped);

    mono(2, 0, 1, 1) = 2.f;
    mono(2, 0, 1, 2) = 4.f;
    fb.channels[2].weights.data()[slot(2, 0, 1, 1)] = 1.f;
    fb.channels[2].weights.data()[slot(2, 0, 1, 2)] = 3.f;
    const Rgb z = fb.channelValue(2, 0, 1);
    EXPECT_FLOAT_EQ(z.r, 3.5f);
    EXPECT_FLOAT_EQ(z.f[3], 3.5f);  // MONO as (v, v, v, v)

    // Weights that sum to at most 1e-6 show sub-slot 0 (here unmapped: Z is not mapped).
    mono(2, 1, 1, 0) = 9.f;
    fb.channels[2].weights.data()[slot(2, 1, 1, 2)] = 1e-7f;
    EXPECT_EQ(fb.channelValue(2, 1, 1).r, 9.f);

    rgb(3, 1, 1) = Rgb(-2.f, 5.f, 0.5f);  // no weight plane: raw, even though mapped
    EXPECT_EQ(fb.channelValue(3, 1, 1), Rgb(-2.f, 5.f, 0.5f));
}

// The cached channel's display pixel follows accumulation; setting the cached index again does
// not recompute; -1 stops the updates; clear blackens the region.
TEST_F(FrameBufferTest, DisplayCacheFollowsTheCachedChannel) {
    init(4, 4, 1, 0, {pass(RenderChannel::MONO, "Z")});
    fb.setCachedChannel(2);
    fb.accumulate(2, Vector2(1.5f, 2.5f), 0.5f);
    EXPECT_EQ(fb.displayCache(1, 2), Rgb(_mm_set1_ps(0.5f)));

    mono(2, 3, 3) = 8.f;
    fb.channels[2].weights.data()[slot(2, 3, 3)] = 1.f;
    fb.setCachedChannel(2);
    EXPECT_EQ(fb.displayCache(3, 3).r, 0.f);  // not recomputed
    fb.cacheAll();
    EXPECT_EQ(fb.displayCache(3, 3).r, 8.f);
    fb.setCachedChannel(0);  // another channel: recomputed
    EXPECT_LT(fb.displayCache(3, 3).r, 1e-15f);

    fb.setCachedChannel(-1);
    fb.accumulate(2, Vector2(0.5f, 0.5f), 6.f);
    EXPECT_LT(fb.displayCache(0, 0).r, 1e-15f);
    EXPECT_TRUE(fb.tryCacheAll());

    fb.setCachedChannel(2);
    EXPECT_EQ(fb.displayCache(0, 0).r, 6.f);
    fb.clear(Bucket(0, 0, 1, 4));
    EXPECT_EQ(fb.displayCache(0, 0), Rgb::BLACK);
    EXPECT_EQ(fb.displayCache(1, 2).r, 0.5f);
    // Values outside the region stay; every weight is gone.
    EXPECT_EQ(mono(2, 1, 2), 0.5f);
    EXPECT_EQ(mono(2, 0, 0), 0.f);
    EXPECT_EQ(weight(2, 1, 2), 0.f);
    EXPECT_EQ(weight(2, 3, 3), 0.f);
}

// The display cache of a mapped colour channel is built sixteen (AVX-512) or eight pixels of a
// column at a time, the rest one by one; it must equal channelValue exactly, for any values and
// weights (zero, tiny, negative, NaN included). Columns of 23 and 61 pixels take every path.
TEST_F(FrameBufferTest, DisplayCacheEqualsChannelValueBitForBit) {
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{3, 61}}) {
        SCOPED_TRACE(height);
        init(width, height);
        fb.colorMapping = ColorMapping(
            AffineTm(1.1f, 0.2f, -0.1f, -0.05f, 0.f, 0.9f, 0.3f, 0.1f, 0.2f, 0.f, 1.4f, 0.f), 1.8f,
            3.f);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> value(-0.5f, 6.f), w(0.f, 3.f);
        RenderChannel& beauty = fb.channels[0];
        for (std::size_t i = 0; i < beauty.colorValues.count(); ++i) {
            beauty.colorValues.data()[i] = Rgb(value(rng), value(rng), value(rng));
            const float special[] = {0.f, 1e-7f, -1.f, w(rng)};
            beauty.weights.data()[i] = special[i % 7 < 3 ? i % 7 : 3];
        }
        beauty.colorValues.data()[5] = Rgb(NAN, INFINITY, -INFINITY);
        fb.setCachedChannel(0);
        fb.cacheAll();
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                const Rgb expected = fb.channelValue(0, x, y);
                for (int lane = 0; lane < 4; ++lane) {
                    const float a = fb.displayCache(x, y).f[lane], b = expected.f[lane];
                    EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b)))
                        << x << ", " << y << " lane " << lane << ": " << a << " vs " << b;
                }
            }
        }
    }
}

// The stamp covers the bottom-right corner: value -> (min(value, 1) + 1 - s) / 2.
TEST_F(FrameBufferTest, StampIsCompositedInTheBottomRightCorner) {
    init(8, 4, 1, 0, {pass(RenderChannel::RGB, "N")});
    fb.stampEnabled = true;
    fb.stampExtent = Pixel(3, 2);
    fb.stampImage(0, 1) = 0.f;    // ink at the stamp's bottom-left
    fb.stampImage(2, 0) = 0.25f;  // top-right
    const Rgb v(3.f, 0.5f, 0.f);
    // Picture row r counts from the top: frame-buffer row y = H - 1 - r.
    EXPECT_EQ(fb.compositeStamp(5, 0, v), Rgb(1.f, 0.75f, 0.5f));
    EXPECT_EQ(fb.compositeStamp(7, 1, v), Rgb(0.875f, 0.625f, 0.375f));
    EXPECT_EQ(fb.compositeStamp(6, 0, v), Rgb(0.5f, 0.25f, 0.f));
    EXPECT_EQ(fb.compositeStamp(4, 0, v), v);  // left of the stamp
    EXPECT_EQ(fb.compositeStamp(5, 2, v), v);  // above it
    fb.stampEnabled = false;
    EXPECT_EQ(fb.compositeStamp(5, 0, v), v);
}

// The bitmap copy: bottom-up rows of blue, green, red bytes, rounded, clamped, rows padded.
TEST_F(FrameBufferTest, CopyToWinBitmap) {
    init(3, 2, 1, 0, {pass(RenderChannel::RGB, "N"), pass(RenderChannel::MONO, "Z")});
    fb.accumulate(2, Vector2(0.5f, 0.5f), Rgb(0.2f, 0.4f, 1.5f));
    // accumulate refuses a NaN sample; the conversion must still cope with one in a slot.
    rgb(2, 2, 1) = Rgb(-1.f, NAN, 0.5f);
    fb.accumulate(3, Vector2(1.5f, 0.5f), 0.5f);
    const Platform::DeviceBitmap n = fb.copyToWinBitmap(2);
    ASSERT_EQ(n.width, 3);
    ASSERT_EQ(n.height, 2);
    ASSERT_EQ(n.stride, 12);
    ASSERT_EQ(n.bytes.size(), 24u);
    EXPECT_EQ(n.row(0)[0], 255);  // pixel (0, 0): blue 1.5 clamped
    EXPECT_EQ(n.row(0)[1], 102);
    EXPECT_EQ(n.row(0)[2], 51);
    EXPECT_EQ(n.row(1)[6], 128);  // pixel (2, 1): blue 0.5 rounds up
    EXPECT_EQ(n.row(1)[7], 0);    // NaN
    EXPECT_EQ(n.row(1)[8], 0);    // negative
    EXPECT_EQ(n.row(0)[9], 0);    // padding
    const Platform::DeviceBitmap z = fb.copyToWinBitmap(3);
    EXPECT_EQ(z.row(0)[3], 128);
    EXPECT_EQ(z.row(0)[4], 128);
    EXPECT_EQ(z.row(0)[5], 128);

    // The default mapping turns a beauty of 1 into 0.9999252, byte 255.
    fb.accumulate(0, Vector2(1.5f, 1.5f), Rgb(1.f));
    EXPECT_EQ(fb.channelValue(0, 1, 1).r, POW_AT_ZERO);
    EXPECT_EQ(fb.copyToWinBitmap(0).row(1)[3], 255);
}

// A 1 x 1 dump holds exactly beauty x alpha, "A" and the passes.
TEST_F(FrameBufferTest, DumpExrOfOnePixel) {
    init(1, 1, 1, 0, {pass(RenderChannel::RGB, "N"), pass(RenderChannel::MONO, "Z")});
    fb.accumulate(0, Vector2(0.5f, 0.5f), Rgb(1.f));
    fb.accumulate(1, Vector2(0.5f, 0.5f), 0.5f);
    fb.accumulate(2, Vector2(0.5f, 0.5f), Rgb(0.1f, -0.2f, 3.f));
    fb.accumulate(3, Vector2(0.5f, 0.5f), 7.f);
    ScratchDir dir;
    const std::string path = dir.path("dump.exr");
    EXPECT_TRUE(fb._dumpExr(path));
    EXPECT_EQ(dir.entries(), 1u);  // no temporary file left behind
    int w = 0, h = 0;
    const auto planes = readExr(path, w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    std::set<std::string> names;
    for (const auto& [name, plane] : planes) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"A", "B", "G", "N.B", "N.G", "N.R", "R", "Z"}));
    EXPECT_EQ(planes.at("R")[0], POW_AT_ZERO * 0.5f);
    EXPECT_EQ(planes.at("B")[0], POW_AT_ZERO * 0.5f);
    EXPECT_EQ(planes.at("A")[0], 0.5f);
    EXPECT_EQ(planes.at("N.R")[0], 0.1f);
    EXPECT_EQ(planes.at("N.G")[0], -0.2f);
    EXPECT_EQ(planes.at("N.B")[0], 3.f);
    EXPECT_EQ(planes.at("Z")[0], 7.f);
}

// The linear image keeps the beauty's running mean: a pixel half covered holds half the
// object's colour (not a quarter), and a pixel where the camera sees only the environment keeps
// it with alpha 0.
TEST_F(FrameBufferTest, LinearExrKeepsTheCoverageWeightedBeauty) {
    init(2, 1);
    fb.accumulate(0, Vector2(0.5f, 0.5f), Rgb(1.f));  // the object
    fb.accumulate(1, Vector2(0.5f, 0.5f), 1.f);
    fb.accumulate(0, Vector2(0.5f, 0.5f), Rgb(0.f));  // black past the scene
    fb.accumulate(1, Vector2(0.5f, 0.5f), 0.f);
    fb.accumulate(0, Vector2(1.5f, 0.5f), Rgb(0.2f, 0.3f, 0.4f));  // the sky alone
    fb.accumulate(1, Vector2(1.5f, 0.5f), 0.f);
    ScratchDir dir;
    const std::string path = dir.path("linear.exr");
    fb.saveLinearExr(path);
    int w = 0, h = 0;
    const auto planes = readExr(path, w, h);
    ASSERT_EQ(w * h, 2);
    EXPECT_EQ(planes.at("R")[0], 0.5f);
    EXPECT_EQ(planes.at("A")[0], 0.5f);
    EXPECT_EQ(planes.at("B")[1], 0.4f);
    EXPECT_EQ(planes.at("A")[1], 0.f);
}

// File rows run top to bottom, frame-buffer rows bottom to top; no alpha means black beauty;
// the stamp is composited into RGB channels; an existing file is replaced whole.
TEST_F(FrameBufferTest, DumpExrRowOrderAlphaAndStamp) {
    init(2, 3, 1, 0, {pass(RenderChannel::RGB, "N")});
    fb.accumulate(0, Vector2(0.5f, 0.5f), Rgb(1.f));
    fb.accumulate(2, Vector2(1.5f, 0.5f), Rgb(0.5f));  // bottom-right
    fb.accumulate(2, Vector2(0.5f, 2.5f), Rgb(2.f));   // top-left
    fb.stampEnabled = true;
    fb.stampExtent = Pixel(1, 1);
    fb.stampImage(0, 0) = 0.f;
    ScratchDir dir;
    const std::string path = dir.write("dump.exr", "old content");
    fb._dumpExr(path);
    EXPECT_EQ(dir.entries(), 1u);
    int w = 0, h = 0;
    const auto planes = readExr(path, w, h);
    ASSERT_EQ(w * h, 6);
    const std::vector<float>& n = planes.at("N.R");
    EXPECT_EQ(n[0 * 2 + 0], 2.f);                 // file row 0 is the top
    EXPECT_EQ(n[2 * 2 + 1], (0.5f + 1.f) / 2.f);  // bottom-right under the stamp's ink
    EXPECT_EQ(planes.at("R")[2 * 2 + 0], 0.f);    // the alpha is 0 there
}

TEST_F(FrameBufferTest, DumpExrFailureLeavesNoFile) {
    init(2, 2);
    ScratchDir dir;
    EXPECT_ANY_THROW(fb._dumpExr(dir.path("missing/dump.exr")));
    EXPECT_EQ(dir.entries(), 0u);
}

}  // namespace

// Dump names expand the stamp codes; a name with a "%" that is no code is used as it stands.
TEST_F(FrameBufferTest, DumpNameExpandsStampCodes) {
    globalStats.reset();
    init(2, 2);
    ScratchDir dir;
    EXPECT_TRUE(fb._dumpExr(dir.path("frame-%p-%t.exr")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("frame-0-0-0-0.exr")));
    EXPECT_TRUE(fb._dumpExr(dir.path("100%.exr")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("100%.exr")));
    EXPECT_EQ(dir.entries(), 2u);
}

// A picture narrower and lower than the stamp shows the stamp's top-left part: the caption
// starts at the left edge and is cut on the right.
TEST_F(FrameBufferTest, StampWiderThanThePictureStartsAtTheLeftEdge) {
    init(2, 1, 1, 0, {pass(RenderChannel::RGB, "N")});
    fb.stampEnabled = true;
    fb.stampExtent = Pixel(5, 3);
    fb.stampImage(0, 0) = 0.f;  // first glyph's ink
    fb.stampImage(4, 2) = 0.f;  // last column, bottom row: cut off
    const Rgb v(1.f);
    EXPECT_EQ(fb.compositeStamp(0, 0, v), Rgb(1.f));   // ink
    EXPECT_EQ(fb.compositeStamp(1, 0, v), Rgb(0.5f));  // background
}

// The stamp text is drawn from the template with its codes expanded, and darkens the corner.
TEST_F(FrameBufferTest, RenderedStampDarkensTheCorner) {
    globalStats.reset();
    init(400, 60);
    EXPECT_FALSE(fb.stampEnabled);
    fb.renderStamp("Rarazo | Passes: %p");
    EXPECT_TRUE(fb.stampEnabled);
    EXPECT_GT(fb.stampExtent.x, 60);
    EXPECT_GT(fb.stampExtent.y, 5);
    int darkened = 0;
    for (int x = 400 - fb.stampExtent.x; x < 400; ++x) {
        for (int y = 0; y < fb.stampExtent.y; ++y) {
            darkened += fb.compositeStamp(x, y, Rgb(1.f)).r < 0.75f;
        }
    }
    EXPECT_GT(darkened, 20) << "glyph ink shows in the picture";
    EXPECT_EQ(fb.compositeStamp(0, 59, Rgb(1.f)), Rgb(1.f)) << "outside the corner";
}

// A NaN or infinite sample never reaches a running mean: the channels end bit for bit as if
// only the finite samples had come, and each refused sample is counted once.
TEST_F(FrameBufferTest, NonFiniteSamplesAreDiscardedAndCounted) {
    struct Case {
        const char* name;
        int mult, filter;
        bool batch;
    };
    const Case cases[] = {
        {"unfiltered, one at a time", 1, 0, false},
        {"box filter at twice the resolution, one at a time", 2, 1, false},
        {"unfiltered, batched", 1, 0, true},
        {"box filter at twice the resolution, batched", 2, 1, true},
    };
    constexpr float INF = std::numeric_limits<float>::infinity();
    const Rgb badColors[] = {Rgb(NAN, 0.f, 0.f), Rgb(1.f, INF, 1.f), Rgb(0.f, 0.f, -INF)};
    const float badFloats[] = {NAN, INF};
    const Rarazo::Stack<ChannelDescription> passes = {pass(RenderChannel::MONO, "Z", true)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init(6, 5, c.mult, c.filter, passes);
        FrameBuffer clean;
        clean.initFb(&settings, passes, ComponentsFactory::createImageFilter(settings));
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        std::vector<Vector2> positions, cleanPositions, monoPositions, cleanMonoPositions;
        std::vector<Rgb> colors, cleanColors;
        std::vector<float> monos, cleanMonos;
        for (int i = 0; i < 200; ++i) {
            const Vector2 p(u(rng) * 6.f, u(rng) * 5.f);
            const bool bad = i % 7 == 3;
            const Rgb color = bad ? badColors[i % 3] : Rgb(u(rng), u(rng), u(rng));
            positions.push_back(p);
            colors.push_back(color);
            if (!bad) {
                cleanPositions.push_back(p);
                cleanColors.push_back(color);
            }
            const bool badMono = i % 11 == 5;
            const float mono = badMono ? badFloats[i % 2] : u(rng);
            monoPositions.push_back(p);
            monos.push_back(mono);
            if (!badMono) {
                cleanMonoPositions.push_back(p);
                cleanMonos.push_back(mono);
            }
        }
        const auto feed = [&](FrameBuffer& to, const std::vector<Vector2>& at,
                              const std::vector<Rgb>& rgbs, const std::vector<Vector2>& monoAt,
                              const std::vector<float>& floats) {
            if (c.batch) {
                to.accumulate(FrameBuffer::BEAUTY, at.data(), rgbs.data(), int(rgbs.size()));
                to.accumulate(2, monoAt.data(), floats.data(), int(floats.size()));
                return;
            }
            for (std::size_t i = 0; i < rgbs.size(); ++i) {
                to.accumulate(FrameBuffer::BEAUTY, at[i], rgbs[i]);
            }
            for (std::size_t i = 0; i < floats.size(); ++i) to.accumulate(2, monoAt[i], floats[i]);
        };
        feed(fb, positions, colors, monoPositions, monos);
        feed(clean, cleanPositions, cleanColors, cleanMonoPositions, cleanMonos);

        const std::uint64_t refused =
            (colors.size() - cleanColors.size()) + (monos.size() - cleanMonos.size());
        ASSERT_GT(refused, 0u);
        EXPECT_EQ(fb.discardedSamples(), refused);
        EXPECT_EQ(clean.discardedSamples(), 0u);
        for (int channel : {int(FrameBuffer::BEAUTY), 2}) {
            const RenderChannel& got = fb.channels[channel];
            const RenderChannel& want = clean.channels[channel];
            ASSERT_EQ(got.weights.count(), want.weights.count());
            EXPECT_EQ(std::memcmp(got.weights.data(), want.weights.data(),
                                  got.weights.count() * sizeof(float)),
                      0)
                << "weights of channel " << channel;
            if (channel == FrameBuffer::BEAUTY) {
                EXPECT_EQ(std::memcmp(got.colorValues.data(), want.colorValues.data(),
                                      got.colorValues.count() * sizeof(Rgb)),
                          0);
            } else {
                EXPECT_EQ(std::memcmp(got.monoValues.data(), want.monoValues.data(),
                                      got.monoValues.count() * sizeof(float)),
                          0);
            }
        }
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                EXPECT_TRUE(fb.linearValue(FrameBuffer::BEAUTY, x, y).isFinite()) << x << "," << y;
            }
        }
        EXPECT_EQ(fb.takeDiscardedSamples(), refused);
        EXPECT_EQ(fb.discardedSamples(), 0u) << "taking the count restarts it";
        fb.accumulate(FrameBuffer::ALPHA, Vector2(1.f, 1.f), NAN);
        EXPECT_EQ(fb.discardedSamples(), 1u);
        init(6, 5, c.mult, c.filter, passes);
        EXPECT_EQ(fb.discardedSamples(), 0u) << "a new frame buffer layout starts from zero";
    }
}

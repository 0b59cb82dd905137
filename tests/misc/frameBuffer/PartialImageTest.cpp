#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Exception.h"
#include "misc/frameBuffer/PartialImage.h"
#include "misc/io/ReplacingFile.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/RenderFixture.h"

namespace {

class PartialImageTest : public RenderFixture {
protected:
    static constexpr int N = 12;

    void SetUp() override {
        RenderFixture::SetUp();
        setInt(PropertyId::IMAGE_WIDTH, N);
        setInt(PropertyId::IMAGE_HEIGHT, N);
        setInt(PropertyId::IMAGE_REGION_END_X, N);
        setInt(PropertyId::IMAGE_REGION_END_Y, N);
        setInt(PropertyId::RENDERER, 2);
        setInt(PropertyId::NUM_THREADS, 2);
        setInt(PropertyId::IMAGE_FILTER, 2);  // tent: every sample reaches several pixels
        settings.set(PropertyId::LOW_THREAD_PRIORITY, PropertyValue::ofBool(false));
        addCornellRoom();
    }

    /// Renders share `subset` of the samples over `passes` passes, on two threads.
    PartialImage renderShare(SampleSubset subset, int passes) {
        setInt(PropertyId::PROGRESSIVE_MAX_PASSES, passes);
        context.sampleSubset = subset;
        begin();
        engine.renderFrame(NEW_CAMERA);
        PartialImage::Header header;
        header.scene = "room";
        header.settings = "image.width = 12\n";
        header.seed = 1234;
        header.subset = subset;
        header.passes = session().completedPasses.load();
        return PartialImage::of(frameBuffer, header);
    }

    static bool sameSums(const PartialImage& a, const PartialImage& b) {
        if (a.channels.size() != b.channels.size()) return false;
        for (std::size_t c = 0; c < a.channels.size(); ++c) {
            for (int x = 0; x < a.width; ++x) {
                for (int y = 0; y < a.height; ++y) {
                    const ExactSums::Sums &s = a.channels[c].sums(x, y),
                                          &t = b.channels[c].sums(x, y);
                    if (s.weight != t.weight) return false;
                    for (int l = 0; l < ExactSums::LANES; ++l) {
                        if (s.value[l] != t.value[l]) return false;
                    }
                }
            }
        }
        return true;
    }
};

// N shares of P passes each join into the very bits of the one share 0/1 of N P passes, for N = 1
// to 4, each share rendered on two threads: with the progressive path tracer, and with the light
// tracer, whose shares split the light paths.
TEST_F(PartialImageTest, SharesJoinIntoTheWholeRenderBitForBit) {
    constexpr int P = 2;
    for (const int renderer : {2, 1}) {
        setInt(PropertyId::RENDERER, renderer);
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE("renderer " + std::to_string(renderer) + ", shares: " + std::to_string(n));
            const PartialImage whole = renderShare(SampleSubset{0, 1}, n * P);
            EXPECT_EQ(whole.header.passes, std::uint64_t(n * P));
            std::vector<PartialImage> parts;
            std::vector<std::string> names;
            for (int i = n - 1; i >= 0; --i) {
                parts.push_back(renderShare(SampleSubset{i, n}, P));
                names.push_back("part" + std::to_string(i));
            }
            if (n > 1) {
                EXPECT_FALSE(sameSums(parts[0], parts[1]));
            }
            const PartialImage joined = PartialImage::merge(parts, names);
            EXPECT_TRUE(sameSums(joined, whole));
            EXPECT_EQ(joined.header.passes, std::uint64_t(n * P));
            EXPECT_EQ(joined.header.subset.count, 1);
        }
    }
}

TEST_F(PartialImageTest, AFileReadsBackAsItWasWritten) {
    const PartialImage share = renderShare(SampleSubset{1, 3}, 1);
    ScratchDir dir;
    const std::string path = dir.path("share.exr");
    {
        ReplacingFile out(path);
        share.write(out);
        out.commit();
    }
    const PartialImage back = PartialImage::read(path);
    EXPECT_EQ(back.width, N);
    EXPECT_EQ(back.height, N);
    EXPECT_EQ(back.header.scene, "room");
    EXPECT_EQ(back.header.settings, "image.width = 12\n");
    EXPECT_EQ(back.header.seed, 1234);
    EXPECT_EQ(back.header.subset.index, 1);
    EXPECT_EQ(back.header.subset.count, 3);
    EXPECT_EQ(back.header.passes, 1u);
    ASSERT_EQ(back.channels.size(), share.channels.size());
    for (std::size_t c = 0; c < share.channels.size(); ++c) {
        EXPECT_EQ(back.channels[c].description.name, share.channels[c].description.name);
        EXPECT_EQ(back.channels[c].description.channelType,
                  share.channels[c].description.channelType);
    }
    EXPECT_TRUE(sameSums(back, share));
}

// Parts of different frames are refused, naming the difference.
TEST_F(PartialImageTest, PartsOfDifferentFramesAreRefused) {
    const PartialImage base = renderShare(SampleSubset{0, 2}, 1);
    PartialImage other = base;
    other.header.subset.index = 1;
    struct Case {
        const char* name;
        void (*change)(PartialImage&);
        const char* message;
    };
    const Case cases[] = {
        {"scene", [](PartialImage& p) { p.header.scene = "hall"; }, "different scenes"},
        {"seed", [](PartialImage& p) { p.header.seed = 7; }, "seeds differ (7 and 1234)"},
        {"settings", [](PartialImage& p) { p.header.settings = "image.width = 13\n"; },
         "settings differ at \"image.width = 13\""},
        {"split",
         [](PartialImage& p) {
             p.header.subset = SampleSubset{1, 3};
         },
         "split the samples differently (1/3 and 0/2)"},
        {"share twice", [](PartialImage& p) { p.header.subset.index = 0; }, "0/2 is given twice"},
        {"passes", [](PartialImage& p) { p.channels.pop_back(); }, "render passes differ"},
        {"resolution", [](PartialImage& p) { p.width = 11; }, "resolutions differ (11 x 12"},
    };
    for (const Case& c : cases) {
        PartialImage changed = other;
        c.change(changed);
        try {
            PartialImage::merge({base, changed}, {"a.exr", "b.exr"});
            ADD_FAILURE() << c.name << " was merged";
        } catch (const Exception::IllegalSettings& e) {
            EXPECT_NE(e.getMessage().find(c.message), std::string::npos)
                << c.name << ": " << e.getMessage();
            EXPECT_NE(e.getMessage().find("b.exr"), std::string::npos) << e.getMessage();
        }
    }
    EXPECT_NO_THROW(PartialImage::merge({base, other}, {"a.exr", "b.exr"}));
}

TEST_F(PartialImageTest, FilesThatAreNoPartialImagesAreRefusedByName) {
    ScratchDir dir;
    const std::string text = dir.write("notes.exr", "not an image at all");
    const std::string plain = dir.path("plain.exr");
    frameBuffer.initFb(&settings, Rarazo::Stack<ChannelDescription>(), nullptr);
    frameBuffer.saveLinearExr(plain);
    for (const std::string& path : {text, plain, dir.path("missing.exr")}) {
        try {
            PartialImage::read(path);
            ADD_FAILURE() << path << " was read";
        } catch (const Exception::IllegalSettings& e) {
            EXPECT_NE(e.getMessage().find(path + " is not a partial image"), std::string::npos)
                << e.getMessage();
        }
    }
}

}  // namespace

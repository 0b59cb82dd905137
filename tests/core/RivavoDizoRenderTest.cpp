// Frames rendered through the whole session: beginSession builds the renderer the settings
// choose and renderFrame runs it on the library's render threads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/PropertyIds.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RivavoDizo.h"
#include "core/Stats.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/primitives/Scene.h"
#include "tests/support/RecordingLogger.h"

namespace {

class RivavoDizoRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        RivavoDizo::initLib();
        set(PropertyId::IMAGE_WIDTH, 10);
        set(PropertyId::IMAGE_HEIGHT, 10);
        set(PropertyId::IMAGE_REGION_END_X, 10);
        set(PropertyId::IMAGE_REGION_END_Y, 10);
        set(PropertyId::GI_PRIMARY_SOLVER, 0);
        set(PropertyId::AA_ADAPTIVE_STEPS, 1);  // one sample per pixel and bucket pass
        set(PropertyId::PROGRESSIVE_MAX_PASSES, 2);
        settings.set(PropertyId::LOW_THREAD_PRIORITY, PropertyValue::ofBool(false));
        frameBuffer.initFb(&settings, Rarazo::Stack<ChannelDescription>{},
                           ComponentsFactory::createImageFilter(settings));
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
        context.frameBuffer = &frameBuffer;
    }
    void TearDown() override { RivavoDizo::cleanupLib(); }

    void set(int id, int value) { settings.set(id, PropertyValue::ofInt(value)); }

    std::vector<std::string> lines(int kind) const {
        std::vector<std::string> out;
        for (const RecordingLogger::Line& l : logger.lines) {
            if (l.kind == kind) out.push_back(l.text);
        }
        return out;
    }
    bool logged(const std::string& prefix) const {
        for (const RecordingLogger::Line& l : logger.lines) {
            if (l.text.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    Scene scene;
    SettingsStore settings;
    RecordingLogger logger;
    FrameBuffer frameBuffer;
    Context context;
};

TEST_F(RivavoDizoRenderTest, BothImageDriversRenderTheirPasses) {
    struct Case {
        int renderer;
        std::vector<std::string> progress;
    };
    const Case cases[] = {
        {2, {"Rendering initial pass"}},                        // progressive
        {0, {"Rendering initial pass", "Rendering (1 pass)"}},  // bucket
    };
    for (const Case& c : cases) {
        logger.lines.clear();
        set(PropertyId::RENDERER, c.renderer);
        const std::uint64_t before = globalStats.sum(STAT_SAMPLES);
        RivavoDizo engine;
        engine.beginSession(&context);
        engine.renderFrame(NEW_CAMERA);
        EXPECT_EQ(globalStats.sum(STAT_SAMPLES) - before, 200u) << c.renderer;
        EXPECT_EQ(lines(LOG_PROGRESS), c.progress) << c.renderer;
        EXPECT_TRUE(logged("Rendering took ")) << c.renderer;
        EXPECT_TRUE(lines(LOG_ERROR).empty());
        engine.endSession();
    }
}

// An anti-aliasing sampler this build does not have fails on every render thread: the frame
// fails with that error instead of ending as if rendered.
TEST_F(RivavoDizoRenderTest, AFailureOnARenderThreadFailsTheFrame) {
    set(PropertyId::RENDERER, 0);
    set(PropertyId::AA_SAMPLER, 1);
    RivavoDizo engine;
    engine.beginSession(&context);
    try {
        engine.renderFrame(NEW_CAMERA);
        FAIL() << "the frame cannot be rendered";
    } catch (const Exception::TODO& e) {
        EXPECT_EQ(e.getMessage(), "STOP@core/ComponentsFactory(164)");
    }
    const std::vector<std::string> errors = lines(LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    for (const std::string& e : errors) {
        EXPECT_EQ(e, "Halt! Exceptiontime! TODOexception: please report to "
                     "STOP@core/ComponentsFactory(164)");
    }
    EXPECT_FALSE(logged("Rendering took "));
    EXPECT_EQ(globalStats.currentPhase, PHASE_IDLE);
    engine.endSession();
}

}  // namespace

namespace {

// The session hands its colour mapping to the frame buffer, so exposure and the other
// colorMapping.* settings change what the preview and the display dump show.
TEST_F(RivavoDizoRenderTest, TheFrameBufferDisplaysThroughTheSessionsColourMapping) {
    settings.set(PropertyId::COLOR_MAPPING_EXPONENT, PropertyValue::ofFloat(-2.f));
    RivavoDizo engine;
    engine.beginSession(&context);
    const ColorMapping expected = buildColorMapping(&settings);
    for (int row = 0; row < 3; ++row) {
        alignas(16) float got[4], want[4];
        _mm_store_ps(got, frameBuffer.colorMapping.transform.rows[row]);
        _mm_store_ps(want, expected.transform.rows[row]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << row << " " << k;
    }
    // A quarter of the identity's diagonal: the exposure of 2^-2 took effect.
    alignas(16) float first[4];
    _mm_store_ps(first, frameBuffer.colorMapping.transform.rows[0]);
    EXPECT_NEAR(first[0], 0.25f, 0.01f);
    engine.endSession();
}

}  // namespace

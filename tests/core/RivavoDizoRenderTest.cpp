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

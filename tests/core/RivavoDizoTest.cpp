#include <gtest/gtest.h>

#include <cmath>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/Context.h"
#include "core/Exception.h"
#include "core/RenderSession.h"
#include "core/RivavoDizo.h"
#include "core/Stats.h"
#include "host/SettingsStore.h"
#include "scene/geometry/primitives/Scene.h"
#include "misc/frameBuffer/RenderChannel.h"
#include "tests/support/RecordingLogger.h"
#include "utils/GlobalRandom.h"

namespace {

class CountingPass : public Abstract::RenderPass {
public:
    explicit CountingPass(int* destroyed)
        : RenderPass("counting", RenderChannel::MONO, false, false), destroyed(destroyed) {}
    ~CountingPass() override { ++*destroyed; }
    void accumulatePass(Vector2, const Rarazo::ShadeContext&, const Rarazo::ShadeResult&,
                        FrameBuffer*) const override {}
    void writeLine(FileWriter&) const override {}
    int* destroyed;
};

// A session over an empty scene, with the host's settings store and a recording logger.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        RivavoDizo::initLib();
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
    }
    void TearDown() override { RivavoDizo::cleanupLib(); }

    Scene scene;
    SettingsStore settings;
    RecordingLogger logger;
    Context context;
};

TEST_F(SessionTest, AbortedSessionLogsTheBannerAndTheReportOnly) {
    context.abort = true;
    RivavoDizo engine;
    engine.beginSession(&context);
    EXPECT_EQ(engine.session, nullptr);
    EXPECT_EQ(engine.renderer, nullptr);
    engine.renderFrame(NEW_SOLVERS);  // nothing to render: returns quietly
    engine.renderFrame(NEW_CAMERA);
    engine.endSession();

    const std::vector<std::string> expected = {"====RENDER STARTED====",
                                               "Unique Primitives: 0",
                                               "Primitives with instancing: 0",
                                               "Materials: 0",
                                               "Instances: 0",
                                               "Samples: 0",
                                               "Avg samples per pixel: 0",
                                               "Avg rays per sample: 0",
                                               "Total rays: 0",
                                               "Shadow rays: 0",
                                               "Rays/s: 0",
                                               "Samples/s: 0"};
    EXPECT_EQ(logger.texts(), expected);
    EXPECT_EQ(logger.lines.front().kind, LOG_BANNER);
    EXPECT_EQ(logger.lines.back().kind, LOG_STATS);
    EXPECT_EQ(globalStats.currentPhase, PHASE_IDLE);
}

TEST_F(SessionTest, FailedBeginSessionLeavesTheLibraryUsable) {
    int destroyed = 0;
    context.push(std::make_unique<CountingPass>(&destroyed));
    // A primary solver code that passes the limits but has no solver.
    settings.set(PropertyId::GI_PRIMARY_SOLVER, PropertyValue::ofInt(5));
    RivavoDizo engine;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            engine.beginSession(&context);
            FAIL() << "the session cannot be built";
        } catch (const Exception::TODO& e) {
            EXPECT_EQ(e.getMessage().rfind("STOP@core/ComponentsFactory(", 0), 0u)
                << e.getMessage();
        }
        EXPECT_EQ(engine.session, nullptr);
        EXPECT_EQ(globalStats.currentPhase, PHASE_IDLE);
        // The host keeps its passes when the session could not take them over.
        EXPECT_EQ(context.renderPasses.size(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    context.abort = true;
    engine.beginSession(&context);
    engine.endSession();
    delete context.renderPasses[0];
    EXPECT_EQ(destroyed, 1);
}

TEST_F(SessionTest, SeedComesFromTheSettingsOrTheClock) {
    context.abort = true;
    RivavoDizo engine;
    settings.set(PropertyId::RANDOM_SEED, PropertyValue::ofInt(777));
    engine.beginSession(&context);
    EXPECT_EQ(globalRandomSeed(), 777u);
    settings.set(PropertyId::RANDOM_SEED, PropertyValue::ofInt(0));
    engine.beginSession(&context);
    EXPECT_NE(globalRandomSeed(), 777u);
    EXPECT_NE(globalRandomSeed(), 0u);
}

TEST_F(SessionTest, RenderFrameWithoutSessionIsAnError) {
    RivavoDizo engine;
    EXPECT_THROW(engine.renderFrame(NEW_SOLVERS), Exception::IllegalSettings);
}

TEST_F(SessionTest, WrongSettingTypeSurfacesAsTypeMismatch) {
    settings.set(PropertyId::RANDOM_SEED, PropertyValue::ofFloat(1.f));
    RivavoDizo engine;
    try {
        engine.beginSession(&context);
        FAIL();
    } catch (const Exception::PropertyTypeMismatch& e) {
        EXPECT_EQ(e.getMessage(), "Property TODO is float, not int.");
    }
    EXPECT_TRUE(logger.lines.empty()) << "the banner follows the seed";
}

TEST_F(SessionTest, InitLibResetsStatistics) {
    globalStats.add(0, STAT_RAYS, 10);
    globalStats.switchPhase(PHASE_RENDERING);
    RivavoDizo::initLib();
    EXPECT_EQ(globalStats.sum(STAT_RAYS), 0u);
    EXPECT_EQ(globalStats.currentPhase, PHASE_IDLE);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 177u) << "a second initLib registers nothing";
}

class BoxPrimitive : public Abstract::Primitive {
public:
    BoundingBox<Pos> getBBox(const SceneGeometryGroup&) const override {
        return BoundingBox<Pos>(Pos(0, 0, 0), Pos(1, 2, 3));
    }
    float getIntersectionCost() const override { return 1.f; }
    bool intersect(float, const LimitedRay&, const SceneGeometryGroup&,
                   HitGeometry&) const override {
        return false;
    }
    void finalize(float, const SceneGeometryGroup&, HitGeometry&) const override {}
    Abstract::TransformedPrimitive* createTransformedCopy(const SceneGeometryGroup&,
                                                         const SceneInstance&) const override {
        return nullptr;
    }
    bool isSurface() const override { return true; }
};

TEST(SceneBounds, EmptySceneGetsTheUnitCube) {
    Scene scene;
    auto* group = new SceneGeometryGroup();
    scene.groups.push(group);
    auto* instance = new SceneInstance();
    instance->group = group;  // a group without primitives does not count
    scene.instances.push(instance);
    const BoundingBox<Pos> b = RenderSession::computeSceneBounds(scene);
    EXPECT_EQ(b.min.x, -1.f);
    EXPECT_EQ(b.max.z, 1.f);
    EXPECT_FLOAT_EQ(length(b.diagonal()), 2.f * std::sqrt(3.f));
}

TEST(SceneBounds, InstancesAreBoundedInWorldSpace) {
    Scene scene;
    auto* group = new SceneGeometryGroup();
    group->push(std::make_unique<BoxPrimitive>());
    scene.groups.push(group);
    for (float shift : {0.f, 10.f}) {
        auto* instance = new SceneInstance();
        instance->group = group;
        instance->tm = AffineTm(1, 0, 0, shift, 0, 1, 0, 0, 0, 0, 1, 0);
        scene.instances.push(instance);
    }
    const BoundingBox<Pos> b = RenderSession::computeSceneBounds(scene);
    EXPECT_EQ(b.min.x, 0.f);
    EXPECT_EQ(b.max.x, 11.f);
    EXPECT_EQ(b.max.y, 2.f);
    EXPECT_EQ(b.max.z, 3.f);
    EXPECT_EQ(scene.instanceCount(group), 2);
}

}  // namespace

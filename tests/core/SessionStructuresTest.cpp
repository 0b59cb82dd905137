#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/RenderSession.h"
#include "core/SessionStructures.h"
#include "core/Stats.h"
#include "scene/geometry/Bvh.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/NaiveAccStructure.h"
#include "tests/scene/geometry/AccTestSupport.h"

namespace {

using namespace AccTest;

// The structure-building step over a session that is opened by hand (the rest of the session is
// not needed for it).
class SessionStructuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        RivavoDizo::initLib();
        core.context.scene = &scene;
        core.setInt(PropertyId::ACCELERATION_STRUCTURE, 1);
        std::mt19937 rng(9);
        for (int g = 0; g < 2; ++g) scene.groups.push(randomGroup(rng, 100 + 50 * g, 0, false));
        for (int i = 0; i < 3; ++i) {
            auto* instance = new SceneInstance();
            instance->group = scene.groups[i % 2];
            instance->tm = scaleTranslate(1.f, Dir(3.f * float(i), 0, 0));
            scene.instances.push(instance);
        }
    }
    void TearDown() override {
        delete core.context.accStructure;
        delete core.context.instancesStructure;
        globalStats.switchPhase(PHASE_IDLE);
        RivavoDizo::cleanupLib();
    }
    void open() { core.engine.session = std::make_unique<RenderSession>(&core.context); }

    Core core;
    Scene scene;
};

TEST_F(SessionStructuresTest, BuildsBothLevelsAndCountsTheScene) {
    open();
    buildSessionStructures(core.engine);
    ASSERT_NE(dynamic_cast<Bvh*>(core.context.accStructure), nullptr);
    ASSERT_NE(core.context.instancesStructure, nullptr);
    EXPECT_EQ(core.engine.session->accStructure, core.context.accStructure);
    EXPECT_EQ(core.engine.session->instancesStructure, core.context.instancesStructure);
    EXPECT_EQ(globalStats.currentPhase, PHASE_STRUCTURE_BUILDING);
    EXPECT_EQ(core.context.instancesStructure->instanceCount(), 3);
    EXPECT_EQ(globalStats.sum(STAT_INSTANCES), 3u);
    EXPECT_EQ(globalStats.sum(STAT_UNIQUE_PRIMITIVES), 250u);
    EXPECT_EQ(globalStats.sum(STAT_PRIMITIVES_INSTANCED), 100u * 2 + 150u);
    EXPECT_EQ(globalStats.sum(STAT_SCENE_COUNT_2), 2u);
    EXPECT_EQ(globalStats.sum(STAT_SCENE_COUNT_7), 3u);
    EXPECT_EQ(globalStats.sum(STAT_GROUP_COUNT_9), 750u);

    // A second session reuses the context's structures and counts nothing again.
    Abstract::AccStructure* first = core.context.accStructure;
    open();
    buildSessionStructures(core.engine);
    EXPECT_EQ(core.context.accStructure, first);
    EXPECT_EQ(core.engine.session->accStructure, first);
    EXPECT_EQ(globalStats.sum(STAT_UNIQUE_PRIMITIVES), 250u);
}

TEST_F(SessionStructuresTest, ExportOnlyBuildsTheNaiveStructureAndNoInstanceLevel) {
    core.engine.exportOnly = true;
    core.setInt(PropertyId::ACCELERATION_STRUCTURE, 9);  // not even read
    open();
    buildSessionStructures(core.engine);
    EXPECT_NE(dynamic_cast<NaiveAccStructure*>(core.context.accStructure), nullptr);
    EXPECT_EQ(core.context.instancesStructure, nullptr);
}

TEST_F(SessionStructuresTest, AbortedBuildKeepsNothing) {
    core.context.abort = true;
    open();
    buildSessionStructures(core.engine);
    EXPECT_EQ(core.context.accStructure, nullptr);
    EXPECT_EQ(core.context.instancesStructure, nullptr);
}

}  // namespace

// One group still needs the instance level when it is placed elsewhere than where it was
// modelled, or more than once; only a single identity placement can do without it.
TEST(SessionStructuresInstanceLevel, SingleGroupGetsItWhenPlaced) {
    struct Case {
        const char* name;
        std::vector<AffineTm> placements;
        bool animated;
        bool expected;
    };
    const Case cases[] = {
        {"identity once", {AffineTm::IDENTITY}, false, false},
        {"translated", {scaleTranslate(1.f, Dir(5, 0, 0))}, false, true},
        {"twice", {AffineTm::IDENTITY, AffineTm::IDENTITY}, false, true},
        {"moving", {AffineTm::IDENTITY}, true, true},
    };
    for (const Case& c : cases) {
        RivavoDizo::initLib();
        Core core;
        Scene scene;
        core.context.scene = &scene;
        core.setInt(PropertyId::ACCELERATION_STRUCTURE, 1);
        std::mt19937 rng(4);
        scene.groups.push(randomGroup(rng, 40, 0, false));
        for (const AffineTm& tm : c.placements) {
            auto* instance = new SceneInstance();
            instance->group = scene.groups[0];
            instance->tm = tm;
            if (c.animated) {
                instance->tmCount = 2;
                instance->tms = {tm, scaleTranslate(1.f, Dir(0, 1, 0))};
            }
            scene.instances.push(instance);
        }
        core.engine.session = std::make_unique<RenderSession>(&core.context);
        buildSessionStructures(core.engine);
        EXPECT_EQ(core.context.instancesStructure != nullptr, c.expected) << c.name;
        delete core.context.accStructure;
        delete core.context.instancesStructure;
        core.context.accStructure = nullptr;
        core.context.instancesStructure = nullptr;
        globalStats.switchPhase(PHASE_IDLE);
        RivavoDizo::cleanupLib();
    }
}

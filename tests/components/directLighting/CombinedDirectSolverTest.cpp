#include "components/directLighting/CombinedDirectSolver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "host/SettingsStore.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/LightSample.h"
#include "scene/materials/ShadeContext.h"
#include "tests/components/directLighting/DirectSolverTestSupport.h"

namespace {

using DirectSolverTest::FakeLight;

class CombinedDirectSolverTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }

    std::unique_ptr<CombinedDirectSolver> solverFor(float local, float global) {
        settings.set(PropertyId::LIGHT_SOLVER_LOCAL_FRAC, PropertyValue::ofFloat(local));
        settings.set(PropertyId::LIGHT_SOLVER_GLOBAL_FRAC, PropertyValue::ofFloat(global));
        auto solver = std::make_unique<CombinedDirectSolver>(settings);
        Rarazo::Stack<Abstract::Light*, int> stack;
        for (auto& light : lights) stack.push(light.get());
        solver->init(stack, BoundingBox<Pos>(Pos(0, 0, 0), Pos(4, 0, 0)));  // scale 1
        return solver;
    }

    SettingsStore settings;
    std::vector<std::unique_ptr<FakeLight>> lights;
};

}  // namespace

TEST_F(CombinedDirectSolverTest, StrategyFractionsFollowTheSettingsAndTheLightCount) {
    struct Case {
        int lights;
        float local, global;
        float expected[3];
    } cases[] = {
        {3, 0.33f, 0.33f, {0.33f, 0.33f, 0.34f}},
        {3, 0.8f, 0.5f, {0.8f, 0.2f, 0.f}},     // global limited to what local leaves
        // Too many lights for the local strategy: global and uniform keep their ratio.
        {16, 0.33f, 0.33f, {0.f, 0.33f / 0.67f, 0.34f / 0.67f}},
        {16, 1.f, 0.f, {0.f, 0.5f, 0.5f}},      // nothing left to renormalise: halves
    };
    for (const Case& c : cases) {
        lights.clear();
        for (int i = 0; i < c.lights; ++i) lights.push_back(std::make_unique<FakeLight>(1.f, false));
        auto solver = solverFor(c.local, c.global);
        EXPECT_NEAR(solver->localFrac, c.expected[0], 1e-6f) << c.lights << " " << c.local;
        EXPECT_NEAR(solver->globalFrac, c.expected[1], 1e-6f) << c.lights << " " << c.local;
        EXPECT_NEAR(solver->uniformFrac, c.expected[2], 1e-6f) << c.lights << " " << c.local;
    }
}

TEST_F(CombinedDirectSolverTest, InfiniteLightsAreCappedAtTwiceTheRestAndDarkLightsExcluded) {
    lights.push_back(std::make_unique<FakeLight>(1.f, false));
    lights.push_back(std::make_unique<FakeLight>(1.f, false));
    lights.push_back(std::make_unique<FakeLight>(20.f, true));  // ten times the rest
    lights.push_back(std::make_unique<FakeLight>(0.f, false));  // never chosen
    auto solver = solverFor(0.33f, 0.33f);
    ASSERT_EQ(solver->candidateCount(), 3);
    EXPECT_EQ(lights[3]->selectionIndex, -1);
    EXPECT_NEAR(solver->candidate(2).weight, 4.f / 6.f, 1e-6f);  // 2 x (1 + 1) of 6
    EXPECT_NEAR(solver->candidate(0).weight, 1.f / 6.f, 1e-6f);
    EXPECT_NEAR(solver->candidate(2).cumulative, 1.f, 1e-6f);
}

// The probabilities the solver reports must be the frequencies with which its samples choose
// each light: otherwise the estimate is biased.
TEST_F(CombinedDirectSolverTest, ReportedSelectionProbabilitiesMatchTheChoices) {
    lights.push_back(std::make_unique<FakeLight>(1.f, false, 5.f));
    lights.push_back(std::make_unique<FakeLight>(3.f, false, 1.f));
    lights.push_back(std::make_unique<FakeLight>(6.f, false, 0.f));
    auto solver = solverFor(0.4f, 0.4f);
    Rarazo::ShadeContext ctx;
    Rarazo::LocalLightDistribution work;
    const int n = 30000;
    std::vector<Vector2> u(n);
    for (int i = 0; i < n; ++i) u[std::size_t(i)] = Vector2((float(i) + 0.5f) / float(n), 0.5f);
    std::vector<LightSample> out(n);
    std::vector<Pos> points(n);
    int counts[3] = {0, 0, 0};
    for (int start = 0; start < n; start += 128) {
        const int m = std::min(128, n - start);
        solver->sample(ctx, Pos(0, 0, 0), Dir(0, 0, 1), work, m, &u[std::size_t(start)],
                       &out[std::size_t(start)], &points[std::size_t(start)]);
    }
    float probabilities[3];
    for (int i = 0; i < n; ++i) {
        const int light = DirectSolverTest::chosenIndex(out[std::size_t(i)]);
        ++counts[light];
        probabilities[light] = out[std::size_t(i)].pdf();  // pdf 1 times the choice
    }
    float sum = 0.f;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(float(counts[k]) / float(n), probabilities[k], 2e-3f) << "light " << k;
        EXPECT_FLOAT_EQ(solver->selectionProbability(*lights[std::size_t(k)], ctx, Pos(0, 0, 0),
                                                     Dir(0, 0, 1), work),
                        probabilities[k]);
        sum += probabilities[k];
    }
    EXPECT_NEAR(sum, 1.f, 1e-5f);
}

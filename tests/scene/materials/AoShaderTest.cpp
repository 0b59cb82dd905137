#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/RenderSession.h"
#include "core/Stats.h"
#include "scene/geometry/NaiveAccStructure.h"
#include "scene/materials/AoShader.h"
#include "scene/materials/ShadeContext.h"
#include "tests/scene/geometry/AccTestSupport.h"
#include "tests/scene/materials/bsdf/BsdfTestSupport.h"

TEST(AoShaderTest, RayCountScalesWithTheMultiplierAndNeverDropsBelowFour) {
    const AoShader ao(10, 1.f, 1.f, false);
    EXPECT_EQ(ao.rayCount(1.f), 10);
    EXPECT_EQ(ao.rayCount(0.1f), 4);
    EXPECT_EQ(ao.rayCount(0.5f), 5);
    EXPECT_EQ(AoShader(100, 1.f, 1.f, false).rayCount(2.f), 200);
}

// A point at the origin facing +x under a wide wall at x = 1 (opaque, or passing 0.25, 0.5, 1):
// the rays traced per call, and the occlusion within the distance, through the wall's
// transmission and the contrast exponent.
TEST(AoShaderTest, EvalTracesTheFlooredRayCountAndMeasuresTheWall) {
    AccTest::Core core;
    std::vector<std::unique_ptr<AccTest::TestMaterial>> walls;
    walls.push_back(std::make_unique<AccTest::TestMaterial>(true, XYZ(1.f)));
    walls.push_back(std::make_unique<AccTest::TestMaterial>(true, XYZ(0.75f, 0.5f, 0.f)));
    struct Case {
        const char* name;
        int samples;
        float multiplier;
        float maxDistance;
        bool invert;
        std::uint32_t wall;
        float contrast;
        int expectedRays;
        float expected;
    } cases[] = {
        {"all rays blocked", 10, 1.f, 5.f, false, 0, 1.f, 10, 1.f},
        {"floor of four rays", 10, 0.1f, 5.f, false, 0, 1.f, 4, 1.f},
        {"wall beyond the distance", 10, 1.f, 0.5f, false, 0, 1.f, 10, 0.f},
        {"inverted: away from the wall", 10, 1.f, 5.f, true, 0, 1.f, 10, 0.f},
        {"faint vertex traces nothing", 10, 0.04f, 5.f, false, 0, 1.f, 0, 0.f},
        // Transmitted share (0.25 + 0.5 + 1) / 3: occlusion 5/12, squared by the contrast.
        {"transparent wall and contrast", 10, 1.f, 5.f, false, 1, 2.f, 10,
         (5.f / 12.f) * (5.f / 12.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInstance instance;
        for (auto& m : walls) instance.materials.push(m.get());
        SceneGeometryGroup group;
        AccTest::addSquareX(group, 1.f, -1e4f, 1e4f, -1e4f, 1e4f, c.wall);
        NaiveAccStructure structure(group);
        Scene scene;
        Context context;
        context.scene = &scene;
        RenderSession session(&context);
        session.accStructure = &structure;
        session.rootInstance = &instance;
        session.sceneDiagonal = 10.f;

        BsdfTest::CountingSampler sampler(5);
        Rarazo::ShadeContext ctx;
        ctx.hit.position = Pos(0, 0, 0);
        ctx.hit.geometricNormal = Dir(1, 0, 0);
        ctx.N = Dir(1, 0, 0);
        ctx.d = Dir(-1, 0, 0);
        ctx.session = &session;
        ctx.sampler = &sampler;
        ctx.sampleMultiplier = c.multiplier;
        // A narrow lobe (spread 8): all but 5e-7 of it meets the wall within 1 / cos < 5.
        const AoShader ao(c.samples, 8.f, c.contrast, c.invert);
        const std::uint64_t rays = globalStats.sum(STAT_RAYS);
        const float occlusion = ao.eval(ctx, c.maxDistance);
        EXPECT_EQ(globalStats.sum(STAT_RAYS) - rays, std::uint64_t(c.expectedRays));
        EXPECT_NEAR(occlusion, c.expected, 1e-5f);
    }
}

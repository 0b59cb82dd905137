#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/RenderSession.h"
#include "core/Stats.h"
#include "scene/geometry/NaiveAccStructure.h"
#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/PointLight.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "tests/scene/geometry/AccTestSupport.h"
#include "tests/scene/lights/LightTestSupport.h"

namespace {

using LightTest::PI_D;

/// A Lambertian reflector of albedo `albedo` about the block's normal, nothing else.
class LambertTestBsdf : public Abstract::Bsdf {
public:
    explicit LambertTestBsdf(float albedo) : albedo(albedo) {}
    void prepare(Rarazo::ShadeContext&) const override {}
    void eval(const Rarazo::BsdfBlock& block, const Dir&, const Dir* wi, int n,
              BsdfComponents* values, float* pdfs) const override {
        for (int i = 0; i < n; ++i) {
            const float c = dot(block.n, wi[i]);
            values[i] = BsdfComponents{};
            pdfs[i] = 0.f;
            if (c > 0.f) {
                values[i].diffuse = XYZ(albedo / float(PI_D));
                pdfs[i] = c / float(PI_D);
            }
        }
    }
    void sample(const Rarazo::BsdfBlock&, const Dir&, Abstract::SampleSource&, const Vector2*, int,
                Dir*, BsdfComponents*, float*) const override {}
    int sampleSpecular(const Rarazo::BsdfBlock&, const Dir&, float, Dir&, XYZ&,
                       float&) const override {
        return 0;
    }
    float albedo;
};

class LambertTestMaterial : public Abstract::Material {
public:
    explicit LambertTestMaterial(float albedo) : Material(0) {
        setBsdf(std::make_unique<LambertTestBsdf>(albedo));
    }
    void exportMtl(const std::string&, FileWriter&) const override {}
};

/// A shading point at `p` with normal `n`, seen from along the normal.
Rarazo::ShadeContext shadeContext(const Abstract::Material& m, const Pos& p, const Dir& n,
                                  float time = 0.f, const RenderSession* session = nullptr) {
    Rarazo::ShadeContext ctx;
    ctx.material = &m;
    ctx.hit.position = p;
    ctx.N = n;
    ctx.bsdf.n = n;
    ctx.d = -n;
    ctx.time = time;
    ctx.session = session;
    return ctx;
}

// A white Lambertian point at distance r from a light of intensity I, at angle theta: the diffuse
// component is I cos(theta) / r^2 with falloff, I cos(theta) without (at every distance).
TEST(PointLightTest, IlluminationOfALambertianPoint) {
    const LambertTestMaterial white(1.f);
    struct Case {
        float r, theta;
        bool inverseSquare;
    } cases[] = {{0.5f, 0.f, true},  {2.f, 0.f, true},  {10.f, 1.f, true},
                 {0.5f, 0.f, false}, {2.f, 0.f, false}, {1000.f, 1.f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "r " << c.r << ", theta " << c.theta << ", falloff " << c.inverseSquare);
        const Pos p(1, 2, 3);
        const Dir n(0, 0, 1);
        const Dir toLight(std::sin(c.theta), 0.f, std::cos(c.theta));
        const PointLight light(c.inverseSquare, XYZ(2.f, 3.f, 4.f), p + toLight * c.r);
        XYZ shadow(-1.f);
        const BsdfComponents result = light.getIllumination(shadeContext(white, p, n), shadow);
        EXPECT_EQ(shadow, XYZ::WHITE);  // no session: nothing can occlude
        const float falloff = c.inverseSquare ? 1.f / (c.r * c.r) : 1.f;
        const float cosine = std::cos(c.theta);
        EXPECT_NEAR(result.diffuse.x, 2.f * cosine * falloff, 1e-4f * 2.f * falloff);
        EXPECT_NEAR(result.diffuse.z, 4.f * cosine * falloff, 1e-4f * 4.f * falloff);
        EXPECT_TRUE(result.reflect.isBlack());

        // The batched samples carry the same illumination: L cos / pdf = pi I cos / r^2.
        Vector2 u[4];
        LightSample out[4];
        Pos points[4];
        light.sampleIllumination(0.f, p, u, 4, out, points);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(points[i], light.position.at(0.f));
            EXPECT_NEAR(out[i].radiance().y * cosine / out[i].pdf() / float(PI_D),
                        3.f * cosine * falloff, 1e-4f * 3.f * falloff);
        }
    }
}

// Light below the surface: the BSDF pdf is 0, so nothing is computed and no ray is traced; the
// light at the shading point itself gives nothing (no division by zero).
TEST(PointLightTest, NoIlluminationBehindTheSurfaceOrAtTheLight) {
    const LambertTestMaterial white(1.f);
    const Pos p(0, 0, 0);
    XYZ shadow(1.f);
    const PointLight below(true, XYZ(1.f), Pos(0, 0, -1));
    BsdfComponents r = below.getIllumination(shadeContext(white, p, Dir(0, 0, 1)), shadow);
    EXPECT_TRUE(r.sum().isBlack());
    EXPECT_TRUE(shadow.isBlack());

    const PointLight at(true, XYZ(1.f), p);
    shadow = XYZ(1.f);
    r = at.getIllumination(shadeContext(white, p, Dir(0, 0, 1)), shadow);
    EXPECT_TRUE(r.sum().isBlack());
    EXPECT_TRUE(r.sum().isFinite());
    Vector2 u;
    LightSample s;
    Pos q;
    at.sampleIllumination(0.f, p, &u, 1, &s, &q);
    EXPECT_TRUE(s.radiance().isBlack());
    EXPECT_EQ(s.pdf(), 1.f);
    EXPECT_EQ(at.estimateContribution(0.f, p, Dir(0, 0, 1)), 0.f);
    // A light almost on the point stays finite.
    const PointLight close(true, XYZ(1.f), Pos(0, 0, 1e-30f));
    r = close.getIllumination(shadeContext(white, p, Dir(0, 0, 1)), shadow);
    EXPECT_TRUE(r.diffuse.isFinite());
    EXPECT_TRUE(std::isfinite(close.estimateContribution(0.f, p, Dir(0, 0, 1))));
}

// The shadow ray goes through the session's transmission query from the shading point to just
// before the light, counts one ray and one shadow ray, and is returned apart from the result.
TEST(PointLightTest, ShadowRayThroughTheScene) {
    AccTest::Core core;
    std::vector<std::unique_ptr<AccTest::TestMaterial>> blockers;
    blockers.push_back(std::make_unique<AccTest::TestMaterial>(true, XYZ(1.f)));
    blockers.push_back(std::make_unique<AccTest::TestMaterial>(true, XYZ(0.75f, 0.5f, 0.f)));
    SceneInstance instance;
    for (auto& m : blockers) instance.materials.push(m.get());
    SceneGeometryGroup group;
    AccTest::addSquareX(group, 1.f, -1.f, 1.f, -1.f, 1.f, 1);  // partly transparent at x = 1
    AccTest::addSquareX(group, 3.f, -1.f, 1.f, -1.f, 1.f, 0);  // opaque at x = 3
    NaiveAccStructure structure(group);
    Scene scene;
    Context context;
    context.scene = &scene;
    RenderSession session(&context);
    session.accStructure = &structure;
    session.rootInstance = &instance;
    session.sceneDiagonal = 10.f;

    const LambertTestMaterial white(1.f);
    const Dir n(1, 0, 0);
    struct Case {
        float lightX;
        XYZ shadow;
    } cases[] = {{0.5f, XYZ::WHITE}, {2.f, XYZ(0.25f, 0.5f, 1.f)}, {5.f, XYZ::BLACK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lightX);
        const PointLight light(true, XYZ(1.f), Pos(c.lightX, 0.1f, 0.2f));
        const std::uint64_t rays = globalStats.sum(STAT_RAYS);
        const std::uint64_t shadowRays = globalStats.sum(STAT_SHADOW_RAYS);
        XYZ shadow;
        const BsdfComponents r = light.getIllumination(
            shadeContext(white, Pos(0, 0.1f, 0.2f), n, 0.f, &session), shadow);
        EXPECT_EQ(globalStats.sum(STAT_RAYS), rays + 1);
        EXPECT_EQ(globalStats.sum(STAT_SHADOW_RAYS), shadowRays + 1);
        EXPECT_NEAR(shadow.x, c.shadow.x, 1e-6f);
        EXPECT_NEAR(shadow.y, c.shadow.y, 1e-6f);
        EXPECT_NEAR(shadow.z, c.shadow.z, 1e-6f);
        EXPECT_NEAR(r.diffuse.x, 1.f / (c.lightX * c.lightX), 1e-4f);  // not shadowed here
    }
}

// Photons leave the light's position uniformly over the sphere of directions (chi-square), carry
// the intensity the light delivers (pi times its own, as getIllumination applies), and say so in
// their densities; power and estimates use the animated values.
TEST(PointLightTest, PhotonsPowerAndAnimation) {
    Rarazo::Animated<XYZ> intensity;
    intensity.samples = {XYZ(1.f), XYZ(3.f)};
    Rarazo::Animated<Pos> position;
    position.samples = {Pos(0, 0, 0), Pos(4, 0, 0)};
    const PointLight light(true, intensity, position);
    EXPECT_FLOAT_EQ(light.getPower(), float(2.0 * 4.0 * PI_D));

    LightTest::expectEmissionDensitiesMatchPhotons(light, 2000, 98);
    LightTest::Uniforms uniforms(97);
    std::vector<std::int64_t> cells(10 * 20, 0);
    for (int i = 0; i < 40000; ++i) {
        EmittedPhoton ph;
        light.emitPhoton(0.25f, uniforms.next(), uniforms.next(), ph);
        ASSERT_EQ(ph.origin, Pos(1, 0, 0));
        ASSERT_NEAR(length(ph.direction), 1.f, 1e-5f);
        ASSERT_EQ(ph.normal, ph.direction);
        ASSERT_FLOAT_EQ(ph.power.x, 1.5f * float(PI_D));
        ASSERT_EQ(ph.areaPdf, 0.f);
        ASSERT_FLOAT_EQ(ph.directionPdf, 0.07957747f);
        const Vector2 sq = LightTest::sphereToSquare(ph.direction);
        ++cells[std::clamp(int(sq.x * 10), 0, 9) * 20 + std::clamp(int(sq.y * 20), 0, 19)];
    }
    EXPECT_GT(chiSquareUniform(cells).pValue, 1e-3);

    // A point light is never hit.
    HitGeometry hit;
    float areaPdf = 1.f;
    EXPECT_TRUE(light.getEmissionAt(0.f, hit, Dir(0, 0, 1), areaPdf).isBlack());
    EXPECT_EQ(areaPdf, 0.f);
    const LightRadiance r = light.getRadiance(0.f, Pos(1, 1, 1), normalize(Dir(-1, -1, -1)));
    EXPECT_TRUE(r.L.isBlack());
    EXPECT_EQ(r.pdf, 0.f);

    // At t = 1 the light sits at x = 4 with intensity 3: pi 3 / 2^2 at x = 2.
    Vector2 u;
    LightSample s;
    Pos q;
    light.sampleIllumination(1.f, Pos(2, 0, 0), &u, 1, &s, &q);
    EXPECT_EQ(q, Pos(4, 0, 0));
    EXPECT_NEAR(s.radiance().x, PI_D * 3.0 / 4.0, 1e-5);
    EXPECT_GT(light.estimateContribution(1.f, Pos(3, 0, 0), Dir(1, 0, 0)),
              light.estimateContribution(1.f, Pos(-3, 0, 0), Dir(1, 0, 0)));
}

}  // namespace

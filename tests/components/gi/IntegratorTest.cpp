#include "components/gi/Integrator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/RenderFixture.h"

namespace {

// Furnace scenes: uniform white light from every direction, so that the exact answer is known.
class FurnaceTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        scene.environment = ColorOrMap<XYZ>(environment);
    }

    // Mean beauty over the centre 2 x 2 pixels.
    Rgb centre(int samples) {
        Rgb sum;
        for (int y = SIZE / 2 - 1; y <= SIZE / 2; ++y)
            for (int x = SIZE / 2 - 1; x <= SIZE / 2; ++x) sum += renderPixel(x, y, samples);
        return sum * 0.25f;
    }

    const XYZ environment{1.f, 1.f, 1.f};
};

void expectNear(const Rgb& got, const Rgb& want, float relative) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c], relative * std::fabs(want[c])) << "channel " << c;
    }
}

}  // namespace

// A convex diffuse object inside a uniform environment reflects albedo x environment, whatever
// the direct-lighting mode: light sampling, BSDF sampling and their MIS combination must all
// add up to the same radiance (a white-furnace test of the whole estimator).
TEST_F(FurnaceTest, ConvexDiffuseObjectReflectsAlbedoTimesEnvironment) {
    struct Case {
        float albedo;
        int directMode;
    } cases[] = {{1.f, 2}, {0.8f, 2}, {0.8f, 0}, {0.8f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "albedo " << c.albedo << " mode " << c.directMode);
        setInt(PropertyId::GI_PATHTRACING_DIRECT_MODE, c.directMode);
        setInt(PropertyId::PATHTRACING_SAMPLES, 8);
        addSphere(Pos(0.f, 0.f, -4.f), 1.f, addDiffuse(XYZ(c.albedo)));
        begin();
        // 1024 samples x 4 pixels: the light-sampling-only mode, the noisiest, has a standard
        // error below 1% here; 3.5% is more than four of them.
        expectNear(centre(1024), xyzToRgb(environment * c.albedo), 0.035f);
        // The background shows the environment itself and is transparent.
        expectNear(renderPixel(0, 0, 1), xyzToRgb(environment), 1e-5f);
        EXPECT_NEAR(frameBuffer.linearValue(FrameBuffer::ALPHA, 0, 0).r, 0.f, 1e-6f);
        EXPECT_NEAR(frameBuffer.linearValue(FrameBuffer::ALPHA, SIZE / 2, SIZE / 2).r, 1.f, 1e-6f);
        endRender();
        clearScene();
    }
}

// An integrating sphere: a diffuse spherical cavity of albedo rho with a port of area fraction f
// open to a uniform environment L. Every point of a sphere's inner wall sees every other wall
// patch with the same cosine-weighted factor (its area over the sphere's), so the wall radiance
// solves L_w = rho (f L + (1 - f) L_w): L_w = rho f L / (1 - rho (1 - f)). Converging to it
// checks the whole interreflection series, light sampling through the port and the MIS of
// emitters found by BSDF rays.
TEST_F(FurnaceTest, IntegratingSphereConvergesToTheInterreflectionSeries) {
    setInt(PropertyId::PATHTRACING_SAMPLES, 1);
    setInt(PropertyId::RAYCASTER_MAX_DEPTH, 20);  // the series' remainder is (3/8)^20 here
    const float rho = 0.5f;
    const std::uint32_t wall = addDiffuse(XYZ(rho));
    // Port: the cap within 60 degrees of +y, f = (1 - cos 60 deg) / 2. The camera at the centre
    // looks down -z at the side wall, away from the port and from the pole at -y, where many
    // thin triangles meet in one vertex.
    const int rings = 48, segments = 96;
    const float capTheta = 3.14159265f / 3.f;
    auto point = [&](int i, int j) {
        if (i == rings) return Pos(0.f, -1.f, 0.f);
        const float theta = capTheta + (3.14159265f - capTheta) * float(i) / float(rings);
        const float phi = 6.2831853f * float(j) / float(segments);
        return Pos(std::sin(theta) * std::cos(phi), std::cos(theta),
                   std::sin(theta) * std::sin(phi));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const Pos a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1),
                      d = point(i, j + 1);
            // Wound so that the normals face the centre, where the rays come from.
            if (i + 1 < rings) addTriangle(a, b, c, wall);
            addTriangle(a, c, d, wall);
        }
    }
    begin();
    const float f = (1.f - std::cos(capTheta)) * 0.5f;
    const float expected = rho * f / (1.f - rho * (1.f - f));
    expectNear(centre(1024), xyzToRgb(environment * expected), 0.04f);
}

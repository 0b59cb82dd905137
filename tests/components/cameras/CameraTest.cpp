#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "components/cameras/OrthogonalCamera.h"
#include "components/cameras/PerspectiveCamera.h"
#include "core/ComponentsFactory.h"

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// A camera at (1, 2, 3) looking down -z with a 90 degree field of view, image y down.
CameraData baseData() {
    CameraData d;
    d.origin = Pos(1, 2, 3);
    d.target = Pos(1, 2, -7);
    d.horizontal = Dir(1, 0, 0);
    d.vertical = Dir(0, -1, 0);
    d.fov = PI / 2;
    d.focusDistance = 5.f;
    d.fStop = 2.f;
    d.filmWidth = 0.036f;
    return d;
}

LimitedRay rayThrough(const Abstract::Camera& camera, Vector2 pixel, float time = 0.5f,
                      Vector2 lens = Vector2(0.5f, 0.5f)) {
    XYZ weight;
    LimitedRay ray;
    camera.generateRays(&time, &pixel, &lens, 1, &weight, &ray);
    EXPECT_EQ(weight, XYZ::WHITE);
    return ray;
}

std::unique_ptr<Abstract::Camera> make(const CameraData& d, Pixel res = Pixel(200, 100)) {
    return std::unique_ptr<Abstract::Camera>(
        ComponentsFactory::getCamera(res, Bucket(0, 0, res.x, res.y), d, false));
}

void expectNear(const Dir& a, const Dir& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST(PerspectiveCamera, CentrePixelLooksAlongTheViewAxis) {
    const auto camera = make(baseData());
    const LimitedRay ray = rayThrough(*camera, Vector2(100, 50));
    expectNear(ray.direction, Dir(0, 0, -1), 1e-6f, "centre");
    EXPECT_EQ(ray.origin, Pos(1, 2, 3));
    // 90 degree horizontal field of view: the right edge of the frame is 45 degrees off axis,
    // and pixel y grows downwards.
    expectNear(rayThrough(*camera, Vector2(200, 50)).direction, normalize(Dir(1, 0, -1)), 1e-6f,
               "right edge");
    EXPECT_LT(rayThrough(*camera, Vector2(100, 100)).direction.y, 0.f);
}

TEST(PerspectiveCamera, RegionRendersItsPartOfTheFullFrame) {
    CameraData d = baseData();
    d.region[0] = 0.5f;  // the right half: 100 rendered pixels are half of a 200-pixel frame
    const auto half = make(d, Pixel(100, 100));
    const auto full = make(baseData(), Pixel(200, 100));
    for (float x : {0.f, 37.5f, 100.f}) {
        expectNear(rayThrough(*half, Vector2(x, 20)).direction,
                   rayThrough(*full, Vector2(x + 100, 20)).direction, 1e-6f, "half frame");
    }
}

TEST(PerspectiveCamera, StaticCameraGivesTheSameRayAtEveryTime) {
    const auto camera = make(baseData());
    const LimitedRay a = rayThrough(*camera, Vector2(13, 71), 0.f);
    for (float t : {0.3f, 1.f}) {
        const LimitedRay b = rayThrough(*camera, Vector2(13, 71), t);
        EXPECT_EQ(a.origin, b.origin);
        EXPECT_EQ(a.direction, b.direction);
    }
}

TEST(PerspectiveCamera, AnimatedEyeMovesWithTimeUpToTheLastSample) {
    CameraData d = baseData();
    d.origin.samples = {Pos(0, 0, 0), Pos(2, 0, 0), Pos(4, 0, 0)};
    d.target.value = Pos(0, 0, -10);
    const auto camera = make(d);
    EXPECT_EQ(rayThrough(*camera, Vector2(100, 50), 0.f).origin, Pos(0, 0, 0));
    EXPECT_EQ(rayThrough(*camera, Vector2(100, 50), 0.25f).origin, Pos(1, 0, 0));
    EXPECT_EQ(rayThrough(*camera, Vector2(100, 50), 1.f).origin, Pos(4, 0, 0));
}

TEST(PerspectiveCamera, ClippingIsMeasuredAlongTheViewAxis) {
    CameraData d = baseData();
    d.clipNear = 1.f;
    d.clipFar = 10.f;
    const auto camera = make(d);
    const LimitedRay centre = rayThrough(*camera, Vector2(100, 50));
    const LimitedRay edge = rayThrough(*camera, Vector2(200, 50));
    EXPECT_FLOAT_EQ(centre.tMin, 1.f);
    EXPECT_FLOAT_EQ(centre.tMax, 10.f);
    EXPECT_FLOAT_EQ(edge.tMin, std::sqrt(2.f));  // 1 / cos 45 degrees
    EXPECT_FLOAT_EQ(edge.tMax, 10.f * std::sqrt(2.f));
}

TEST(PerspectiveCamera, ImagePositionInvertsRayGeneration) {
    const auto camera = make(baseData());
    for (Vector2 pixel : {Vector2(100, 50), Vector2(3.25f, 97.5f), Vector2(199, 1)}) {
        const LimitedRay ray = rayThrough(*camera, pixel, 0.2f);
        const Vector2 back = camera->getImagePosition(0.2f, ray.origin + ray.direction * 7.f);
        EXPECT_NEAR(back.x, pixel.x, 1e-3f);
        EXPECT_NEAR(back.y, pixel.y, 1e-3f);
    }
    for (Pos behind : {Pos(1, 2, 4), Pos(1, 2, 3), Pos(5, 2, 3)}) {
        const Vector2 p = camera->getImagePosition(0.5f, behind);
        EXPECT_TRUE(std::isinf(p.x) && std::isinf(p.y)) << behind.x << " " << behind.z;
    }
}

TEST(PerspectiveCamera, ApertureCentreAndFocusPlane) {
    CameraData d = baseData();
    d.dofEnabled = true;
    const float radius = (d.filmWidth / 2.f) / (2.f * d.fStop);  // focal / (2 fStop), fov 90
    for (bool bokeh : {false, true}) {
        d.bokehEnabled = bokeh;
        const auto camera = make(d);
        if (!bokeh) {
            EXPECT_EQ(rayThrough(*camera, Vector2(40, 60)).origin, Pos(1, 2, 3))
                << "lens sample (0.5, 0.5) is the lens centre";
        }
        // Rays of one pixel from anywhere on the aperture meet on the plane in focus and start
        // within the lens radius of the eye.
        const LimitedRay pinhole = rayThrough(*make(baseData()), Vector2(40, 60));
        const Pos focus = pinhole.origin + pinhole.direction * (5.f / -pinhole.direction.z);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        for (int i = 0; i < 200; ++i) {
            const LimitedRay r =
                rayThrough(*camera, Vector2(40, 60), 0.5f, Vector2(u(rng), u(rng)));
            EXPECT_LE(length(r.origin - Pos(1, 2, 3)), radius * 1.0001f);
            EXPECT_NEAR(r.origin.z, 3.f, 1e-6f) << "the aperture lies across the view axis";
            const Pos hit = r.origin + r.direction * ((focus.z - r.origin.z) / r.direction.z);
            EXPECT_NEAR(length(hit - focus), 0.f, 1e-4f);
        }
    }
}

TEST(PerspectiveCamera, PolygonalApertureIsCoveredEvenly) {
    CameraData d = baseData();
    d.dofEnabled = d.bokehEnabled = true;
    d.bokehBlades = 5;
    const auto camera = make(d);
    // Each blade triangle gets a fifth of the samples: count samples per angular sector.
    int sectors[5] = {};
    const int n = 5000;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int i = 0; i < n; ++i) {
        const Pos o = rayThrough(*camera, Vector2(100, 50), 0.5f, Vector2(u(rng), u(rng))).origin;
        const Dir local = o - Pos(1, 2, 3);
        float angle = std::atan2(local.y, local.x);
        if (angle < 0) angle += 2 * PI;
        ++sectors[std::min(int(angle / (2 * PI / 5)), 4)];
    }
    // The lens frame's axes are turned against x/y, so sectors are offset but equal in size:
    // chi-square over 5 bins, 4 degrees of freedom, 99.9% quantile 18.47.
    double chi2 = 0;
    for (int s : sectors) chi2 += (s - n / 5.0) * (s - n / 5.0) / (n / 5.0);
    EXPECT_LT(chi2, 18.47);
}

TEST(PerspectiveCamera, ImageApertureSamplesOnlyLitRectangles) {
    CameraData d = baseData();
    d.dofEnabled = d.bokehEnabled = true;
    d.bokehImage = Rarazo::Bitmap<Rgb>(8, 8, Rgb::BLACK);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) d.bokehImage(x, y) = Rgb::WHITE;  // one lit quadrant
    }
    const auto camera = make(d);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    Dir sum;
    for (int i = 0; i < 500; ++i) {
        sum += rayThrough(*camera, Vector2(100, 50), 0.5f, Vector2(u(rng), u(rng))).origin -
               Pos(1, 2, 3);
    }
    // Every sample comes from the same quadrant, so the mean is well off the lens centre.
    EXPECT_GT(length(sum / 500.f), 0.1f * (d.filmWidth / 2.f) / (2.f * d.fStop));
}

TEST(PerspectiveCamera, ImportanceAndProjectedSize) {
    const auto camera = make(baseData());
    Pos lensPoint;
    Vector2 pixel;
    const XYZ w =
        camera->evalImportance(0.5f, Pos(1, 2, -2), Vector2(0.5f, 0.5f), lensPoint, pixel);
    EXPECT_EQ(lensPoint, Pos(1, 2, 3));
    EXPECT_NEAR(pixel.x, 100.f, 1e-4f);
    EXPECT_NEAR(pixel.y, 50.f, 1e-4f);
    // On axis: dist = focus distance 5, cos 1, pixel area (2 * 5 / 200)^2, 20000 pixels.
    const float area = (10.f / 200.f) * (10.f / 200.f);
    EXPECT_NEAR(w.x, 25.f / (area * 20000.f), 1e-3f);
    EXPECT_NEAR(w.f[3], w.x, 1e-3f);
    EXPECT_EQ(camera->evalImportance(0.5f, Pos(1, 2, 9), Vector2(0.5f, 0.5f), lensPoint, pixel),
              XYZ::BLACK)
        << "behind the eye";
    // A surface facing the camera 10 units away: one pixel spans 10 * 2 tan(45) / 200.
    EXPECT_NEAR(camera->getProjectedSize(0.5f, Pos(1, 2, -7), Dir(0, 0, 1)), 0.1f, 1e-5f);
    const Pos tri[3] = {Pos(1, 2, -7), Pos(2, 2, -7), Pos(1, 3, -7)};
    EXPECT_GT(camera->getProjectedTriangleSize(0.5f, tri), 1.f);
    // An edge one pixel footprint long spans one pixel.
    EXPECT_NEAR(camera->getProjectedEdgeSize(0.5f, Pos(1, 2, -7), Dir(0.1f, 0, 0), Dir(0, 0, 1)),
                1.f, 1e-3f);
}

// Light reaching the lens at a lens point from p lands on the pixel whose camera ray from that
// lens point passes through p: a point in focus lands on one pixel from every lens point, one
// out of focus on a disk of them (its circle of confusion).
TEST(PerspectiveCamera, ImportanceFindsThePixelThroughTheLensPoint) {
    CameraData d = baseData();
    d.dofEnabled = true;
    d.filmWidth = 2.f;  // an aperture of radius 0.5: wide blur
    const auto camera = make(d);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    struct Case {
        Pos p;
        bool inFocus;
    };
    for (const Case& c : {Case{Pos(2.f, 1.5f, -2.f), true}, Case{Pos(0.f, 2.5f, -9.f), false}}) {
        float spread = 0.f;
        Vector2 first;
        for (int i = 0; i < 50; ++i) {
            const Vector2 lens(u(rng), u(rng));
            Pos lensPoint;
            Vector2 pixel;
            const XYZ w = camera->evalImportance(0.5f, c.p, lens, lensPoint, pixel);
            ASSERT_GT(w.y, 0.f);
            const LimitedRay ray = rayThrough(*camera, pixel, 0.5f, lens);
            expectNear(Dir(ray.origin - lensPoint), Dir(0.f), 1e-5f, "lens point");
            expectNear(ray.direction, normalize(c.p - lensPoint), 1e-4f, "ray through p");
            if (i == 0) first = pixel;
            spread = std::max(spread, length(pixel - first));
        }
        if (c.inFocus) {
            EXPECT_LT(spread, 1e-2f);
        } else {
            EXPECT_GT(spread, 5.f);
        }
    }
}

TEST(OrthogonalCamera, ParallelRaysAndInverseProjection) {
    CameraData d = baseData();
    d.type = CameraData::ORTHOGONAL;
    d.orthoWidth = 20.f;
    const auto camera = make(d);
    EXPECT_FALSE(camera->isPerspective());
    const LimitedRay centre = rayThrough(*camera, Vector2(100, 50));
    EXPECT_EQ(centre.direction, Dir(0, 0, -1));
    expectNear(Dir(centre.origin), Dir(1, 2, 3), 1e-5f, "centre starts at the eye");
    const LimitedRay corner = rayThrough(*camera, Vector2(200, 50));
    EXPECT_EQ(corner.direction, Dir(0, 0, -1));
    EXPECT_NEAR(corner.origin.x, 11.f, 1e-5f) << "half the ortho width to the right";
    EXPECT_EQ(corner.tMin, 0.f);
    EXPECT_TRUE(std::isinf(corner.tMax));
    const Vector2 back = camera->getImagePosition(0.5f, Pos(4, 0, -50));
    const LimitedRay again = rayThrough(*camera, back);
    EXPECT_NEAR(again.origin.x, 4.f, 1e-4f);
    EXPECT_NEAR(again.origin.y, 0.f, 1e-4f);
}

}  // namespace

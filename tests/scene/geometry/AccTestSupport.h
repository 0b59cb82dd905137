#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "core/Context.h"
#include "core/RivavoDizo.h"
#include "core/SessionStructures.h"
#include "host/SettingsStore.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/RayHit.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/AbstractMaterial.h"
#include "tests/support/RecordingLogger.h"

namespace AccTest {

/// A logger that also keeps the progress fractions.
class ProgressLogger : public RecordingLogger {
public:
    void progress(float fraction) override { fractions.push_back(fraction); }
    std::vector<float> fractions;
};

/// What a builder needs: settings, a logger for progress and the abort flag, no session; and
/// the engine object over the same context, for the session-level steps.
struct Core {
    Core() {
        PropertyDescriptor::init();
        context.settings = &settings;
        context.logger = &logger;
        engine.context = &context;
        build = structureBuildContext(context);
    }
    void setInt(int id, int value) { settings.set(id, PropertyValue::ofInt(value)); }

    SettingsStore settings;
    ProgressLogger logger;
    Context context;
    RivavoDizo engine;
    BuildContext build;  ///< over `context`
};

/// A shadow-side test material: casts shadows or not, with a constant opacity; remembers the
/// world-space hits it was asked about.
class TestMaterial : public Abstract::Material {
public:
    TestMaterial(bool casts, XYZ opacity) : Material(0), casts(casts), fixedOpacity(opacity) {}
    bool castsShadows() const override { return casts; }
    bool isOpaque() const override {
        return fixedOpacity.x >= 0.999999f && fixedOpacity.y >= 0.999999f &&
               fixedOpacity.z >= 0.999999f;
    }
    XYZ getOpacity(const HitGeometry& hit, const SceneGeometryGroup*) const override {
        hits.push_back(hit);
        return fixedOpacity;
    }
    void exportMtl(const std::string&, FileWriter&) const override {}
    bool casts;
    XYZ fixedOpacity;
    mutable std::vector<HitGeometry> hits;
};

/// Appends a triangle over three new vertices and its face normal.
inline Triangle* addTriangle(SceneGeometryGroup& g, const Pos& a, const Pos& b, const Pos& c,
                             std::uint32_t material = 0) {
    const int v = g.vertices.size();
    g.vertices.push(a);
    g.vertices.push(b);
    g.vertices.push(c);
    const int n = g.normals.size();
    g.normals.push(normalize(cross(b - a, c - a)));
    auto* t = new Triangle(v, v + 1, v + 2, n, n, n, 0, 0, 0, false, false, false);
    t->materialIndex = material;
    g.primitives.push(t);
    return t;
}

/// Appends the square [y0, y1] x [z0, z1] in the plane x = `x`, as two triangles.
inline void addSquareX(SceneGeometryGroup& g, float x, float y0, float y1, float z0, float z1,
                       std::uint32_t material) {
    addTriangle(g, Pos(x, y0, z0), Pos(x, y1, z0), Pos(x, y1, z1), material);
    addTriangle(g, Pos(x, y0, z0), Pos(x, y1, z1), Pos(x, y0, z1), material);
}

inline AffineTm scaleTranslate(float s, const Dir& t) {
    return AffineTm(s, 0, 0, t.x, 0, s, 0, t.y, 0, 0, s, t.z);
}

/// A rotation about the axis `axis` (unit) by `angle`, scaled by `s`, then translated by `t`.
inline AffineTm rotateScaleTranslate(const Dir& axis, float angle, float s, const Dir& t) {
    const float c = std::cos(angle), si = std::sin(angle), k = 1.f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    return AffineTm(s * (c + x * x * k), s * (x * y * k - z * si), s * (x * z * k + y * si), t.x,
                    s * (y * x * k + z * si), s * (c + y * y * k), s * (y * z * k - x * si), t.y,
                    s * (z * x * k - y * si), s * (z * y * k + x * si), s * (c + z * z * k), t.z);
}

/// A group of `count` random primitives in [-1, 1]^3: small triangles of random shape and, one in
/// `sphereEvery`, spheres (static or, with `motion`, motion-blurred over three samples).
inline SceneGeometryGroup* randomGroup(std::mt19937& rng, int count, int sphereEvery, bool motion) {
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    auto* g = new SceneGeometryGroup();
    for (int i = 0; i < count; ++i) {
        const Pos c(u(rng), u(rng), u(rng));
        const float size = 0.05f + 0.2f * std::abs(u(rng));
        if (sphereEvery > 0 && i % sphereEvery == 0) {
            const AffineTm tm = scaleTranslate(size * 0.5f, Dir(c));
            Sphere* s;
            if (motion && i % 2 == 0) {
                Rarazo::Stack<AffineTm, int> samples;
                for (int k = 0; k < 3; ++k) {
                    samples.push(scaleTranslate(size * 0.5f, Dir(c) + Dir(0.1f * k, 0, 0)));
                }
                s = new Sphere(samples, tm);
            } else {
                s = new Sphere(tm);
            }
            g->primitives.push(s);
        } else {
            auto corner = [&] { return c + Dir(u(rng), u(rng), u(rng)) * size; };
            addTriangle(*g, corner(), corner(), corner());
        }
    }
    return g;
}

/// A random ray from inside `box` grown by half its size plus one towards a random point of `box`,
/// with a direction of random length (one in eight rays is axis-parallel instead), random interval
/// and random time.
inline LimitedRay randomRay(std::mt19937& rng, const BoundingBox<Pos>& box, float& time) {
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const Dir d = box.diagonal();
    const Dir grow = d * 0.5f + Dir::ONES;
    LimitedRay ray;
    ray.origin = box.min - grow + Dir(u(rng), u(rng), u(rng)) * (d + grow * 2.f);
    Dir dir = normalize(box.min + Dir(u(rng), u(rng), u(rng)) * d - ray.origin);
    const int kind = int(rng() % 8);
    if (kind < 3) dir = Dir(kind == 0 ? 1.f : 0.f, kind == 1 ? -1.f : 0.f, kind == 2 ? 1.f : 0.f);
    ray.direction = dir * (0.5f + 2.f * u(rng));
    ray.tMin = rng() % 4 == 0 ? 0.3f : 0.f;
    ray.tMax = rng() % 4 == 0 ? 1.f + 3.f * u(rng) : INFINITY;
    time = u(rng);
    return ray;
}

/// The same primitive hit at the same point: the barycentric weights of a triangle, the hit point
/// of a sphere (which keeps no weights before finalize), within 1e-5.
inline void expectSameSurfacePoint(const RayHit& expected, const RayHit& got) {
    if (dynamic_cast<const Triangle*>(expected.primitive)) {
        EXPECT_NEAR(got.geometry.w0(), expected.geometry.w0(), 1e-5f);
        EXPECT_NEAR(got.geometry.w1(), expected.geometry.w1(), 1e-5f);
        // The unnormalised geometric normal tells the side of the surface a ray hits.
        const Dir e = normalize(expected.geometry.geometricNormal);
        const Dir g = normalize(got.geometry.geometricNormal);
        EXPECT_GT(dot(e, g), 0.9999f) << "geometric normals differ";
    } else {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(got.geometry.position[axis], expected.geometry.position[axis], 1e-5f);
        }
    }
}

/// Compares `actual` with `reference` on `rays` random rays aimed into the reference's box; the
/// nearest hits must agree in t, primitive, barycentric weights (1e-5) and the side of the
/// geometric normal. Two primitives at the same distance may swap, rarely unless `manyTies` (scenes
/// built from coincident primitives).
inline void expectSameNearestHits(const Abstract::AccStructure& reference,
                           const Abstract::AccStructure& actual, std::uint32_t seed, int rays,
                           bool manyTies = false) {
    std::mt19937 rng(seed);
    const BoundingBox<Pos> box = reference.getBBox();
    int hits = 0, swapped = 0;
    for (int i = 0; i < rays; ++i) {
        float time;
        const LimitedRay ray = randomRay(rng, box, time);
        RayHit expected, got;
        const bool e = reference.intersect(time, ray, expected);
        const bool g = actual.intersect(time, ray, got);
        ASSERT_EQ(e, g) << "ray " << i;
        if (!e) continue;
        ++hits;
        const float t = expected.geometry.t();
        ASSERT_NEAR(got.geometry.t(), t, 1e-5f * std::max(1.f, std::abs(t))) << "ray " << i;
        if (got.primitive != expected.primitive) {
            ++swapped;
            continue;
        }
        expectSameSurfacePoint(expected, got);
    }
    EXPECT_GT(hits, rays / 50) << "the rays should hit something";
    // Ties at shared edges are rare; a structure that names the wrong primitive is not.
    if (!manyTies) {
        EXPECT_LE(swapped, std::max(2, hits / 100)) << "hits name another primitive at the same t";
    }
}

}  // namespace AccTest

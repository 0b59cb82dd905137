#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "components/AbstractPixelSampler.h"
#include "components/AbstractRandomSampler.h"
#include "components/directLighting/LightingEngine.h"
#include "components/gi/Integrator.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/RenderSession.h"
#include "core/RivavoDizo.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/lights/PointLight.h"
#include "scene/materials/NativeMtl.h"
#include "structs/colors/ColorTransform.h"
#include "tests/support/RecordingLogger.h"

/// A whole engine over a small scene: settings, logger, frame buffer, a session, and a way to
/// render chosen pixels single-threaded through the integrator (deterministic for a fixed
/// seed). Scenes are built with the helpers before `begin`.
class RenderFixture : public ::testing::Test {
protected:
    static constexpr int SIZE = 8;

    void SetUp() override {
        RivavoDizo::initLib();
        setInt(PropertyId::IMAGE_WIDTH, SIZE);
        setInt(PropertyId::IMAGE_HEIGHT, SIZE);
        setInt(PropertyId::IMAGE_REGION_END_X, SIZE);
        setInt(PropertyId::IMAGE_REGION_END_Y, SIZE);
        setInt(PropertyId::RANDOM_SEED, 1234);
        setInt(PropertyId::IMAGE_FILTER, 0);
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
        context.frameBuffer = &frameBuffer;
        group = new SceneGeometryGroup();
        scene.groups.push(group);
        instance = new SceneInstance();
        instance->group = group;
        scene.instances.push(instance);
    }

    void TearDown() override { endRender(); }

    /// Ends the session and drops the acceleration structures the context keeps, so that the
    /// scene may change before the next `begin`.
    void endRender() {
        engine.endSession();
        delete context.instancesStructure;
        delete context.accStructure;
        context.instancesStructure = nullptr;
        context.accStructure = nullptr;
    }

    /// Empties the scene's geometry and materials (after `endRender`).
    void clearScene() {
        for (Abstract::Primitive* p : group->primitives) delete p;
        group->primitives.clear();
        group->vertices.clear();
        group->normals.clear();
        for (Abstract::Material* m : scene.materials) delete m;
        scene.materials.clear();
        instance->materials.clear();
        for (Abstract::Light* l : scene.lights) delete l;
        scene.lights.clear();
    }

    void setInt(int id, int value) { settings.set(id, PropertyValue::ofInt(value)); }
    void setFloat(int id, float value) { settings.set(id, PropertyValue::ofFloat(value)); }

    /// A native material owned by the scene; returns its material index.
    std::uint32_t addMaterial(const NativeMtlData& data) {
        scene.materials.push(data.createMtl(&settings, unsigned(scene.materials.size())));
        instance->materials.push(scene.materials[scene.materials.size() - 1]);
        return std::uint32_t(instance->materials.size() - 1);
    }
    std::uint32_t addDiffuse(const XYZ& albedo) {
        NativeMtlData data;
        data.diffuse.setValue(albedo);
        return addMaterial(data);
    }

    /// A surface that emits `radiance` from its front and reflects nothing.
    std::uint32_t addEmitter(const XYZ& radiance) {
        NativeMtlData data;
        data.emission.setValue(radiance);
        return addMaterial(data);
    }

    /// A point light owned by the scene (intensity in the engine's units: a white Lambertian
    /// surface facing it at distance 1 reflects radiance `intensity`).
    void addPointLight(const Pos& position, const XYZ& intensity) {
        scene.push(std::make_unique<PointLight>(true, intensity, position));
    }

    void addSphere(const Pos& center, float radius, std::uint32_t material) {
        const AffineTm tm(Matrix33(Dir(radius, 0, 0), Dir(0, radius, 0), Dir(0, 0, radius)),
                          Dir(center.x, center.y, center.z));
        auto* sphere = new Sphere(tm);
        sphere->materialIndex = material;
        group->primitives.push(sphere);
    }

    /// A triangle with a flat normal (counter-clockwise a, b, c seen from the front).
    void addTriangle(const Pos& a, const Pos& b, const Pos& c, std::uint32_t material) {
        const int v = group->vertices.size();
        group->vertices.push(a);
        group->vertices.push(b);
        group->vertices.push(c);
        const int n = group->normals.size();
        group->normals.push(normalize(cross(b - a, c - a)));
        auto* t = new Triangle(v, v + 1, v + 2, n, n, n, -1, -1, -1, false, false, false);
        t->materialIndex = material;
        group->primitives.push(t);
    }

    /// The quad a, b, c, d (counter-clockwise seen from the front) as two triangles.
    void addQuad(const Pos& a, const Pos& b, const Pos& c, const Pos& d, std::uint32_t material) {
        addTriangle(a, b, c, material);
        addTriangle(a, c, d, material);
    }

    /// The axis-aligned box [lo, hi] with its faces looking out.
    void addBox(const Pos& lo, const Pos& hi, std::uint32_t material) {
        const Dir x(hi.x - lo.x, 0, 0), y(0, hi.y - lo.y, 0), z(0, 0, hi.z - lo.z);
        // Each face is corner, corner + u, corner + u + v, corner + v with u x v looking out.
        auto face = [&](const Pos& corner, const Dir& u, const Dir& v) {
            addQuad(corner, corner + u, corner + u + v, corner + v, material);
        };
        face(lo, y, x);
        face(lo, z, y);
        face(lo, x, z);
        face(hi - x - y, x, y);
        face(hi - y - z, y, z);
        face(hi - x - z, z, x);
    }

    /// An open scene lit by an area light: a floor, a box standing on it and a quad emitter of
    /// radiance 2 facing the floor just outside the view of the default camera. Large and near
    /// the floor, so that light samples and BSDF rays find it with comparable densities.
    void addFloorBoxAndAreaLight() {
        addQuad(Pos(-4.f, -4.f, -4.f), Pos(4.f, -4.f, -4.f), Pos(4.f, 4.f, -4.f),
                Pos(-4.f, 4.f, -4.f), addDiffuse(XYZ(0.6f, 0.5f, 0.4f)));
        addBox(Pos(-0.3f, -0.8f, -4.f), Pos(0.7f, 0.2f, -3.2f), addDiffuse(XYZ(0.7f)));
        // Facing -z: corner, corner + y, corner + x + y, corner + x.
        const float z = -2.6f;
        addQuad(Pos(-4.5f, -1.5f, z), Pos(-4.5f, 1.5f, z), Pos(-1.5f, 1.5f, z),
                Pos(-1.5f, -1.5f, z), addEmitter(XYZ(2.f)));
    }

    /// A Cornell room (4 x 4 x 4, open towards the default camera, which sees in through the
    /// opening): white floor, ceiling and back wall, a red and a blue side wall, a white box and
    /// a square area light of radiance 8 under the ceiling. Only diffuse surfaces.
    void addCornellRoom() {
        const std::uint32_t white = addDiffuse(XYZ(0.7f)), red = addDiffuse(XYZ(0.6f, 0.3f, 0.3f)),
                            blue = addDiffuse(XYZ(0.3f, 0.3f, 0.6f));
        // Each quad is counter-clockwise seen from inside the room.
        addQuad(Pos(-2, -2, -6), Pos(-2, -2, -2), Pos(2, -2, -2), Pos(2, -2, -6), white);  // floor
        addQuad(Pos(-2, 2, -6), Pos(2, 2, -6), Pos(2, 2, -2), Pos(-2, 2, -2), white);    // ceiling
        addQuad(Pos(-2, -2, -6), Pos(2, -2, -6), Pos(2, 2, -6), Pos(-2, 2, -6), white);  // back
        addQuad(Pos(-2, -2, -6), Pos(-2, 2, -6), Pos(-2, 2, -2), Pos(-2, -2, -2), red);
        addQuad(Pos(2, -2, -6), Pos(2, -2, -2), Pos(2, 2, -2), Pos(2, 2, -6), blue);
        addBox(Pos(-1.f, -2.f, -5.f), Pos(0.f, -0.8f, -4.f), white);
        addQuad(Pos(-0.5f, 1.98f, -4.5f), Pos(0.5f, 1.98f, -4.5f), Pos(0.5f, 1.98f, -3.5f),
                Pos(-0.5f, 1.98f, -3.5f), addEmitter(XYZ(8.f)));
    }

    /// Opens the session and precomputes the lights, as renderFrame does before rendering.
    void begin() {
        PropertyDescriptor::init();
        frameBuffer.initFb(&settings, Rarazo::Stack<ChannelDescription>(),
                           ComponentsFactory::createImageFilter(settings));
        frameBuffer.clear(Bucket(0, 0, SIZE, SIZE));
        engine.beginSession(&context);
        session().lighting->precomputeLightDistribution(session().lightingSetup(), 0);
    }

    RenderSession& session() { return *engine.session; }

    /// Linear beauty of pixel (x, y) after `samples` camera samples through its centre.
    Rgb renderPixel(int x, int y, int samples) {
        Abstract::PixelSampler& sampler = *session().pixelSampler->getPixelSampler(x, y);
        for (int i = 0; i < samples; ++i) {
            session().integrator->renderSample(0, sampler,
                                               Vector2(float(x) + 0.5f, float(y) + 0.5f));
            sampler.nextSample();
        }
        return frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y);
    }

    /// The largest value of component `c` of `channel` over the image: above 0 once any sample
    /// reached it.
    float brightest(int channel, int c) {
        float most = 0.f;
        for (int i = 0; i < SIZE * SIZE; ++i) {
            most = std::max(most, frameBuffer.linearValue(channel, i % SIZE, i / SIZE)[c]);
        }
        return most;
    }

    /// The camera ray through the centre of pixel (x, y).
    LimitedRay cameraRay(int x, int y) {
        const float time = 0.5f;
        const Vector2 position(float(x) + 0.5f, float(y) + 0.5f), lens(0.5f, 0.5f);
        XYZ weight;
        LimitedRay ray;
        session().camera->generateRays(&time, &position, &lens, 1, &weight, &ray);
        return ray;
    }

    /// Mean and standard error of the mean of `samples` camera samples through the centre of
    /// pixel (x, y), each read back on its own so that the estimator's spread is known.
    struct Estimate {
        Rgb mean;
        Rgb standardError;
    };
    Estimate estimatePixel(int x, int y, int samples) {
        double sum[3] = {}, squares[3] = {};
        for (int i = 0; i < samples; ++i) {
            frameBuffer.clear(Bucket(x, y, x + 1, y + 1));
            const Rgb v = renderPixel(x, y, 1);
            for (int c = 0; c < 3; ++c) {
                sum[c] += v[c];
                squares[c] += double(v[c]) * v[c];
            }
        }
        Estimate e;
        for (int c = 0; c < 3; ++c) {
            const double mean = sum[c] / samples;
            const double variance = std::max(0.0, squares[c] / samples - mean * mean);
            e.mean[c] = float(mean);
            e.standardError[c] = float(std::sqrt(variance / (samples - 1)));
        }
        return e;
    }

    /// Mean brightness (the average of the three channels) of every `block` x `block` square of
    /// pixels, row by row, and of the whole image, with their standard errors, from `samples`
    /// camera samples per pixel. The channels' mean has a standard error at most the mean of
    /// theirs (they are correlated); pixels are independent.
    struct BlockEstimate {
        std::vector<double> mean, error;
        double imageMean = 0.0, imageError = 0.0;
    };
    BlockEstimate estimateBlocks(int block, int samples) {
        const int blocks = SIZE / block;
        BlockEstimate b;
        b.mean.assign(std::size_t(blocks * blocks), 0.0);
        b.error.assign(std::size_t(blocks * blocks), 0.0);
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                const Estimate e = estimatePixel(x, y, samples);
                const double mean = (e.mean.r + e.mean.g + e.mean.b) / 3.0;
                const double error =
                    (e.standardError.r + e.standardError.g + e.standardError.b) / 3.0;
                const std::size_t k = std::size_t((y / block) * blocks + x / block);
                b.mean[k] += mean / (block * block);
                b.error[k] += error * error;
                b.imageMean += mean / (SIZE * SIZE);
                b.imageError += error * error;
            }
        }
        for (double& e : b.error) e = std::sqrt(e) / (block * block);
        b.imageError = std::sqrt(b.imageError) / (SIZE * SIZE);
        return b;
    }

    SettingsStore settings;
    RecordingLogger logger;
    Context context;
    Scene scene;
    FrameBuffer frameBuffer;
    RivavoDizo engine;
    SceneGeometryGroup* group = nullptr;
    SceneInstance* instance = nullptr;
};

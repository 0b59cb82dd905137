// minimal_host: builds a scene in code (a floor, a box and a sphere light), renders it for up to
// 500 passes or until a watchdog thread aborts it after a few seconds, and writes the EXR.
//
//   minimal_host [OUTPUT.exr] [SECONDS]
//
// Everything a host does is here: the settings store and the logger it lends the engine, the
// scene, the frame buffer, and the session (beginSession / renderFrame / endSession).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "api/AbstractLogger.h"
#include "api/AbstractSettings.h"
#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/RivavoDizo.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/NativeMtl.h"
#include "structs/colors/ColorTransform.h"

namespace {

// The engine reads settings by property id from any render thread; a host keeps one value per
// property, starting from the registry's defaults. Writes happen before the session only, so
// this store needs no lock.
class Settings : public Abstract::Settings {
public:
    PropertyValue get(int id) const override {
        const auto found = values.find(id);
        return found != values.end() ? found->second : PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int id, const PropertyValue& value) override { values[id] = value; }

private:
    std::unordered_map<int, PropertyValue> values;
};

// Log lines and the progress of the current pass. The engine calls it from one thread at a time.
class Logger : public Abstract::Logger {
public:
    void progress(float) override {}
    void log(const std::string& message, int kind) override {
        if (kind != LOG_STATS) std::fprintf(stderr, "%s\n", message.c_str());
    }
};

// Sets `abort` unless it is destroyed within `seconds`.
class Watchdog {
public:
    Watchdog(std::atomic<bool>& abort, double seconds)
        : thread([this, &abort, seconds] {
              std::unique_lock<std::mutex> guard(lock);
              if (!stopped.wait_for(guard, std::chrono::duration<double>(seconds),
                                    [this] { return done; })) {
                  abort = true;
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        stopped.notify_one();
        thread.join();
    }

private:
    std::mutex lock;
    std::condition_variable stopped;
    bool done = false;
    std::thread thread;  // last: starts once the members it uses exist
};

// A flat-shaded triangle of the group's vertices a, b, c, without mapping coordinates. Every
// corner needs a normal: this one gets the face's, (b - a) x (c - a).
void addTriangle(SceneGeometryGroup& group, int a, int b, int c, unsigned material) {
    const Pos* v = group.vertices.data();
    const int n = group.normals.size();
    group.normals.push(normalize(cross(v[b] - v[a], v[c] - v[a])));
    const int noMap = int(Triangle::INDEX_MASK);
    Triangle* t = group.push(
        std::make_unique<Triangle>(a, b, c, n, n, n, noMap, noMap, noMap, false, false, false));
    t->materialIndex = material;
}

// An axis-aligned box from `lo` to `hi` as twelve triangles, faces wound outwards.
void addBox(SceneGeometryGroup& group, Pos lo, Pos hi, unsigned material) {
    const int base = group.vertices.size();
    for (int i = 0; i < 8; ++i) {
        group.vertices.push(Pos(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
    }
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        addTriangle(group, base + f[0], base + f[1], base + f[2], material);
        addTriangle(group, base + f[0], base + f[2], base + f[3], material);
    }
}

// Z is up. Materials: 0 grey floor, 1 orange box, 2 the light's emission. Colours are CIE XYZ
// throughout the engine; a host converts its linear sRGB values on the way in, reflectances with
// reflectanceToXyz (white stays XYZ 1, 1, 1) and radiance with rgbToXyz.
void buildScene(Scene& scene, const Abstract::Settings& settings) {
    scene.push(std::make_unique<NativeMtl>(&settings, 0u, reflectanceToXyz(Rgb(0.5f))));
    scene.push(
        std::make_unique<NativeMtl>(&settings, 1u, reflectanceToXyz(Rgb(0.8f, 0.3f, 0.05f))));
    NativeMtlData emitter;
    emitter.emission = ColorOrMap<XYZ>(rgbToXyz(Rgb(40.f)));  // radiance
    scene.push(std::unique_ptr<Abstract::Material>(emitter.createMtl(&settings, 2u)));

    auto group = std::make_unique<SceneGeometryGroup>();
    for (Pos p : {Pos(-4, -4, 0), Pos(4, -4, 0), Pos(4, 4, 0), Pos(-4, 4, 0)}) {
        group->vertices.push(p);
    }
    addTriangle(*group, 0, 1, 2, 0);
    addTriangle(*group, 0, 2, 3, 0);
    addBox(*group, Pos(-0.6f, -0.6f, 0), Pos(0.6f, 0.6f, 1.2f), 1);
    // A unit sphere scaled to radius 0.4 and lifted above the box: the session makes a light of
    // every primitive whose material emits.
    const float r = 0.4f;
    Sphere* light = group->push(
        std::make_unique<Sphere>(AffineTm(r, 0, 0, 1.5f, 0, r, 0, -1.f, 0, 0, r, 2.5f)));
    light->materialIndex = 2;

    // One instance places the group; its material list resolves the primitives' indices.
    auto instance = std::make_unique<SceneInstance>();
    instance->group = scene.push(std::move(group));
    for (Abstract::Material* m : scene.materials) instance->materials.push(m);
    scene.push(std::move(instance));

    scene.environment = ColorOrMap<XYZ>(rgbToXyz(Rgb(0.05f)));
    // A static camera (each member could be animated over the shutter for motion blur).
    const Pos eye(5.f, -5.f, 3.5f), target(0.f, 0.f, 0.5f);
    CameraData& camera = scene.camera;
    camera.origin = eye;
    camera.target = target;
    Dir right, up;
    CameraData::rolledAxes(CameraData::viewDirection(eye, target), 0.f, right, up);
    camera.horizontal = right;
    camera.vertical = up;
    camera.fov = 0.8f;  // horizontal, radians
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = argc > 1 ? argv[1] : "minimal_host.exr";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    RivavoDizo::initLib();
    int status = 0;
    try {
        Settings settings;
        settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(320));
        settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(240));
        settings.set(PropertyId::IMAGE_REGION_END_X, PropertyValue::ofInt(320));
        settings.set(PropertyId::IMAGE_REGION_END_Y, PropertyValue::ofInt(240));
        settings.set(PropertyId::PROGRESSIVE_MAX_PASSES, PropertyValue::ofInt(500));

        Scene scene;
        buildScene(scene, settings);
        Logger logger;
        FrameBuffer frameBuffer;
        // Beauty and alpha only; a host adds render passes' channels here.
        frameBuffer.initFb(&settings, Rarazo::Stack<ChannelDescription>(),
                           ComponentsFactory::createImageFilter(settings));

        Context context;
        context.scene = &scene;
        context.settings = &settings;
        context.logger = &logger;
        context.frameBuffer = &frameBuffer;

        // The host may abort from any thread (a Cancel button, a time limit of its own): the
        // render threads poll the flag and renderFrame returns with what is rendered so far.
        RivavoDizo engine;
        {
            Watchdog watchdog(context.abort, seconds);
            engine.beginSession(&context);
            engine.renderFrame(NEW_SOLVERS);
            engine.endSession();
        }
        // The engine built the acceleration structure; the host keeps it (a later session over
        // the same scene would reuse it) and frees it.
        std::unique_ptr<Abstract::AccStructure> accStructure(context.accStructure);

        frameBuffer.saveLinearExr(output);
        std::printf("%s: %s\n", output, context.aborted() ? "aborted, partly rendered" : "done");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "minimal_host: %s\n", e.what());
        status = 1;
    }
    RivavoDizo::cleanupLib();
    return status;
}

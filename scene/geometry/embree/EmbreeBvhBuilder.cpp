#include "scene/geometry/embree/EmbreeBvhBuilder.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <typeinfo>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/Exception.h"
#include "scene/geometry/BuildContext.h"
#include "scene/geometry/NaiveAccStructure.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "scene/geometry/embree/EmbreeBvh.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/AbstractMaterial.h"

namespace {

// Embree reports errors through a callback; the builder checks the device's error code after
// each step instead, so the callback only keeps the message for the exception text.
thread_local std::string lastEmbreeError;

void onEmbreeError(void*, RTCError, const char* message) { lastEmbreeError = message; }

void check(RTCDevice device) {
    const RTCError error = rtcGetDeviceError(device);
    if (error == RTC_ERROR_NONE) return;
    if (error == RTC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    throw Exception::IllegalSettings("Embree: " + lastEmbreeError);
}

// One device per leaf layout for the whole process: devices own thread pools and caches, and
// every group built with the same settings shares one. Each structure retains its device.
RTCDevice deviceFor(const std::string& triAccel) {
    static std::mutex lock;
    static std::map<std::string, RTCDevice> devices;
    std::lock_guard<std::mutex> guard(lock);
    RTCDevice& device = devices[triAccel];
    if (!device) {
        device = rtcNewDevice(("tri_accel=" + triAccel).c_str());
        if (!device) {
            devices.erase(triAccel);
            throw Exception::IllegalSettings("Embree: cannot create a device for tri_accel=" +
                                             triAccel);
        }
        rtcSetDeviceErrorFunction(device, onEmbreeError, nullptr);
    }
    rtcRetainDevice(device);
    return device;
}

// Embree asks between build steps whether to go on: a host's abort cancels a build of millions
// of triangles, which would otherwise hold the stop up for seconds. Called from Embree's build
// threads; it only reads the flag.
bool continueBuild(void* context, double) {
    return !static_cast<const BuildContext*>(context)->aborted();
}

bool isStaticTriangle(const Abstract::Primitive* p) { return typeid(*p) == typeid(Triangle); }

// The shadow class of every material index used in `group`, over all instances that place it.
std::vector<std::uint32_t> shadowClasses(const Scene* scene, const SceneGeometryGroup& group) {
    std::uint32_t used = 0;
    for (int i = 0; i < group.primitiveCount(); ++i) {
        used = std::max(used, group.primitives[i]->materialIndex + 1);
    }
    std::vector<bool> casting(used, false), opaque(used, true), anyInstance(used, false);
    for (int i = 0; scene && i < scene->instances.size(); ++i) {
        const SceneInstance& instance = *scene->instances[i];
        if (instance.group != &group) continue;
        for (std::uint32_t m = 0; m < used; ++m) {
            anyInstance[m] = true;
            const Abstract::Material* material = instance.material(m);
            // No material blocks light like an opaque caster (as every structure treats it).
            const bool casts = !material || material->castsShadows();
            casting[m] = casting[m] || casts;
            opaque[m] = opaque[m] && casts && (!material || material->isOpaque());
        }
    }
    std::vector<std::uint32_t> classes(used, EmbreeBvh::SHADOW_PARTIAL);
    for (std::uint32_t m = 0; m < used; ++m) {
        if (!anyInstance[m]) continue;  // unknown placement: evaluate per query
        if (!casting[m])
            classes[m] = EmbreeBvh::SHADOW_NONE;
        else if (opaque[m])
            classes[m] = EmbreeBvh::SHADOW_OPAQUE;
    }
    return classes;
}

}  // namespace

Abstract::AccStructure* EmbreeBvhBuilder::build(const BuildContext& ctx,
                                                SceneGeometryGroup& group) {
    const Abstract::Settings& settings = *ctx.settings;
    const EmbreeConfig config =
        EmbreeConfig::of(settings.getInt(PropertyId::ACCELERATION_STRUCTURE),
                         settings.getInt(PropertyId::EMBREE_TRIANGLES));

    // Primitives Embree cannot take first, static triangles after them.
    Abstract::Primitive** begin = group.primitives.begin();
    Abstract::Primitive** firstTriangle =
        std::stable_partition(begin, group.primitives.end(),
                              [](const Abstract::Primitive* p) { return !isStaticTriangle(p); });
    const int others = int(firstTriangle - begin);
    const int triangles = group.primitiveCount() - others;

    auto bvh = std::make_unique<EmbreeBvh>(group);
    if (others >= 16) {
        bvh->others.reset(SahBvhBuilder().build(ctx, group, others));
    } else if (others > 0) {
        bvh->others = std::make_unique<NaiveAccStructure>(group, others);
    }
    if (bvh->others) bvh->bbox.include(bvh->others->getBBox());
    if (triangles == 0) return bvh.release();

    const std::vector<std::uint32_t> classes = shadowClasses(ctx.scene, group);

    bvh->device = deviceFor(config.triAccel);
    RTCDevice device = bvh->device;
    bvh->scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(bvh->scene, config.quality);
    if (config.robust) rtcSetSceneFlags(bvh->scene, RTC_SCENE_FLAG_ROBUST);
    if (ctx.abort) {
        rtcSetSceneProgressMonitorFunction(bvh->scene, continueBuild,
                                           const_cast<BuildContext*>(&ctx));
    }
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(geometry, config.quality);
    // The vertices are shared as they are: four floats each, Embree reads the first three.
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                               group.vertices.data(), 0, sizeof(Pos),
                               std::size_t(group.vertices.size()));
    auto* indices = static_cast<std::uint32_t*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(std::uint32_t), std::size_t(triangles)));
    check(device);
    bvh->ids.resize(std::size_t(triangles));
    bool opaqueOnly = true;
    bvh->firstTriangle = others;
    for (int i = 0; i < triangles; ++i) {
        const int position = others + i;
        const auto& t = static_cast<const Triangle&>(*group.primitives[position]);
        for (int c = 0; c < 3; ++c) indices[3 * i + c] = t.vertexIndex[c];
        const std::uint32_t m = t.materialIndex;
        const std::uint32_t shadow = m < classes.size() ? classes[m] : EmbreeBvh::SHADOW_PARTIAL;
        bvh->ids[std::size_t(i)] = std::uint32_t(position) << 2 | shadow;
        opaqueOnly = opaqueOnly && shadow == EmbreeBvh::SHADOW_OPAQUE;
    }
    // Shadow queries see every candidate through this filter, unless every triangle is an
    // opaque caster: then the first crossing found ends the query, with no call back. Nearest-hit
    // queries run without one (a context filter would cost every query a check).
    bvh->opaqueOnly = opaqueOnly;
    if (!opaqueOnly) rtcSetGeometryOccludedFilterFunction(geometry, &EmbreeBvh::shadowFilter);
    bvh->locateTriangles(group.primitives.data() + others, triangles);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(bvh->scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(bvh->scene);
    if (ctx.aborted()) {
        // A cancelled build is no error of the scene's; the session discards the structure.
        rtcGetDeviceError(device);
        return bvh.release();
    }
    check(device);

    RTCBounds bounds;
    rtcGetSceneBounds(bvh->scene, &bounds);
    bvh->bbox.include(BoundingBox<Pos>(Pos(bounds.lower_x, bounds.lower_y, bounds.lower_z),
                                       Pos(bounds.upper_x, bounds.upper_y, bounds.upper_z)));
    return bvh.release();
}

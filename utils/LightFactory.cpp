#include "utils/LightFactory.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "core/Exception.h"
#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/TransformedAnimatedTriangle.h"
#include "scene/geometry/primitives/TransformedTriangle.h"
#include "scene/lights/DeformedSphereLight.h"
#include "scene/lights/LightSampling.h"
#include "scene/lights/SphereLight.h"
#include "scene/lights/TriangleLight.h"
#include "scene/lights/TriangleTexLight.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/ShadeContext.h"

namespace {

[[noreturn]] void cannotEmit() { Exception::todoAt("utils/LightFactory", 54); }

/// Whether `tm` maps the unit sphere to a sphere: its axis images (the columns of the linear part)
/// have equal lengths and are perpendicular, both within the factory's tolerance.
bool isSimilarity(const AffineTm& tm) {
    const Matrix33 axes = tm.getLinear().transposed();
    const float len[3] = {length(axes[0]), length(axes[1]), length(axes[2])};
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (!(std::abs(len[i] - len[j]) < LightFactory::AXIS_TOLERANCE)) return false;
        if (!(std::abs(dot(axes[i], axes[j])) < LightFactory::AXIS_TOLERANCE * len[i] * len[j])) {
            return false;
        }
    }
    return true;
}

Abstract::Light* sphereLight(const Sphere& sphere, const XYZ& emission) {
    // A motion-blurred sphere is placed by its samples only.
    bool uniform = sphere.tmCount > 0 || isSimilarity(sphere.tm);
    for (int i = 0; i < int(sphere.tmCount); ++i) uniform = uniform && isSimilarity(sphere.tms[i]);
    if (!uniform) {
        Rarazo::Animated<AffineTm> transform(sphere.tm);
        if (sphere.tmCount > 0) transform.samples = sphere.tms;
        return new DeformedSphereLight(emission, transform);
    }
    auto centre = [](const AffineTm& tm) { return Pos(tm.getTranslation()); };
    auto radius = [](const AffineTm& tm) {
        const Matrix33 axes = tm.getLinear().transposed();
        return (length(axes[0]) + length(axes[1]) + length(axes[2])) * (1.f / 3.f);
    };
    Rarazo::Animated<Pos> c(centre(sphere.tm));
    Rarazo::Animated<float> r(radius(sphere.tm));
    for (int i = 0; i < int(sphere.tmCount); ++i) {
        c.samples.push(centre(sphere.tms[i]));
        r.samples.push(radius(sphere.tms[i]));
    }
    return new SphereLight(emission, c, r);
}

}  // namespace

LightFactory::LightFactory(const Abstract::Settings& settings, const Abstract::Camera* camera)
    : areaMethod(settings.getInt(PropertyId::LIGHTS_AREA_METHOD)),
      texturedResolution(settings.getFloat(PropertyId::LIGHTS_TEXTURED_RESOLUTION)),
      camera(camera) {}

Abstract::Light* LightFactory::createLight(const Abstract::Primitive& primitive,
                                           const SceneInstance& instance,
                                           const Scene& scene) const {
    const Abstract::Material* material = instance.material(primitive.materialIndex);
    const auto* native = dynamic_cast<const NativeMtl*>(material);
    if (!native || native->emissionType() == Abstract::EmissionType::NONE || !instance.group) {
        cannotEmit();
    }
    const std::unique_ptr<Abstract::TransformedPrimitive> copy(
        primitive.createTransformedCopy(*instance.group, instance));
    const NativeMtlData& data = native->data;
    const XYZ emission = data.emission.value * data.opacity.value;

    Rarazo::Animated<Pos> corners[3];
    const std::uint32_t* mapIndex = nullptr;
    if (const auto* fixed = dynamic_cast<const TransformedTriangle*>(copy.get())) {
        for (int c = 0; c < 3; ++c) corners[c] = Rarazo::Animated<Pos>(fixed->vertices[c]);
        mapIndex = fixed->mapIndex;
    } else if (const auto* moving = dynamic_cast<const TransformedAnimatedTriangle*>(copy.get())) {
        if (moving->count == 0) cannotEmit();
        for (int c = 0; c < 3; ++c) {
            corners[c] = Rarazo::Animated<Pos>(moving->vertices[c][0]);
            corners[c].samples = moving->vertices[c];
        }
        mapIndex = moving->mapIndex;
    } else if (const auto* sphere = dynamic_cast<const Sphere*>(copy.get())) {
        return sphereLight(*sphere, emission);
    } else {
        cannotEmit();
    }

    // A directional profile is sampled by method 0 whatever the setting.
    const float directionality = std::max(0.f, data.directionality);
    const int method = directionality == 0.f ? areaMethod : 0;
    if (native->emissionType() != Abstract::EmissionType::TEXTURED) {
        return new TriangleLight(method, directionality, emission, corners);
    }

    // Textured emission: bake emission x opacity over the triangle as it is at mid-shutter, with
    // a context that looks at the front face so that maps see an ordinary hit.
    const Pos a = corners[0].at(0.5f), b = corners[1].at(0.5f), c = corners[2].at(0.5f);
    const Dir e1 = b - a, e2 = c - a;
    const Dir normal = normalize(cross(e1, e2));
    const float extent = std::max({length(e1), length(e2), length(c - b)});
    const Pos centroid = a + (e1 + e2) * (1.f / 3.f);
    const float footprint = camera ? camera->getProjectedSize(0.5f, centroid, normal)
                                   : DEFAULT_FOOTPRINT * scene.sceneDiagonal;
    const float size = footprint > 0.f && footprint < INFINITY ? extent / footprint : 0.f;
    const int n = TriangleTexLight::resolutionFor(texturedResolution, size);

    Rarazo::ShadeContext ctx;
    ctx.primitive = &primitive;
    ctx.material = native;
    ctx.group = instance.group;
    ctx.instance = &instance;
    ctx.time = 0.5f;
    ctx.N = normal;
    ctx.d = -normal;
    for (int k = 0; k < 3; ++k) ctx.hit.mapIndex[k] = mapIndex[k];
    auto emitted = [&](const Vector2& square) {
        const Pos q = Warps::squareToTriangle(a, e1, e2, square);
        const float s = std::sqrt(square.y);
        const float b1 = s * square.x, b2 = 1.f - s;
        ctx.hit.position = q;
        ctx.hit.setT(1.f);
        ctx.hit.shadingNormal = normal;
        ctx.hit.geometricNormal = normal;
        ctx.hit.setWeights(1.f - b1 - b2, b1);
        ctx.origin = q + normal;
        return data.emission.eval(ctx) * data.opacity.eval(ctx);
    };
    return new TriangleTexLight(method, directionality, corners,
                                TriangleTexLight::bake(n, emitted));
}

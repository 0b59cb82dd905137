#include "scene/materials/NativeMtl.h"

#include <cmath>
#include <cstdint>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "core/Exception.h"
#include "misc/io/ExactLine.h"
#include "misc/io/FileWriter.h"
#include "misc/io/ImageFiles.h"
#include "scene/geometry/RayHit.h"
#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/materials/SampleSource.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/ShadingHost.h"
#include "scene/materials/bsdf/AshikhminLobe.h"
#include "scene/materials/bsdf/FakeIsoWardLobe.h"
#include "scene/materials/bsdf/FakeWardLobe.h"
#include "scene/materials/bsdf/IsoAshikhminLobe.h"
#include "scene/materials/bsdf/IsoWardLobe.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "scene/materials/bsdf/PhongLobe.h"
#include "scene/materials/bsdf/WardLobe.h"
#include "scene/materials/maps/ThinGlassMap.h"
#include "structs/colors/ColorTransform.h"
#include "utils/MathConstants.h"
#include "utils/Warps.h"

namespace {

bool fullyTransparent(const XYZ& opacity) {
    constexpr float CLEAR = 0.999999f;
    return 1.f - opacity.x >= CLEAR && 1.f - opacity.y >= CLEAR && 1.f - opacity.z >= CLEAR;
}

}  // namespace

Abstract::Material* NativeMtlData::createMtl(const Abstract::Settings* settings,
                                             unsigned id) const {
    return new NativeMtl(settings, id, *this);
}

NativeMtl::NativeMtl(const Abstract::Settings* settings, unsigned id, const NativeMtlData& data)
    : Material(id), data(data) {
    setUp(settings);
}

NativeMtl::NativeMtl(const Abstract::Settings* settings, unsigned id, XYZ diffuse) : Material(id) {
    data.diffuse.setValue(diffuse);
    setUp(settings);
}

NativeMtl::~NativeMtl() = default;

void NativeMtl::setUp(const Abstract::Settings* settings) {
    maxRayDepth = settings ? settings->getInt(PropertyId::RAYCASTER_MAX_DEPTH) : 50;

    const float angle = data.anisotropyRotation.value * TWO_PI;
    rotationCos = std::cos(angle);
    rotationSin = std::sin(angle);

    const bool* b = data.visibility;
    visibilityMask = int(b[3]) | int(b[0]) << 1 | int(b[2]) << 2 | int(b[1]) << 3 | int(b[4]) << 4;
    secondFlag = data.secondFlag;
    for (int i = 0; i < EXTRA_SLOTS; ++i) extraSlots[i] = data.extraSlots[i];

    if (data.reflect.isAbsent()) {
        anisotropic = false;
    } else {
        anisotropic = data.anisotropy.hasMap() || std::fabs(data.anisotropy.value - 0.5f) >= 0.0001f;
    }

    if (data.twosidedGlass) {
        thinGlass = std::make_unique<ThinGlassMap>(data.opacity, this);
        opacity = ColorOrMap<XYZ>(XYZ::WHITE, 1.f, thinGlass.get());
        opacity.premul = XYZ::BLACK;
    } else {
        opacity = data.opacity;
    }

    setBsdf(createBsdf());
}

std::unique_ptr<Abstract::Bsdf> NativeMtl::createBsdf() const {
    if (data.reflect.isAbsent() && data.refract.isAbsent() && data.translucency.isAbsent()) {
        return std::make_unique<LambertBrdf>(this);
    }
    if (anisotropic) {
        switch (data.brdfType) {
            case NativeMtlData::PHONG: return std::make_unique<ModularBsdf<PhongLobe>>(this);
            case NativeMtlData::WARD: return std::make_unique<ModularBsdf<WardLobe>>(this);
            case NativeMtlData::ASHIKHMIN:
                return std::make_unique<ModularBsdf<AshikhminLobe>>(this);
            case NativeMtlData::FAKE_WARD: return std::make_unique<ModularBsdf<FakeWardLobe>>(this);
            default: Exception::todoAt("scene/materials/NativeMtl", 79);
        }
    }
    switch (data.brdfType) {
        case NativeMtlData::PHONG: return std::make_unique<ModularBsdf<PhongLobe>>(this);
        case NativeMtlData::WARD: return std::make_unique<ModularBsdf<IsoWardLobe>>(this);
        case NativeMtlData::ASHIKHMIN: return std::make_unique<ModularBsdf<IsoAshikhminLobe>>(this);
        case NativeMtlData::FAKE_WARD: return std::make_unique<ModularBsdf<FakeIsoWardLobe>>(this);
        default: Exception::todoAt("scene/materials/NativeMtl", 96);
    }
}

Abstract::EmissionType NativeMtl::emissionType() const {
    if (data.emission.isAbsent() || data.opacity.isAbsent()) return Abstract::EmissionType::NONE;
    if (data.emission.hasMap() || data.opacity.hasMap()) return Abstract::EmissionType::TEXTURED;
    return Abstract::EmissionType::UNIFORM;
}

Dir NativeMtl::getShadingNormal(const Rarazo::ShadeContext& ctx) const {
    const Dir& sn = ctx.hit.shadingNormal;
    const Dir start(sn.x, sn.y, sn.z);
    Dir n = start;
    const float radius = data.roundedCorners;
    const int count = data.roundedCornersSamples;
    if (radius > 1e-6f && count > 0 && ctx.session && ctx.sampler) {
        const Abstract::ShadingHost& session = *ctx.session;
        Dir u, v;
        const Dir& axis = std::fabs(start.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
        u = normalize(cross(axis, start));
        v = cross(start, u);
        const Pos& p = ctx.hit.position;
        const Pos origin = p + start * radius;
        for (int i = 0; i < count; ++i) {
            if (i * 2 == count && dot(normalize(n), start) > 0.9f) break;
            // The probes are redraws of this vertex: the pixel's own stream keeps a fixed seed a
            // fixed image however the threads are scheduled.
            Vector2 u2;
            ctx.sampler->getSamples2D(Abstract::Bsdf::RETRY_DIMENSION, 1, &u2);
            const Vector2 disk = Warps::concentricDisk(u2);
            const Pos target = p + (u * disk.x + v * disk.y) * radius;
            LimitedRay ray =
                spawnRay(origin, normalize(target - origin), session.rayEpsilon(), 2.f * radius);
            Dir found = start;  // a probe that leaves the scene keeps the surface's own normal
            RayHit hit;
            while (session.intersect(ctx.time, ray, hit)) {
                const HitGeometry world = session.worldHit(ctx.time, hit);
                const Abstract::Material* material =
                    hit.instance->material(hit.primitive->materialIndex);
                if (material && fullyTransparent(material->getOpacity(world, hit.group))) {
                    ray.skipPast(hit.geometry.t(), session.rayEpsilon());
                    ray.tMax = 2.f * radius;
                    hit = RayHit();
                    continue;
                }
                found = Dir(world.shadingNormal.x, world.shadingNormal.y, world.shadingNormal.z);
                break;
            }
            n += found;
        }
        n = normalize(n);
    }
    if (data.bumpMap) n += data.bumpMap->evalBump(ctx);
    return normalize(n);
}

Abstract::Map* NativeMtl::getMap(int index) const {
    switch (index) {
        case MAP_DIFFUSE: return data.diffuse.map;
        case MAP_REFLECT: return data.reflect.map;
        case MAP_REFRACT: return data.refract.map;
        case MAP_TRANSLUCENCY: return data.translucency.map;
        case MAP_REFLECT_GLOSSINESS: return data.reflectGlossiness.map;
        case MAP_ANISOTROPY_ROTATION: return data.anisotropyRotation.map;
        case MAP_ANISOTROPY: return data.anisotropy.map;
        case MAP_REFLECT_FRESNEL: return data.reflectFresnel.map;
        case MAP_REFRACT_GLOSSINESS: return data.refractGlossiness.map;
        case MAP_REFRACT_IOR: return data.refractIor.map;
        case MAP_EMISSION: return data.emission.map;
        case MAP_BUMP: return data.bumpMap;
        default: return Material::getMap(index - (mapsCount() - baseMapsCount()));
    }
}

namespace {

void writeColor(FileWriter& out, const char* key, const XYZ& color) {
    const Rgb rgb = xyzToRgb(color);
    out << key;
    out.exact(rgb.r, rgb.g, rgb.b) << EOL;
}

void writeFloat(FileWriter& out, const char* key, float value) {
    out << key;
    out.exact(value) << EOL;
}

// Saves the pixels of `map` as a BMP beside the .mtl file and writes the line naming it.
void writeMap(FileWriter& out, const std::string& mtlPath, unsigned id, const char* key,
              const char* suffix, const Abstract::Map* map) {
    if (!map) return;
    Rarazo::Bitmap<XYZ> pixels;
    map->getBitmap(pixels);
    const std::size_t slash = mtlPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : mtlPath.substr(0, slash + 1);
    const std::string name = "material_" + std::to_string(id) + "_" + suffix + ".bmp";
    if (!saveBmp(pixels, dir + name, false)) {
        throw Exception::FileAccess(dir + name);
    }
    out << key << name << EOL;
}

}  // namespace

void NativeMtl::exportMtl(const std::string& path, FileWriter& out) const {
    out << "Ka 0 0 0" << EOL;
    writeColor(out, "Kd ", data.diffuse.value);
    writeColor(out, "Ks ", data.reflect.value);
    writeColor(out, "Ke ", data.emission.value);
    writeFloat(out, "Ns ", PhongLobe::glossinessToExponent(1.f - data.reflectGlossiness.value));
    writeFloat(out, "Ni ", data.refractIor.value + 1.f);
    writeFloat(out, "#RARAZO reflectFresnel ", data.reflectFresnel.value + 1.f);
    writeColor(out, "#RARAZO refract ", data.refract.value);
    writeFloat(out, "#RARAZO refractGlossiness ", data.refractGlossiness.value);
    writeColor(out, "#RARAZO translucency ", data.translucency.value);
    writeFloat(out, "#RARAZO roundedCorners ", data.roundedCorners);
    writeColor(out, "#RARAZO opacity ", data.opacity.value);
    writeColor(out, "#RARAZO attenuation ", data.attenuation);
    if (data.twosidedGlass) out << "#RARAZO twosidedGlass" << EOL;
    writeMap(out, path, id, "map_Kd ", "Kd", data.diffuse.map);
    writeMap(out, path, id, "map_Ks ", "Ks", data.reflect.map);
    writeMap(out, path, id, "map_Ns ", "Ns", data.reflectGlossiness.map);
    writeMap(out, path, id, "#RARAZO map_translucency ", "translucency", data.translucency.map);
    writeMap(out, path, id, "#RARAZO map_refract ", "refract", data.refract.map);
    writeMap(out, path, id, "map_Ke ", "Ke", data.emission.map);

    // What the lines above cannot carry: the lobe, anisotropy and emission profile, and the
    // exact values of those that went through RGB or a formula.
    if (data.brdfType != NativeMtlData::ASHIKHMIN) {
        out << "#RARAZO brdfType " << data.brdfType << EOL;
    }
    const NativeMtlData defaults;
    if (data.anisotropy.value != defaults.anisotropy.value) {
        writeFloat(out, "#RARAZO anisotropy ", data.anisotropy.value);
    }
    if (data.anisotropyRotation.value != defaults.anisotropyRotation.value) {
        writeFloat(out, "#RARAZO anisotropyRotation ", data.anisotropyRotation.value);
    }
    if (data.directionality != defaults.directionality) {
        writeFloat(out, "#RARAZO directionality ", data.directionality);
    }
    ExactLine::color(out, "diffuse", data.diffuse.value);
    ExactLine::color(out, "reflect", data.reflect.value);
    ExactLine::color(out, "emission", data.emission.value);
    ExactLine::color(out, "refract", data.refract.value);
    ExactLine::color(out, "translucency", data.translucency.value);
    ExactLine::color(out, "opacity", data.opacity.value);
    ExactLine::color(out, "attenuation", data.attenuation);
    const float glossiness = data.reflectGlossiness.value;
    ExactLine::scalar(
        out, "reflectGlossiness", glossiness,
        PhongLobe::exponentToGlossiness(PhongLobe::glossinessToExponent(1.f - glossiness)));
    // An index below 1 is read as 1 (some tools write 0 for "unset").
    const float ni = data.refractIor.value + 1.f;
    ExactLine::scalar(out, "refractIor", data.refractIor.value, (ni < 1.f ? 1.f : ni) - 1.f);
    ExactLine::scalar(out, "reflectFresnel", data.reflectFresnel.value,
                      (data.reflectFresnel.value + 1.f) - 1.f);
}

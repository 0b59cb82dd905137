#include "api/PropertyDescriptor.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

PropertyDescriptor boolProp(int id, const char* key, bool def) {
    return PropertyDescriptor(PROPERTY_BOOL, id, key, PropertyValue::ofBool(def));
}

PropertyDescriptor intProp(int id, const char* key, int def, int lo, int hi) {
    return PropertyDescriptor(PROPERTY_INT, id, key, PropertyValue::ofInt(def),
                              PropertyValue::ofInt(lo), PropertyValue::ofInt(hi));
}

PropertyDescriptor floatProp(int id, const char* key, float def, float lo, float hi) {
    return PropertyDescriptor(PROPERTY_FLOAT, id, key, PropertyValue::ofFloat(def),
                              PropertyValue::ofFloat(lo), PropertyValue::ofFloat(hi));
}

// A few floats have a lower bound only: their upper bound would have to come from a library
// constant that is not known when the table is built, and no sensible fixed bound exists.
PropertyDescriptor floatPropNoMax(int id, const char* key, float def, float lo) {
    return PropertyDescriptor(PROPERTY_FLOAT, id, key, PropertyValue::ofFloat(def),
                              PropertyValue::ofFloat(lo));
}

PropertyDescriptor vec3Prop(int id, const char* key, float x, float y, float z) {
    return PropertyDescriptor(PROPERTY_VEC3, id, key, PropertyValue::ofVec3(x, y, z));
}

PropertyDescriptor stringProp(int id, const char* key, const char* def) {
    return PropertyDescriptor(PROPERTY_STRING, id, key, PropertyValue::ofString(def));
}

// A property that nothing in this build reads: registered so that configuration files and hosts
// keep working, and flagged so that the session warns when a value would change nothing. The
// code that makes such a key work removes its `inert` here.
PropertyDescriptor inert(PropertyDescriptor d) {
    d.inert = true;
    return d;
}

// Every property in registration order. The order is part of the host contract: the key
// fingerprint depends on it.
std::vector<PropertyDescriptor>& staticTable() {
    // clang-format off
    static std::vector<PropertyDescriptor> table = {
        boolProp(123, "exportOnly", false),
        boolProp(131, "gi.saveSecondary", false),
        boolProp(132, "gi.loadSecondary", false),
        boolProp(137, "lowThreadPriority", true),
        inert(boolProp(138, "vfb.showBucketOrder", false)),
        inert(boolProp(160, "medit.custom", false)),
        inert(boolProp(165, "lights.renderHidden", false)),
        boolProp(167, "doShading", true),
        boolProp(168, "textures.filter", true),
        boolProp(173, "alphaAlwaysSolid", false),
        boolProp(176, "doAa", true),
        boolProp(180, "renderstamp.use", true),
        intProp(120, "renderer", 2, 0, 6),
        intProp(101, "accelerationStructure", 5, 0, 5),
        intProp(122, "aa.sampler", 0, 0, 0),
        intProp(102, "gi.primarySolver", 1, 0, 5),
        intProp(103, "gi.secondarySolver", 1, 0, 4),
        intProp(139, "imageFilter", 0, 0, 6),
        intProp(145, "directLightSolver", 1, 0, 1),
        intProp(154, "enviroSolver", 0, 0, 1),
        inert(intProp(159, "ui.Mode", 0, 0, 2)),
        intProp(166, "embree.triangles", 0, 0, 3),
        intProp(174, "random.sampler", 5, 0, 8),
        inert(intProp(185, "vfb.type", 2, 0, 2)),
        intProp(144, "progressive.maxPasses", 0, 0, 9999),
        intProp(136, "progressive.timeLimit", 0, 0, 864000000),
        inert(vec3Prop(192, "scene.colorBackground", 1.f, 1.f, 1.f)),
        floatProp(108, "lights.areaSamplesMult", 1.f, 0.0001f, 100.f),
        intProp(114, "lights.env.resolution", 1000, 1, 100000),
        intProp(109, "pathtracingSamples", 16, 1, 12672),
        intProp(128, "lights.areaMethod", 1, 0, 1),
        intProp(117, "raycaster.maxDepth", 50, 1, 100),
        intProp(184, "raycaster.minDepth", 0, 0, 100),
        intProp(118, "buffer.updateInterval", 1000, 0, 3600000),
        intProp(124, "image.region.startX", 0, 0, 10000000),
        intProp(125, "image.region.startY", 0, 0, 10000000),
        intProp(126, "image.region.endX", 640, 1, 10000000),
        intProp(127, "image.region.endY", 480, 1, 10000000),
        intProp(110, "image.width", 640, 1, 10000000),
        intProp(111, "image.height", 480, 1, 10000000),
        inert(stringProp(134, "gi.primaryFile", "C:/primaryGI.dat")),
        stringProp(135, "gi.secondaryFile", "C:/secondaryGI.dat"),
        intProp(112, "image.bucketSize", 32, 1, 1024),
        vec3Prop(193, "color.exit", 0.f, 0.f, 1.f),
        inert(vec3Prop(194, "color.unsupported", 1.f, 0.f, 0.f)),
        intProp(140, "fb.internalResolutionMult", 1, 1, 4),
        floatProp(142, "imagefilter.width", 1.5f, 1.f, 4.f),
        floatProp(141, "imagefilter.blurring", 0.5f, 0.f, 1.f),
        inert(intProp(14, "instance.minSize", 1, 1, 999999)),
        floatProp(143, "system.maxNormalDev", 0.55f, 0.001f, 2.f),
        inert(intProp(146, "progressive.recalculateEvery", 999, 1, 999)),
        inert(floatProp(147, "progressive.adaptivity", 0.f, 0.f, 99.f)),
        floatProp(148, "maxPtSampleIntensity", 0.f, 0.f, 99999.f),
        stringProp(149, "renderStamp",
                   "Rarazo Renderer Alpha | %c | Time: %t | Passes: %p | Primitives: %o | "
                   "Rays/s: %r"),
        floatProp(155, "subdivEnviroThreshold", 0.005f, 0.f, 1.f),
        floatProp(156, "lights.texturedResolution", 0.3f, 0.0001f, 99.f),
        inert(floatPropNoMax(157, "lights.spotThreshold", 100.f, 0.f)),
        inert(intProp(158, "vfb.antialiasing", 2, 0, 5)),
        intProp(175, "random.seed", 1234, 0, 999999999),
        intProp(183, "numThreads", 0, 0, 128),
        floatProp(187, "lightSolver.localFrac", 0.33f, 0.f, 1.f),
        floatProp(188, "lightSolver.globalFrac", 0.33f, 0.f, 1.f),
        floatProp(195, "portals.sampleAmount", 0.75f, 0.f, 1.f),
        inert(boolProp(161, "displace.useProjectionSize", true)),
        inert(floatProp(162, "displace.maxProjectSize", 2.f, 0.01f, 100.f)),
        inert(floatPropNoMax(169, "displace.maxWorldSize", 1.f, 1e-05f)),
        inert(intProp(164, "displace.maxSubdiv", 100, 1, 9999)),
        vec3Prop(190, "scene.bgOver.direct", 0.f, 0.f, 0.f),
        vec3Prop(191, "scene.bgOver.reflect", 0.f, 0.f, 0.f),
        vec3Prop(189, "scene.bgOver.refract", 0.f, 0.f, 0.f),
        boolProp(151, "scene.bgOver.useDirect", false),
        boolProp(153, "scene.bgOver.useReflect", false),
        boolProp(172, "scene.bgOver.useRefract", false),
        inert(boolProp(222, "gi.ic.incrementalBuild", false)),
        inert(stringProp(224, "gi.ic.incrementalFilename", "incrementalIc.dat")),
        inert(intProp(200, "gi.ic.hemisphereSubdiv", 7, 1, 100)),
        inert(intProp(201, "gi.ic.finalPrecompResolution", -1, -4, 4)),
        inert(intProp(202, "gi.ic.precompIterations", 5, 0, 7)),
        inert(boolProp(221, "gi.ic.pathtracingCorners", true)),
        inert(boolProp(203, "gi.ic.storeDirect", false)),
        inert(floatProp(204, "gi.ic.maxGeomError", 0.6f, 0.01f, 10.f)),
        inert(floatProp(205, "gi.ic.smoothing", 1.8f, 1.f, 10.f)),
        inert(floatProp(206, "gi.ic.colorThreshold", 10.f, 0.01f, 10.f)),
        inert(floatProp(207, "gi.ic.recordSpacingMin", 1.f, 0.01f, 500.f)),
        inert(floatProp(208, "gi.ic.recordSpacingMax", 20.f, 0.1f, 500.f)),
        inert(boolProp(209, "gi.ic.useRotationGradient", true)),
        inert(boolProp(210, "gi.ic.useTranslationGradient", true)),
        inert(intProp(211, "gi.ic.interpolationSchema", 1, 0, 1)),
        inert(intProp(214, "gi.ic.searchStructure", 0, 0, 2)),
        inert(boolProp(219, "gi.ic.useStructureHeuristic", true)),
        inert(boolProp(227, "gi.ic.relaxedInterpolation", true)),
        inert(intProp(220, "gi.ic.structureLeafSize", 0, 0, 999999)),
        inert(intProp(225, "gi.ic.vizualization", 2, 0, 2)),
        inert(intProp(226, "gi.ic.minInterpSamples", 2, 1, 20)),
        floatProp(311, "gi.hdCache.precompMult", 1.f, 0.f, 99.f),
        intProp(302, "gi.hdCache.interpolationCount", 3, 1, 10),
        floatProp(303, "gi.hdCache.dirSensitivity", 2.f, 0.001f, 100.f),
        floatProp(304, "gi.hdCache.posSensitivity", 20.f, 0.f, 100.f),
        floatProp(307, "gi.hdCache.normalSensitivity", 3.f, 0.f, 10.f),
        intProp(305, "gi.hdCache.ptSamples", 256, 1, 12672),
        floatProp(306, "gi.hdCache.smoothing", 2.f, 1.f, 10.f),
        floatProp(308, "gi.hdCache.glossyThreshold", 0.9f, 0.f, 1.f),
        intProp(309, "gi.hdCache.maxRecords", 100000, 1000, 9999000),
        intProp(310, "gi.hdCache.writePasses", 1, 0, 9999999),
        intProp(250, "gi.photons.emitted", 5000000, 1000, 100000000),
        boolProp(251, "gi.photons.storeDirect", true),
        intProp(253, "gi.photons.depth", -1, -1, 100),
        intProp(252, "gi.photons.lookupCount", 50, 1, 1000),
        intProp(254, "gi.photons.filter", 0, 0, 4),
        intProp(750, "gi.vpl.emittedCount", 1000000, 1, 9999999),
        intProp(751, "gi.vpl.usedCount", 150, 1, 9999),
        intProp(753, "gi.vpl.progressiveBatch", 150, 1, 9999),
        floatProp(752, "gi.vpl.clamping", 50.f, 0.f, 999.f),
        intProp(170, "gi.pathtracing.directMode", 2, 0, 2),
        intProp(290, "aa.adaptive.subdiv", 1, -6, 10),
        intProp(291, "aa.adaptive.steps", 2, 1, 10),
        floatProp(292, "aa.adaptive.threshold", 0.03f, 0.001f, 1.f),
        floatProp(10, "bvh.cost.iteration", 1.f, 0.01f, 1000.f),
        floatProp(11, "bvh.cost.triangle", 1.f, 0.01f, 1000.f),
        intProp(12, "bvh.leafSizeMin", 2, 1, 1000),
        intProp(13, "bvh.leafSizeMax", 6, 2, 1000),
        floatProp(340, "colorMapping.exponent", 0.f, -100.f, 100.f),
        floatProp(330, "colorMapping.gamma", 2.2f, 0.1f, 10.f),
        floatProp(332, "colorMapping.whiteMultiplier", 1.f, 0.01f, 999999.f),
        floatProp(334, "colorMapping.displayTemperature", 6500.f, 1000.f, 99999.f),
        floatProp(333, "colorMapping.sceneTemperature", 6500.f, 1000.f, 99999.f),
        floatProp(335, "colorMapping.rBalance", 1.f, 0.f, 999.f),
        floatProp(336, "colorMapping.gBalance", 1.f, 0.f, 999.f),
        floatProp(337, "colorMapping.bBalance", 1.f, 0.f, 999.f),
        intProp(338, "colorMapping.workingSpace", 1, 0, 1),
        floatProp(339, "colorMapping.contrast", 1.f, 0.001f, 99.f),
        inert(boolProp(573, "gi.it.cache.neighbourClamping", true)),
        inert(boolProp(568, "gi.it.compensateMis", false)),
        inert(boolProp(565, "gi.it.perfectSampling", true)),
        boolProp(564, "gi.it.debugColor", true),
        inert(boolProp(561, "gi.it.useCache", true)),
        intProp(550, "gi.importance.solver", 0, 0, 8),
        inert(intProp(551, "gi.it.photons", 100000, 1000, 99000000)),
        inert(intProp(552, "gi.it.photonsKnn", 250, 10, 1000)),
        inert(intProp(556, "gi.it.knn", 2, 1, 3)),
        inert(floatProp(553, "gi.it.maxCacheError", 1.f, 0.001f, 10.f)),
        inert(floatProp(554, "gi.it.minCachingRadius", 0.5f, 0.001f, 200.f)),
        inert(floatProp(555, "gi.it.maxCachingRadius", 20.f, 0.1f, 1000.f)),
        inert(intProp(557, "gi.it.maxLobes", 8, 1, 250)),
        inert(intProp(576, "gi.it.photonsPerComponent", 1, 1, 200)),
        inert(intProp(558, "gi.it.fittingIterations", 60, 1, 100)),
        inert(floatPropNoMax(560, "gi.it.maxKappa", -1.f, -1.f)),
        inert(floatProp(559, "gi.it.projectedMaxIntensity", 0.95f, 0.01f, 0.99f)),
        floatProp(562, "gi.it.fraction", 0.5f, 0.01f, 1.f),
        inert(intProp(563, "gi.it.directMode", 0, 0, 2)),
        inert(intProp(567, "gi.it.maxDepth", 0, 0, 99)),
        inert(intProp(569, "gi.it.randomRestarts", 1, 1, 999)),
        inert(floatProp(572, "gi.it.emissionFraction", 0.f, 0.f, 1.f)),
        inert(floatProp(574, "gi.it.cache.photonRadiusClamping", 0.f, 0.f, 9999.f)),
        boolProp(575, "gi.it.enviroOnly", false),
        inert(intProp(577, "gi.it.recalculateEach", 0, 0, 100)),
        inert(boolProp(578, "gi.it.doViz", false)),
        inert(boolProp(630, "mb.useCamera", false)),
        inert(boolProp(631, "mb.useGeometry", false)),
        inert(intProp(632, "mb.tmSegments", 16, 1, 50)),
        floatProp(633, "mb.duration", 1.f, 0.001f, 999.f),
        floatProp(634, "mb.offset", 0.5f, -1.f, 1.f),
        inert(intProp(636, "mb.geometrySegments", 5, 1, 50)),
        intProp(700, "ppm.samplesPerIter", 1, 1, 50),
        intProp(701, "ppm.photonsPerIter", 5000000, 1000, 99000000),
        floatProp(702, "ppm.alpha", 0.666f, 0.01f, 1.f),
        floatProp(703, "ppm.initialRadius", 2.f, 0.0001f, 200.f),
        intProp(720, "bidir.maxDepth.eye", 20, 0, 20),
        intProp(721, "bidir.maxDepth.light", 20, 0, 20),
        boolProp(722, "bidir.doMis", true),
        intProp(725, "vcm.mode", 5, 0, 5),
        inert(stringProp(178, "vfb.autosave.filename", "autosave")),
        inert(intProp(177, "vfb.autosave.count", 10, 0, 9999)),
        inert(intProp(181, "vfb.autosave.finished.count", 10, 0, 9999)),
        inert(intProp(179, "vfb.autosave.interval", 600, 1, 86400)),
        inert(stringProp(182, "vfb.autosave.finished.filename", "lastRender")),
        inert(boolProp(186, "vfb.autosave.enable", true)),
    };
    // clang-format on
    return table;
}

struct Registry {
    std::vector<const PropertyDescriptor*> descriptors;
    std::unordered_map<int, const PropertyDescriptor*> byId;
    std::uint16_t hash = 0;
    bool initialised = false;
};

std::uint16_t hashKeys(const std::vector<const PropertyDescriptor*>& descriptors) {
    // 64-bit FNV-1a over all key bytes, folded to 16 bits. Bytes are sign-extended because the
    // fingerprint is shared with hosts that hash `char` values.
    std::uint64_t h = 0x3435EAB950D5A5ull;
    for (const PropertyDescriptor* d : descriptors) {
        for (const char* c = d->name; *c; ++c) {
            h = (h ^ static_cast<std::uint64_t>(
                         static_cast<std::int64_t>(static_cast<signed char>(*c)))) *
                0x100000001B3ull;
        }
    }
    const std::uint64_t folded = ((h >> 48) & 0xFFFF) ^ ((h >> 32) & 0xFFFFFFFF) ^ (h >> 16) ^ h;
    return static_cast<std::uint16_t>(folded & 0xFFFF);
}

Registry& registry() {
    static Registry r = [] {
        Registry fresh;
        fresh.hash = hashKeys(fresh.descriptors);
        return fresh;
    }();
    return r;
}

void append(Registry& r, const PropertyDescriptor* d) {
    // Grow to at least double, so that a long run of `_add` calls stays linear.
    const std::size_t needed = r.descriptors.size() + 1;
    if (needed > r.descriptors.capacity()) {
        r.descriptors.reserve(std::max(needed, 2 * r.descriptors.capacity()));
    }
    r.descriptors.push_back(d);
    // The first registration of an id wins, as a search in registration order would find it.
    r.byId.emplace(d->id, d);
}

}  // namespace

PropertyDescriptor::PropertyDescriptor(std::uint32_t type, std::int32_t id, const char* name,
                                       PropertyValue defaultValue, PropertyValue minValue,
                                       PropertyValue maxValue)
    : type(type),
      id(id),
      name(name),
      defaultValue(std::move(defaultValue)),
      minValue(std::move(minValue)),
      maxValue(std::move(maxValue)) {}

void PropertyDescriptor::init() {
    Registry& r = registry();
    // The library may be started again after clean-up; registering the table twice would double
    // every key and change the fingerprint.
    if (r.initialised) return;
    r.initialised = true;
    for (PropertyDescriptor& d : staticTable()) {
        d.registered = true;
        append(r, &d);
    }
    r.hash = hashKeys(r.descriptors);
}

void PropertyDescriptor::reset() {
    Registry& r = registry();
    for (PropertyDescriptor& d : staticTable()) d.registered = false;
    r.descriptors.clear();
    r.byId.clear();
    r.initialised = false;
    r.hash = hashKeys(r.descriptors);
}

void PropertyDescriptor::_add(const PropertyDescriptor* descriptor) {
    append(registry(), descriptor);
}

const PropertyDescriptor* PropertyDescriptor::get(int id) {
    const Registry& r = registry();
    const auto it = r.byId.find(id);
    return it == r.byId.end() ? nullptr : it->second;
}

const PropertyDescriptor* PropertyDescriptor::get(const std::string& key) {
    for (const PropertyDescriptor* d : registry().descriptors) {
        if (key == d->name) return d;
    }
    return nullptr;
}

const PropertyDescriptor* PropertyDescriptor::getNth(unsigned n) {
    const Registry& r = registry();
    return n < r.descriptors.size() ? r.descriptors[n] : nullptr;
}

unsigned PropertyDescriptor::descriptorsCount() {
    return static_cast<unsigned>(registry().descriptors.size());
}

std::uint16_t PropertyDescriptor::descriptorsHash() { return registry().hash; }

#include "scene/geometry/embree/EmbreeBvh.h"

#include <limits>

#include "core/Exception.h"
#include "scene/geometry/ShadowTransmittance.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/Triangle.h"

EmbreeConfig EmbreeConfig::of(int accelerationStructure, int triangles) {
    EmbreeConfig config;
    switch (accelerationStructure) {
        case 2:
        case 4: config.quality = RTC_BUILD_QUALITY_MEDIUM; break;
        case 3:
        case 5: config.quality = RTC_BUILD_QUALITY_HIGH; break;
        default: Exception::todoAt("scene/geometry/embree/EmbreeBvh", 56);
    }
    switch (triangles) {
        case 0: config.triAccel = "bvh4.triangle4"; break;
        case 1:
            config.triAccel = "bvh4.triangle4i";
            config.robust = true;
            break;
        case 2: config.triAccel = "bvh4.triangle4i"; break;
        case 3: config.triAccel = "bvh8.triangle4"; break;
        default: Exception::todoAt("scene/geometry/embree/EmbreeBvh", 72);
    }
    return config;
}

EmbreeBvh::EmbreeBvh(RivavoDizo* core, const SceneGeometryGroup& group)
    : core(core), group(group) {}

EmbreeBvh::~EmbreeBvh() {
    if (scene) rtcReleaseScene(scene);
    if (device) rtcReleaseDevice(device);
}

bool EmbreeBvh::intersect(float time, const LimitedRay& ray, RayHit& hit) const {
    LimitedRay local = ray;
    bool found = false;
    if (others && others->intersect(time, local, hit)) {
        local.tMax = hit.geometry.t();
        found = true;
    }
    if (!scene) return found;

    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray = toEmbreeRay(local, time);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return found;

    // Embree reports (u, v) as the weights of corners 1 and 2, and the same unnormalised normal
    // as ours, (p1 - p0) x (p2 - p0) (counter-clockwise corners face the normal); our hits keep
    // the weights of corners 0 and 1.
    // The triangles follow the other primitives in the list in Embree's order, so the position
    // needs no table lookup (one cache miss fewer on incoherent rays).
    hit.primitive = group.primitives[firstTriangle + int(rh.hit.primID)];
    hit.geometry.setT(rh.ray.tfar);
    hit.geometry.geometricNormal = Dir(rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z);
    hit.geometry.setWeights(1.f - rh.hit.u - rh.hit.v, rh.hit.u);
    return true;
}

// What the occlusion filter of a shadow query needs, reached from the intersection context:
// Embree hands the filter the context pointer it was given, so the query extends it.
struct EmbreeBvh::ShadowQuery {
    RTCIntersectContext context;  // first member: the filter casts the context back
    const EmbreeBvh* bvh;
    ShadowTransmittance* product;
    // Spatial-split builds may reference one triangle from several leaves, so a candidate can
    // come twice; the product must count each triangle once.
    static constexpr int MAX_SEEN = 64;
    std::uint32_t seen[MAX_SEEN];
    int seenCount = 0;
    bool overflow = false;
    bool black = false;

    bool firstVisit(std::uint32_t primId) {
        for (int i = 0; i < seenCount; ++i) {
            if (seen[i] == primId) return false;
        }
        if (seenCount < MAX_SEEN) {
            seen[seenCount++] = primId;
        } else {
            overflow = true;
        }
        return true;
    }
};

void EmbreeBvh::shadowFilter(const RTCFilterFunctionNArguments* args) {
    auto* query = reinterpret_cast<ShadowQuery*>(args->context);
    const std::uint32_t primId = RTCHitN_primID(args->hit, args->N, 0);
    const std::uint32_t id = query->bvh->ids[primId];
    // Every candidate is rejected (valid = 0) so that traversal goes on to the next one, except
    // the crossing that makes the product black, which ends the query.
    args->valid[0] = 0;
    if (query->black) return;
    switch (ShadowClass(id & 3u)) {
        case SHADOW_NONE: return;
        case SHADOW_OPAQUE:
            query->black = true;
            args->valid[0] = -1;
            return;
        default:
            if (!query->firstVisit(primId)) return;
            if (!query->product->add(*query->bvh->group.primitives[int(id >> 2)])) {
                query->black = true;
                args->valid[0] = -1;
            }
    }
}

XYZ EmbreeBvh::getTransmittance(float time, const LimitedRay& ray,
                                const SceneInstance& instance) const {
    XYZ result = others ? others->getTransmittance(time, ray, instance) : XYZ::WHITE;
    if (!scene || result.isBlack()) return result;

    ShadowTransmittance product(time, ray, group, instance);
    ShadowQuery query;
    rtcInitIntersectContext(&query.context);
    query.bvh = this;
    query.product = &product;
    RTCRay r = toEmbreeRay(ray, time);
    rtcOccluded1(scene, &query.context, &r);
    if (query.black) return XYZ::BLACK;
    return result * product.value;
}

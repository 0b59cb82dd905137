#include "scene/geometry/embree/EmbreeBvh.h"

#include <algorithm>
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

EmbreeBvh::EmbreeBvh(const SceneGeometryGroup& group) : group(group) {}

EmbreeBvh::~EmbreeBvh() {
    if (scene) rtcReleaseScene(scene);
    if (device) rtcReleaseDevice(device);
}

void EmbreeBvh::locateTriangles(const Abstract::Primitive* const* triangles, const int count) {
    const auto address = [&](int i) { return reinterpret_cast<std::uintptr_t>(triangles[i]); };
    // The most frequent distance among the first neighbours.
    std::vector<std::uintptr_t> distances;
    for (int i = 1; i < std::min(count, 1025); ++i) {
        distances.push_back(address(i) - address(i - 1));
    }
    std::sort(distances.begin(), distances.end());
    primitiveStride = 0;
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < distances.size();) {
        std::size_t j = i;
        while (j < distances.size() && distances[j] == distances[i]) ++j;
        if (j - i > bestRun) {
            bestRun = j - i;
            primitiveStride = distances[i];
        }
        i = j;
    }
    const int block = 1 << BLOCK_SHIFT;
    blockAddress.assign(std::size_t((count + block - 1) / block), 0);
    for (int b = 0; b * block < count; ++b) {
        const int first = b * block, end = std::min(count, first + block);
        bool regular = address(first) != 0;  // 0 marks a block without a base
        for (int i = first + 1; regular && i < end; ++i) {
            regular = address(i) == address(first) + std::uintptr_t(i - first) * primitiveStride;
        }
        if (regular) blockAddress[std::size_t(b)] = address(first);
    }
}

const Abstract::Primitive* EmbreeBvh::embreeTriangle(const std::uint32_t primId) const {
    const std::uintptr_t base = blockAddress[primId >> BLOCK_SHIFT];
    if (base != 0) {
        const std::uintptr_t offset = (primId & ((1u << BLOCK_SHIFT) - 1)) * primitiveStride;
        return reinterpret_cast<const Abstract::Primitive*>(base + offset);
    }
    return group.primitives[firstTriangle + int(primId)];
}

bool EmbreeBvh::intersect(float time, const LimitedRay& ray, RayHit& hit) const {
    float tMax = ray.tMax;
    bool found = false;
    if (others && others->intersect(time, ray, hit)) {
        tMax = hit.geometry.t();
        found = true;
    }
    if (!scene) return found;

    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray = toEmbreeRay(ray, time);
    rh.ray.tfar = tMax;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return found;

    // Embree reports (u, v) as the weights of corners 1 and 2, and the same unnormalised normal
    // as ours, (p1 - p0) x (p2 - p0) (counter-clockwise corners face the normal); our hits keep
    // the weights of corners 0 and 1.
    hit.primitive = embreeTriangle(rh.hit.primID);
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
    if (opaqueOnly) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay r = toEmbreeRay(ray, time);
        rtcOccluded1(scene, &context, &r);
        // Embree marks an occluded ray by setting its tfar to -inf.
        return r.tfar < 0.f ? XYZ::BLACK : result;
    }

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

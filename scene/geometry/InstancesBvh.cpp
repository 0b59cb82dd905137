#include "scene/geometry/InstancesBvh.h"

#include "scene/geometry/Bvh.h"
#include "scene/geometry/BvhTraversal.h"
#include "scene/geometry/primitives/SceneInstance.h"

InstancesBvh::~InstancesBvh() {
    for (int i = 0; i < ownedStructures.size(); ++i) delete ownedStructures[i];
}

float InstancesBvh::getCost() const {
    if (nodes.isEmpty()) return 0.f;
    return bvhSahCost(nodes, 0, [this](std::uint32_t first, std::uint32_t end) {
        float cost = 0.f;
        for (std::uint32_t i = first; i < end; ++i) cost += entries[int(i)].structure->getCost();
        return cost;
    });
}

LimitedRay InstancesBvh::toLocal(const Entry& entry, float time, const LimitedRay& ray) {
    const AffineTm worldToLocal = entry.instance->isAnimated()
                                      ? entry.instance->transformAt(time).inverse()
                                      : entry.worldToLocal;
    LimitedRay local;
    local.origin = worldToLocal * ray.origin;
    local.direction = worldToLocal * ray.direction;
    local.tMin = ray.tMin;
    local.tMax = ray.tMax;
    return local;
}

bool InstancesBvh::intersect(float time, const LimitedRay& ray, RayHit& hit) const {
    if (nodes.isEmpty()) return false;
    const Entry* all = entries.data();
    float tMax = ray.tMax;
    BvhTraversal::nearest(nodes.data(), ray, tMax,
                          [&](std::uint32_t first, std::uint32_t end, float& tMax) {
                              for (std::uint32_t i = first; i < end; ++i) {
                                  LimitedRay local = toLocal(all[i], time, ray);
                                  local.tMax = tMax;
                                  if (all[i].structure->intersect(time, local, hit)) {
                                      tMax = hit.geometry.t();
                                      hit.group = all[i].instance->group;
                                      hit.instance = all[i].instance;
                                  }
                              }
                          });
    return tMax < ray.tMax;
}

XYZ InstancesBvh::getTransmittance(float time, const LimitedRay& ray, const SceneInstance&) const {
    if (nodes.isEmpty()) return XYZ::WHITE;
    const Entry* all = entries.data();
    XYZ transmittance = XYZ::WHITE;
    BvhTraversal::all(nodes.data(), ray, [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t i = first; i < end; ++i) {
            transmittance *= all[i].structure->getTransmittance(time, toLocal(all[i], time, ray),
                                                                *all[i].instance);
            if (transmittance.isBlack()) return false;
        }
        return true;
    });
    return transmittance;
}

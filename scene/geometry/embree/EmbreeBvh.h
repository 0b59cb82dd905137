#pragma once

#include <embree3/rtcore.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/AbstractStructureBuilder.h"

class SceneGeometryGroup;

/// How the `accelerationStructure` (2..5) and `embree.triangles` (0..3) settings map onto
/// Embree 3. The setting names follow an older Embree whose acceleration and triangle kinds were
/// chosen by name; Embree 3 chooses the hierarchy width and leaf layout per device
/// ("tri_accel") and the builder by a quality level, so each name maps to its nearest option:
///
/// | setting                  | value | name                | Embree 3                          |
/// |--------------------------|-------|---------------------|-----------------------------------|
/// | accelerationStructure    | 2     | bvh2                | 4-wide BVH, RTC_BUILD_QUALITY_MEDIUM
/// (no binary BVH in Embree 3) | |                          | 3     | bvh2.spatialsplit   | 4-wide
/// BVH, RTC_BUILD_QUALITY_HIGH (spatial splits) | |                          | 4     | bvh4 |
/// 4-wide BVH, RTC_BUILD_QUALITY_MEDIUM | |                          | 5     | bvh4.spatialsplit |
/// 4-wide BVH, RTC_BUILD_QUALITY_HIGH | | embree.triangles         | 0     | triangle4.moeller   |
/// tri_accel=bvh4.triangle4          | |                          | 1     | triangle4i.pluecker |
/// tri_accel=bvh4.triangle4i, RTC_SCENE_FLAG_ROBUST (Pluecker test) | |                          |
/// 2     | triangle4i.moeller  | tri_accel=bvh4.triangle4i         | |                          | 3
/// | triangle8.moeller   | tri_accel=bvh8.triangle4 (8-wide nodes, the nearest to 8-triangle
/// leaves) |
/// Embree's ray for `ray` at shutter time `time`.
inline RTCRay toEmbreeRay(const LimitedRay& ray, float time) {
    RTCRay r;
    r.org_x = ray.origin.x;
    r.org_y = ray.origin.y;
    r.org_z = ray.origin.z;
    r.tnear = ray.tMin;
    r.dir_x = ray.direction.x;
    r.dir_y = ray.direction.y;
    r.dir_z = ray.direction.z;
    r.time = time;
    r.tfar = ray.tMax;
    r.mask = 0xFFFFFFFFu;
    r.id = 0;
    r.flags = 0;
    return r;
}

struct EmbreeConfig {
    RTCBuildQuality quality = RTC_BUILD_QUALITY_MEDIUM;
    std::string triAccel = "bvh4.triangle4";
    bool robust = false;

    /// The configuration of the two settings' values; Exception::TODO for values without one
    /// ("STOP@scene/geometry/embree/EmbreeBvh(56)" and "(72)").
    static EmbreeConfig of(int accelerationStructure, int triangles);
};

/// An acceleration structure whose static triangles are traced by Embree, while the group's
/// other primitives (spheres, volume fractals, animated triangles) sit in one of our own
/// structures beside it (`others`). Immutable once built; queries are re-entrant.
class EmbreeBvh : public Abstract::AccStructure {
public:
    /// Shadow class of a triangle's material over all instances of its group, in the two low
    /// bits of its identifier word.
    enum ShadowClass : std::uint32_t {
        SHADOW_NONE = 0,     ///< casts no shadow anywhere: shadow rays ignore it
        SHADOW_OPAQUE = 1,   ///< an opaque shadow caster everywhere: a crossing blocks all light
        SHADOW_PARTIAL = 2,  ///< anything else: evaluated per instance
    };

    explicit EmbreeBvh(const SceneGeometryGroup& group);
    ~EmbreeBvh() override;

    BoundingBox<Pos> getBBox() const override { return bbox; }
    float getCost() const override { return 1.f; }
    bool intersect(float time, const LimitedRay& ray, RayHit& hit) const override;
    XYZ getTransmittance(float time, const LimitedRay& ray,
                         const SceneInstance& instance) const override;

    const SceneGeometryGroup& group;
    std::unique_ptr<Abstract::AccStructure> others;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    /// Per Embree triangle: its position in the group's primitive list << 2 | ShadowClass.
    std::vector<std::uint32_t> ids;
    /// Position of the first Embree triangle in the group's primitive list (Embree triangle i is
    /// at firstTriangle + i).
    int firstTriangle = 0;
    /// Every Embree triangle is an opaque shadow caster: shadow queries need no filter.
    bool opaqueOnly = false;
    BoundingBox<Pos> bbox;

    /// Embree triangles per block of `blockAddress`.
    static constexpr int BLOCK_SHIFT = 6;
    /// Where the Embree triangles' objects lie in memory. Triangles allocated one after another
    /// usually follow each other at one fixed distance, `primitiveStride` bytes; per block of
    /// 2^BLOCK_SHIFT Embree triangles whose objects do, the address of the block's first one,
    /// else 0. A hit then names its primitive from this small table (0.125 bytes per triangle,
    /// cache resident) instead of the group's pointer list, which on incoherent rays costs a
    /// cache miss per hit.
    std::vector<std::uintptr_t> blockAddress;
    std::uintptr_t primitiveStride = 0;

    /// Fills `blockAddress` and `primitiveStride` for the `count` Embree triangles listed from
    /// `triangles` on. The stride is the most frequent distance between neighbours.
    void locateTriangles(const Abstract::Primitive* const* triangles, int count);
    /// The group's primitive of Embree triangle `primId`.
    const Abstract::Primitive* embreeTriangle(std::uint32_t primId) const;

    /// The occlusion filter of the triangles: applies each candidate of a shadow query to its
    /// transmittance product and lets traversal go on until the product is black.
    static void shadowFilter(const RTCFilterFunctionNArguments* args);

private:
    struct ShadowQuery;
};

#include "scene/geometry/primitives/Sphere.h"

#include <algorithm>
#include <cmath>

#include "scene/geometry/primitives/SceneInstance.h"
#include "utils/adt/Animated.h"
#include "utils/MathConstants.h"

namespace {

Dir withW(Dir d, float w) {
    d.w = w;
    return d;
}

void includeUnitCube(BoundingBox<Pos>& box, const AffineTm& tm) {
    for (int corner = 0; corner < 8; ++corner) {
        box.include(tm *
                    Pos(corner & 1 ? 1.f : -1.f, corner & 2 ? 1.f : -1.f, corner & 4 ? 1.f : -1.f));
    }
}

}  // namespace

Sphere::Sphere(const AffineTm& tm) : tm(tm), inverseTm(tm.inverse()) {}

Sphere::Sphere(const Rarazo::Stack<AffineTm, int>& samples, const AffineTm& tm)
    : tmCount(std::uint32_t(samples.size())), tms(samples), tm(tm), inverseTm(tm.inverse()) {}

AffineTm Sphere::transformAt(float time) const {
    return tmCount == 0 ? tm : Rarazo::sampleAt(tms, tm, time);
}

BoundingBox<Pos> Sphere::getBBox(const SceneGeometryGroup&) const {
    BoundingBox<Pos> box;
    if (tmCount == 0) {
        includeUnitCube(box, tm);
    } else {
        for (int i = 0; i < int(tmCount); ++i) includeUnitCube(box, tms[i]);
    }
    return box;
}

bool Sphere::intersect(float time, const LimitedRay& ray, const SceneGeometryGroup&,
                       HitGeometry& hit) const {
    return intersectAt(time, ray, hit);
}

bool Sphere::intersectAt(float time, const LimitedRay& ray, HitGeometry& hit) const {
    const AffineTm inv = tmCount == 0 ? inverseTm : transformAt(time).inverse();
    // The direction is not renormalised in sphere space, so t keeps its meaning.
    const Dir o = Dir(inv * ray.origin);
    const Dir d = inv * ray.direction;
    const float a = dot(d, d);
    const float b = dot(o, d);
    const float c = dot(o, o) - 1.f;
    const float disc = b * b - a * c;
    if (!(disc > 0.f)) return false;
    const float s = std::sqrt(disc);
    const float nearRoot = -b - s;
    const float t = (nearRoot > a * ray.tMin ? nearRoot : s - b) / a;
    if (!(t > ray.tMin && t < ray.tMax)) return false;

    // Normals go back to the scene by the inverse transpose of the linear part.
    const Dir local = normalize(o + d * t);
    Dir normal = normalize(inv.getLinear().transposed() * local);
    if (c < 0.f) normal = -normal;
    Pos position = ray.origin + ray.direction * t;
    position.w = t;
    hit.position = position;
    hit.geometricNormal = normal;
    return true;
}

void Sphere::finalize(float, const SceneGeometryGroup&, HitGeometry& hit) const {
    const Dir n = hit.geometricNormal;
    // Clamped because the normalised z may exceed 1 by a rounding step.
    const float v = std::acos(std::clamp(n.z, -1.f, 1.f)) * (1.f / PI);
    const float u = (PI - std::atan2(n.y, n.x)) * (1.f / (2.f * PI));
    hit.shadingNormal = withW(n, v);
    hit.geometricNormal = withW(n, u);
    hit.mapIndex[0] = 0xFFFFFFFFu;
}

Abstract::TransformedPrimitive* Sphere::createTransformedCopy(const SceneGeometryGroup&,
                                                              const SceneInstance& instance) const {
    Sphere* copy;
    if (!instance.isAnimated() && !isAnimated()) {
        copy = new Sphere(instance.tm * tm);
    } else {
        // Both sample sets are spread over the same shutter interval; with equal counts this is
        // the product of corresponding samples, otherwise both are resampled at the larger count.
        const int n = std::max(int(instance.tmCount), int(tmCount));
        Rarazo::Stack<AffineTm, int> samples;
        samples.reserve(n);
        for (int i = 0; i < n; ++i) {
            const float time = n > 1 ? float(i) / float(n - 1) : 0.f;
            samples.push(instance.transformAt(time) * transformAt(time));
        }
        copy = new Sphere(samples, instance.tm * tm);
    }
    copy->materialIndex = materialIndex;
    return copy;
}

#include "scene/geometry/ShadowTransmittance.h"

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/materials/AbstractMaterial.h"

bool ShadowTransmittance::add(const Abstract::Primitive& primitive) {
    const Abstract::Material* material = instance.material(primitive.materialIndex);
    if (material && !material->castsShadows()) return true;
    HitGeometry hit;
    if (!primitive.intersect(time, ray, group, hit)) return true;
    if (!material || material->isOpaque()) {
        value = XYZ::BLACK;
        return false;
    }
    primitive.finalize(time, group, hit);
    const XYZ opacity = material->getOpacity(toWorld(hit, instance.transformAt(time)), &group);
    // An opacity outside [0, 1] (an unclamped map) must not turn the product negative.
    value *= max(XYZ::WHITE - opacity, XYZ::BLACK);
    if (value.x <= 0.f && value.y <= 0.f && value.z <= 0.f) {
        value = XYZ::BLACK;
        return false;
    }
    return true;
}

HitGeometry ShadowTransmittance::toWorld(const HitGeometry& hit, const AffineTm& localToWorld) {
    HitGeometry world = hit;
    const Matrix33 normalTm = localToWorld.getLinear().inverse().transposed();
    world.position = localToWorld * hit.position;
    world.shadingNormal = normalize(normalTm * hit.shadingNormal);
    world.geometricNormal = normalize(normalTm * hit.geometricNormal);
    world.position.w = hit.position.w;
    world.shadingNormal.w = hit.shadingNormal.w;
    world.geometricNormal.w = hit.geometricNormal.w;
    return world;
}

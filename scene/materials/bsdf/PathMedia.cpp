#include "scene/materials/bsdf/PathMedia.h"

#include "scene/materials/ShadeContext.h"

namespace PathMedia {

MediumRecord incoming(const Rarazo::ShadeContext& ctx) {
    const Rarazo::ShadeContext* parent = ctx.parent;
    if (!parent) return MediumRecord::DEFAULT;
    // The side of the parent's shading normal the ray left on is what the integrator's ray kinds
    // encode (reflected when N.w >= 0, transmitted otherwise); reading it from the directions
    // also covers transmitted rays that are not tagged as refractions (diffuse translucency,
    // very rough refraction).
    const bool crossed = dot(parent->N, ctx.d) < 0.f;
    return crossed ? parent->bsdf.nextMedium : parent->bsdf.currentMedium;
}

MediumRecord outside(const Rarazo::ShadeContext& ctx, const Abstract::Material* material) {
    // Every vertex inside `material` has it as its current medium; the vertex where the path
    // entered it is the first one back whose current medium differs, and that medium is outside.
    for (const Rarazo::ShadeContext* p = ctx.parent; p; p = p->parent) {
        if (p->bsdf.currentMedium.material != material) return p->bsdf.currentMedium;
    }
    return MediumRecord::DEFAULT;
}

void passThrough(Rarazo::ShadeContext& ctx) {
    ctx.bsdf.currentMedium = incoming(ctx);
    ctx.bsdf.nextMedium = ctx.bsdf.currentMedium;
}

}  // namespace PathMedia

#include "components/renderPasses/DebugPass.h"

#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/NoBsdf.h"

Rgb DebugPass::value(const Rarazo::ShadeContext& ctx) const {
    const Abstract::Material* material = ctx.material;
    float red = 0.f, green = 0.f;
    if (material) {
        if ((material->visibilityMask & Abstract::Material::VISIBLE_TO_SHADOWS) == 0) {
            red = 1.f;
        } else {
            const XYZ& opacity = material->opacity.value;
            const bool opaque = !material->opacity.hasMap() && opacity.x >= 0.999999f &&
                                opacity.y >= 0.999999f && opacity.z >= 0.999999f;
            red = opaque ? 0.f : 0.5f;
        }
        const Abstract::Bsdf* bsdf = material->getBsdf();
        const bool trivial =
            dynamic_cast<const NoBsdf*>(bsdf) || dynamic_cast<const LambertBrdf*>(bsdf);
        green = trivial ? 0.f : 1.f;
    }
    const float blue = (dynamic_cast<const Triangle*>(ctx.primitive) ? 0.f : 0.5f) +
                       (dynamic_cast<const NativeMtl*>(material) ? 0.f : 0.5f);
    return Rgb(red, green, blue);
}

#include "scene/materials/AbstractMaterial.h"

#include "core/Exception.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/AbstractBsdf.h"

namespace Abstract {

Material::Material(unsigned id) : id(id) {}

Material::~Material() = default;

void Material::setBsdf(std::unique_ptr<Bsdf> b) { bsdf = std::move(b); }

void Material::customShade(const Rarazo::ShadeContext&, Rarazo::ShadeResult&) const {
    Exception::todoAt("scene/materials/AbstractMaterial", 146);
}

Dir Material::getShadingNormal(const Rarazo::ShadeContext& ctx) const {
    return ctx.hit.shadingNormal;
}

Map* Material::getMap(int index) const {
    if (index == 0) return opacity.map;
    if (index >= 1 && index <= EXTRA_SLOTS) return extraSlots[index - 1].color.map;
    return nullptr;
}

const Material* Material::getSubMaterial(int) const {
    Exception::todoAt("scene/materials/AbstractMaterial", 167);
}

bool Material::isOpaque() const {
    constexpr float OPAQUE = 0.999999f;
    return !opacity.hasMap() && opacity.value.x >= OPAQUE && opacity.value.y >= OPAQUE &&
           opacity.value.z >= OPAQUE;
}

XYZ Material::getOpacity(const HitGeometry& hit, const SceneGeometryGroup* group) const {
    if (!opacity.map) return opacity.value;
    Rarazo::ShadeContext ctx;
    ctx.hit = hit;
    ctx.N = hit.shadingNormal;
    ctx.group = group;
    ctx.material = this;
    return opacity.eval(ctx);
}

}  // namespace Abstract

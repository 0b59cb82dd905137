#include "components/renderPasses/MaskPasses.h"

#include <utility>

#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/materials/AbstractMaterial.h"

float RenderPassMask::match(const Rarazo::ShadeContext& ctx) const {
    if (ctx.material && ctx.material->id == materialId) return 1.f;
    const SceneGeometryGroup* group = ctx.group;
    if (!group) return 0.f;
    if (group->id == objectId) return 1.f;
    for (const std::uint64_t handle : handles) {
        if (handle == group->handle) return 1.f;
    }
    return 0.f;
}

RgbMaskPass::RgbMaskPass(const std::string& name, RenderPassMask red, RenderPassMask green,
                         RenderPassMask blue)
    : HitValuePass(name), masks{std::move(red), std::move(green), std::move(blue)} {}

MonoMaskPass::MonoMaskPass(const std::string& name, RenderPassMask mask)
    : HitValuePass(name), mask(std::move(mask)) {}

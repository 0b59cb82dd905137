#include "scene/materials/LayeredMtl.h"

#include <algorithm>
#include <vector>

#include "core/Exception.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/ShadingHost.h"

LayeredMtl::LayeredMtl(const Abstract::Material* base, unsigned id) : Material(id), base(base) {
    hasCustomShade = true;
    opacity = base->opacity;
    visibilityMask = base->visibilityMask;
    secondFlag = base->secondFlag;
    for (int i = 0; i < EXTRA_SLOTS; ++i) extraSlots[i] = base->extraSlots[i];
}

void LayeredMtl::addLayer(const Abstract::Material* material, const ColorOrMap<float>& amount) {
    layers.push(Layer{material, amount});
}

const Abstract::Material* LayeredMtl::getSubMaterial(int index) const {
    if (index == 0) return base;
    if (index < 1 || index > layers.size()) return Material::getSubMaterial(index);
    return layers[index - 1].material;
}

void LayeredMtl::weights(const Rarazo::ShadeContext& ctx, float* out) const {
    float uncovered = 1.f;  // share left by the layers above the current one
    for (int i = layers.size() - 1; i >= 0; --i) {
        const float a = std::clamp(layers[i].amount.eval(ctx), 0.f, 1.f);
        out[i + 1] = a * uncovered;
        uncovered *= 1.f - a;
    }
    out[0] = uncovered;
}

Dir LayeredMtl::getShadingNormal(const Rarazo::ShadeContext& ctx) const {
    return base->getShadingNormal(ctx);
}

namespace {

// Shades `material` on a copy of `ctx` carrying `weight` of its sampling effort and adds the
// weighted result.
void shadeShare(const Abstract::Material& material, const Rarazo::ShadeContext& ctx, float weight,
                bool ownNormal, Rarazo::ShadeResult& result) {
    Rarazo::ShadeContext copy = ctx;
    copy.material = &material;
    copy.evaluated = false;  // the layer prepares its own BSDF block
    copy.sampleMultiplier *= weight;
    if (ownNormal) {
        // A layer's own normal (its bump, its rounded corners) is taken only while it still
        // faces the incoming ray.
        const Dir n = material.getShadingNormal(copy);
        if (dot(n, copy.d) < 0.f) copy.N = n;
    }
    Rarazo::ShadeResult part;
    ctx.session->shadeSurface(copy, part);
    result.addScaled(part, weight);
    result.transparency += part.transparency * weight;
}

}  // namespace

void LayeredMtl::customShade(const Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const {
    if (!ctx.session) Exception::todoAt("scene/materials/LayeredMtl", 161);
    float stackWeights[16];
    std::vector<float> heapWeights;
    float* w = stackWeights;
    if (layers.size() + 1 > 16) {
        heapWeights.resize(std::size_t(layers.size() + 1));
        w = heapWeights.data();
    }
    weights(ctx, w);
    if (w[0] > 0.f) shadeShare(*base, ctx, w[0], false, result);
    for (int i = 0; i < layers.size(); ++i) {
        const float share = w[i + 1];
        if (share < 1e-6f) continue;
        shadeShare(*layers[i].material, ctx, share, share * ctx.sampleMultiplier > 0.5f, result);
    }
}

void LayeredMtl::exportMtl(const std::string& path, FileWriter& out) const {
    // The exported scene format has no layering: the base material stands in for the stack.
    base->exportMtl(path, out);
}

#pragma once

#include "components/renderPasses/FixedRenderPass.h"
#include "components/renderPasses/PassColors.h"
#include "scene/materials/BsdfComponents.h"

// Passes that show the material at the camera ray's first hit: the BSDF's component weights as
// the BSDF prepared them for the hit (after energy conservation), and the opacity. Unfiltered,
// not colour mapped; an escaped ray gives black.

/// One BSDF component weight of the hit as an RGB reflectance.
template <class Derived, XYZ BsdfComponents::*COMPONENT>
class MaterialColorPass : public HitValuePass<Derived, RenderChannel::RGB> {
public:
    explicit MaterialColorPass(std::string name)
        : HitValuePass<Derived, RenderChannel::RGB>(std::move(name)) {}
    Rgb value(const Rarazo::ShadeContext& ctx) const {
        return PassColors::reflectanceToRgb(ctx.bsdf.weights.*COMPONENT);
    }
};

class DiffuseColorPass final
    : public MaterialColorPass<DiffuseColorPass, &BsdfComponents::diffuse> {
public:
    static constexpr const char* CLASS_NAME = "DiffuseColorPass";
    using MaterialColorPass::MaterialColorPass;
};

class ReflectColorPass final
    : public MaterialColorPass<ReflectColorPass, &BsdfComponents::reflect> {
public:
    static constexpr const char* CLASS_NAME = "ReflectColorPass";
    using MaterialColorPass::MaterialColorPass;
};

class RefractColorPass final
    : public MaterialColorPass<RefractColorPass, &BsdfComponents::refract> {
public:
    static constexpr const char* CLASS_NAME = "RefractColorPass";
    using MaterialColorPass::MaterialColorPass;
};

class TranslucencyColorPass final
    : public MaterialColorPass<TranslucencyColorPass, &BsdfComponents::translucency> {
public:
    static constexpr const char* CLASS_NAME = "TranslucencyColorPass";
    using MaterialColorPass::MaterialColorPass;
};

/// The opacity of the hit (white - transparency) as an RGB colour.
class OpacityColorPass final
    : public HitValuePass<OpacityColorPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "OpacityColorPass";
    using HitValuePass::HitValuePass;
    Rgb value(const Rarazo::ShadeContext& ctx) const {
        return PassColors::opacityToRgb(XYZ::WHITE - ctx.transparency);
    }
};

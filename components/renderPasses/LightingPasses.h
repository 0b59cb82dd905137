#pragma once

#include "components/renderPasses/FixedRenderPass.h"
#include "components/renderPasses/PassColors.h"

// Passes that show one lighting bin of the camera sample's shading result, so that a compositor
// can rebuild (and regrade) the beauty from them. Filtered and colour mapped like the beauty.
// They read the result whether or not the ray hit anything: what the renderer put into the bins
// of an escaped ray belongs to the image too.

/// One bin of the shading result, `Derived::bin(result)`, converted to linear RGB.
template <class Derived>
class LightingPass : public FixedRenderPass<Derived, RenderChannel::RGB, true, true> {
public:
    explicit LightingPass(std::string name)
        : FixedRenderPass<Derived, RenderChannel::RGB, true, true>(std::move(name)) {}

    void accumulatePass(Vector2 position, const Rarazo::ShadeContext&,
                        const Rarazo::ShadeResult& result, FrameBuffer* fb) const final {
        fb->accumulate(this->channelIndex, position, PassColors::lightToRgb(Derived::bin(result)));
    }
};

class DirectLightingPass final : public LightingPass<DirectLightingPass> {
public:
    static constexpr const char* CLASS_NAME = "DirectLightingPass";
    using LightingPass::LightingPass;
    static const XYZ& bin(const Rarazo::ShadeResult& r) { return r.direct; }
};

/// The light that occluders kept from the hit.
class ShadowsLightingPass final : public LightingPass<ShadowsLightingPass> {
public:
    static constexpr const char* CLASS_NAME = "ShadowsLightingPass";
    using LightingPass::LightingPass;
    static const XYZ& bin(const Rarazo::ShadeResult& r) { return r.shadows; }
};

class EmissionLightingPass final : public LightingPass<EmissionLightingPass> {
public:
    static constexpr const char* CLASS_NAME = "EmissionLightingPass";
    using LightingPass::LightingPass;
    static const XYZ& bin(const Rarazo::ShadeResult& r) { return r.emission; }
};

class GiDiffusePass final : public LightingPass<GiDiffusePass> {
public:
    static constexpr const char* CLASS_NAME = "GiDiffusePass";
    using LightingPass::LightingPass;
    static const XYZ& bin(const Rarazo::ShadeResult& r) { return r.gi.diffuse; }
};

class GiTranslucencyPass final : public LightingPass<GiTranslucencyPass> {
public:
    static constexpr const char* CLASS_NAME = "GiTranslucencyPass";
    using LightingPass::LightingPass;
    static const XYZ& bin(const Rarazo::ShadeResult& r) { return r.gi.translucency; }
};

class GiReflectPass final : public LightingPass<GiReflectPass> {
public:
    static constexpr const char* CLASS_NAME = "GiReflectPass";
    using LightingPass::LightingPass;
    static const XYZ& bin(const Rarazo::ShadeResult& r) { return r.gi.reflect; }
};

class GiRefractPass final : public LightingPass<GiRefractPass> {
public:
    static constexpr const char* CLASS_NAME = "GiRefractPass";
    using LightingPass::LightingPass;
    static const XYZ& bin(const Rarazo::ShadeResult& r) { return r.gi.refract; }
};

/// Coverage of the sample, 1 - its transparency, filtered like the frame buffer's own alpha
/// but without colour mapping.
class AlphaPass final
    : public FixedRenderPass<AlphaPass, RenderChannel::MONO, true, false> {
public:
    static constexpr const char* CLASS_NAME = "AlphaPass";
    using FixedRenderPass::FixedRenderPass;
    void accumulatePass(Vector2 position, const Rarazo::ShadeContext&,
                        const Rarazo::ShadeResult& result, FrameBuffer* fb) const override {
        fb->accumulate(channelIndex, position, 1.f - result.transparency);
    }
};

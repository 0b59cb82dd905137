#pragma once

#include "components/renderPasses/FixedRenderPass.h"

/// A diagnostic classification of the hit, one question per colour component:
/// - red: 1 when the material casts no shadows; for shadow casters 0 when it is opaque (no active
///   opacity map, opacity >= 0.999999 everywhere), 0.5 when shadow rays must evaluate it;
/// - green: 0 when the BSDF is trivial (NoBsdf or LambertBrdf), 1 otherwise;
/// - blue: 0.5 when the primitive is not a Triangle plus 0.5 when the material is not a NativeMtl.
/// An escaped ray gives black.
class DebugPass final : public HitValuePass<DebugPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "DebugPass";
    using HitValuePass::HitValuePass;
    Rgb value(const Rarazo::ShadeContext& ctx) const;
};

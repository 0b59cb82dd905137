#pragma once

#include "components/renderPasses/FixedRenderPass.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "structs/Dir.h"

// Passes that show the geometry of the camera ray's first hit. All unfiltered and not colour
// mapped; an escaped ray gives black (0), except in WorldPositionPass, which then adds nothing.

/// The shading normal N (after bump and rounded corners) mapped from [-1, 1] to [0, 1].
class ShadingNormalPass final
    : public HitValuePass<ShadingNormalPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "ShadingNormalPass";
    using HitValuePass::HitValuePass;
    Rgb value(const Rarazo::ShadeContext& ctx) const {
        return Rgb(ctx.N.x + 1.f, ctx.N.y + 1.f, ctx.N.z + 1.f) * 0.5f;
    }
};

/// The geometric (face) normal Ng mapped from [-1, 1] to [0, 1].
class GeometryNormalPass final
    : public HitValuePass<GeometryNormalPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "GeometryNormalPass";
    using HitValuePass::HitValuePass;
    Rgb value(const Rarazo::ShadeContext& ctx) const {
        const Dir& n = ctx.Ng();
        return Rgb(n.x + 1.f, n.y + 1.f, n.z + 1.f) * 0.5f;
    }
};

/// The facing ratio c = -N.d as grey; a back face (c < 0) shows red scaled by N.d.
class DotProductPass final : public HitValuePass<DotProductPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "DotProductPass";
    using HitValuePass::HitValuePass;
    Rgb value(const Rarazo::ShadeContext& ctx) const {
        const float c = -dot(ctx.N, ctx.d);
        return c >= 0.f ? Rgb(c) : Rgb::RED * -c;
    }
};

/// 1 - Ng.N: how far the shading normal leans away from the face (0 where they agree).
class NormalsDiscrepancyPass final
    : public HitValuePass<NormalsDiscrepancyPass, RenderChannel::MONO> {
public:
    static constexpr const char* CLASS_NAME = "NormalsDiscrepancyPass";
    using HitValuePass::HitValuePass;
    float value(const Rarazo::ShadeContext& ctx) const { return 1.f - dot(ctx.Ng(), ctx.N); }
};

/// The barycentric weights (w0, w1, w2) of the hit.
class PrimitiveCoordinatesPass final
    : public HitValuePass<PrimitiveCoordinatesPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "PrimitiveCoordinatesPass";
    using HitValuePass::HitValuePass;
    Rgb value(const Rarazo::ShadeContext& ctx) const {
        return Rgb(ctx.hit.w0(), ctx.hit.w1(), ctx.hit.w2());
    }
};

/// The ray parameter t of the hit (the distance along a unit camera ray).
class WorldZPass final : public HitValuePass<WorldZPass, RenderChannel::MONO> {
public:
    static constexpr const char* CLASS_NAME = "WorldZPass";
    using HitValuePass::HitValuePass;
    float value(const Rarazo::ShadeContext& ctx) const { return ctx.hit.t(); }
};

/// The wire colour of the hit object's geometry group.
class WireColorPass final : public HitValuePass<WireColorPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "WireColorPass";
    using HitValuePass::HitValuePass;
    Rgb value(const Rarazo::ShadeContext& ctx) const {
        return ctx.group ? ctx.group->wireColor : Rgb::BLACK;
    }
};

/// The world-space hit position. An escaped ray adds no sample at all: black is a valid
/// position (the origin), so it must not be averaged into the pixel.
class WorldPositionPass final
    : public FixedRenderPass<WorldPositionPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "WorldPositionPass";
    using FixedRenderPass::FixedRenderPass;
    void accumulatePass(Vector2 position, const Rarazo::ShadeContext& ctx,
                        const Rarazo::ShadeResult&, FrameBuffer* fb) const override {
        if (!ctx.hasHit()) return;
        const Pos& p = ctx.position();
        fb->accumulate(channelIndex, position, Rgb(p.x, p.y, p.z));
    }
};

/// Screen-space motion. The renderer keeps no previous-frame positions to derive it from, so
/// the pass owns a channel that stays black.
class VelocityPass final : public FixedRenderPass<VelocityPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "VelocityPass";
    using FixedRenderPass::FixedRenderPass;
    void accumulatePass(Vector2, const Rarazo::ShadeContext&, const Rarazo::ShadeResult&,
                        FrameBuffer*) const override {}
};

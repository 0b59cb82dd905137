#pragma once

#include <cstdint>
#include <string>

#include "components/renderPasses/FixedRenderPass.h"
#include "utils/adt/Stack.h"

/// A selection of objects for the mask passes: everything with the material id, or the object
/// id, or whose geometry group came from one of the listed host handles.
struct RenderPassMask {
    /// An id that no material or object carries; a default mask selects nothing.
    static constexpr unsigned NO_ID = ~0u;

    unsigned materialId = NO_ID;
    unsigned objectId = NO_ID;
    Rarazo::Stack<std::uint64_t, int> handles;

    /// 1 when the hit of `ctx` belongs to the selection, else 0.
    float match(const Rarazo::ShadeContext& ctx) const;
};

/// Three selections as red, green and blue: 1 in a component where the hit belongs to its mask.
/// Masks hold host objects and cannot be read from a scene file.
class RgbMaskPass final : public HitValuePass<RgbMaskPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "RgbMaskPass";

    RgbMaskPass(const std::string& name, RenderPassMask red, RenderPassMask green,
                RenderPassMask blue);

    Rgb value(const Rarazo::ShadeContext& ctx) const {
        return Rgb(masks[0].match(ctx), masks[1].match(ctx), masks[2].match(ctx));
    }

    RenderPassMask masks[3];
};

/// One selection as a mono matte.
class MonoMaskPass final : public HitValuePass<MonoMaskPass, RenderChannel::MONO> {
public:
    static constexpr const char* CLASS_NAME = "MonoMaskPass";

    MonoMaskPass(const std::string& name, RenderPassMask mask);

    float value(const Rarazo::ShadeContext& ctx) const { return mask.match(ctx); }

    RenderPassMask mask;
};

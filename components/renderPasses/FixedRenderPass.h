#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "components/renderPasses/AbstractRenderPass.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/frameBuffer/RenderChannel.h"
#include "misc/io/FileWriter.h"
#include "scene/materials/ShadeContext.h"
#include "structs/colors/Rgb.h"

/// Writes "renderPass <class> <name>", the start of every pass's scene-file line.
inline void writeRenderPassLineStart(FileWriter& out, const char* className,
                                     const std::string& name) {
    out << "renderPass " << className << ' ' << name;
}

/// A pass whose channel layout is fixed by its class and whose scene-file line carries no
/// parameters. `Derived::CLASS_NAME` is the class name as it appears in scene files.
template <class Derived, std::uint8_t CHANNEL_TYPE, bool FILTERED = false,
          bool COLOR_MAPPED = false>
class FixedRenderPass : public Abstract::RenderPass {
public:
    /// The value type the pass's channel accumulates: float for MONO, Rgb for RGB.
    using Value = std::conditional_t<CHANNEL_TYPE == RenderChannel::MONO, float, Rgb>;

    explicit FixedRenderPass(std::string name)
        : RenderPass(std::move(name), CHANNEL_TYPE, FILTERED, COLOR_MAPPED) {}

    void writeLine(FileWriter& out) const override {
        writeRenderPassLineStart(out, Derived::CLASS_NAME, name);
        out << EOL;
    }
};

/// A pass that shows a property of the camera ray's hit: `Derived::value(ctx)` when the ray hit
/// something, black (0) when it escaped.
template <class Derived, std::uint8_t CHANNEL_TYPE>
class HitValuePass : public FixedRenderPass<Derived, CHANNEL_TYPE> {
public:
    using Base = FixedRenderPass<Derived, CHANNEL_TYPE>;
    using typename Base::Value;

    explicit HitValuePass(std::string name) : Base(std::move(name)) {}

    void accumulatePass(Vector2 position, const Rarazo::ShadeContext& ctx,
                        const Rarazo::ShadeResult&, FrameBuffer* fb) const final {
        const Value v = ctx.hasHit() ? static_cast<const Derived*>(this)->value(ctx) : Value{};
        fb->accumulate(this->channelIndex, position, v);
    }
};

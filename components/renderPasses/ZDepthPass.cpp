#include "components/renderPasses/ZDepthPass.h"

#include <algorithm>
#include <cmath>

ZDepthPass::ZDepthPass(const std::string& name, float min, float max)
    : FixedRenderPass(name), min(min) {
    float range = max - min;
    if (std::fabs(range) < MIN_RANGE) range = range > 0.f ? MIN_RANGE : -MIN_RANGE;
    invRange = 1.f / range;
}

float ZDepthPass::depth(float distance) const {
    return std::clamp(1.f - (distance - min) * invRange, 0.f, 1.f);
}

void ZDepthPass::accumulatePass(Vector2 position, const Rarazo::ShadeContext& ctx,
                                const Rarazo::ShadeResult&, FrameBuffer* fb) const {
    const float v = ctx.hasHit() ? depth(length(ctx.position() - ctx.origin)) : 0.f;
    fb->accumulate(channelIndex, position, v);
}

void ZDepthPass::writeLine(FileWriter& out) const {
    writeRenderPassLineStart(out, CLASS_NAME, name);
    out << ' ' << double(min) << ' ' << double(min + 1.f / invRange) << EOL;
}

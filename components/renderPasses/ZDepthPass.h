#pragma once

#include <string>

#include "components/renderPasses/FixedRenderPass.h"

/// Camera distance as a mono depth map: 1 at distance `min`, falling linearly to 0 at `max`
/// and clamped beyond, 0 where the camera ray escaped.
class ZDepthPass final : public FixedRenderPass<ZDepthPass, RenderChannel::MONO> {
public:
    static constexpr const char* CLASS_NAME = "ZDepthPass";

    /// A range narrower than MIN_RANGE is widened to MIN_RANGE, keeping its sign (an empty range
    /// counts as negative), so the depth stays a finite, steep ramp.
    static constexpr float MIN_RANGE = 0.0001f;

    ZDepthPass(const std::string& name, float min, float max);

    void accumulatePass(Vector2 position, const Rarazo::ShadeContext& ctx,
                        const Rarazo::ShadeResult& result, FrameBuffer* fb) const override;
    /// "renderPass ZDepthPass <name> <min> <max>", max recomputed from the stored range.
    void writeLine(FileWriter& out) const override;

    /// The depth value at camera distance `distance`.
    float depth(float distance) const;

    float min;
    float invRange;  ///< 1 / (max - min)
};

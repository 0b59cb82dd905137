#pragma once

#include "core/Export.h"
#include "structs/Vector2.h"

class RenderSession;

namespace Abstract {
class PixelSampler;
}

/// What happens to one camera sample: the camera ray is traced, its vertex shaded (materials,
/// lights, GI solvers), and the result accumulated into the frame buffer's beauty, alpha and
/// render passes. The renderers decide where and when samples are taken; this decides what
/// each one sees.
class RARAZO_API Integrator {
public:
    /// Renders the sample at image position `position` (pixels, y down) with the current sample
    /// of `sampler` (lens at 2D dimension 2, shutter time at 1D dimension 4), on render thread
    /// `thread`. Safe to call from all render threads at once with distinct samplers.
    static void renderSample(const RenderSession& session, int thread,
                             Abstract::PixelSampler& sampler, const Vector2& position);
};

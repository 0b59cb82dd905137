#pragma once

#include "core/Object.h"
#include "structs/Vector2.h"

namespace Abstract {

/// The sample stream of one pixel (or of one piece of work not tied to a pixel). A dimension names
/// one random decision of a camera sample (pixel position, lens position, time, ...), so that
/// quasi-Monte Carlo streams can give each decision its own well-distributed sequence.
///
/// Used by one thread at a time; none of the operations allocate.
class RARAZO_API PixelSampler : public Polymorphic {
public:
    /// Writes `count` values in [0, 1) for decision `dimension` of the current sample.
    virtual void getSamples1D(int dimension, int count, float* out) = 0;
    /// Writes `count` points in [0, 1)^2 for decision `dimension` of the current sample.
    virtual void getSamples2D(int dimension, int count, Vector2* out) = 0;
    /// Moves on to the pixel's next sample (no effect on the plain pseudo-random streams).
    virtual void nextSample() = 0;
};

}  // namespace Abstract

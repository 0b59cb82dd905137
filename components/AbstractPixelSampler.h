#pragma once

#include "scene/materials/SampleSource.h"

namespace Abstract {

/// The sample stream of one pixel (or of one piece of work not tied to a pixel). A dimension names
/// one random decision of a camera sample (pixel position, lens position, time, ...), so that
/// quasi-Monte Carlo streams can give each decision its own well-distributed sequence.
///
/// Used by one thread at a time; none of the operations allocate.
class PixelSampler : public SampleSource {
public:
    /// Moves on to the pixel's next sample (no effect on the plain pseudo-random streams).
    virtual void nextSample() = 0;
};

}  // namespace Abstract

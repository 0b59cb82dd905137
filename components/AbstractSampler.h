#pragma once

#include "core/Object.h"
#include "structs/Bucket.h"
#include "structs/Vector2.h"
#include "utils/adt/Stack.h"

namespace Abstract {

/// Anti-aliasing sampler: decides where in a bucket the next image samples go. One per rendering
/// thread.
class Sampler : public Polymorphic {
public:
    /// Replaces the contents of `out` with the image-plane positions (in pixels) of the next
    /// pixel's samples and returns their count; 0 once the bucket is finished.
    virtual int getSamples(Rarazo::Stack<Vector2>& out) = 0;
    /// True once the current bucket has been completed; `startBucket` resets it.
    virtual bool isFinished() const = 0;
    /// Starts sampling `bucket` from its first pixel.
    virtual void startBucket(const Bucket& bucket) = 0;
};

}  // namespace Abstract

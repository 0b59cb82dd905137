#pragma once

#include "core/Object.h"

namespace Abstract {

class PixelSampler;

/// Source of the per-pixel sample streams of a session. Created once per frame; the per-pixel
/// streams persist for its lifetime, so progressive rendering continues each pixel's sequence.
class RandomSampler : public Polymorphic {
public:
    /// The persistent stream of pixel (x, y), 0 <= x < image.width, 0 <= y < image.height; owned
    /// by this sampler. Only one thread may use a returned stream at a time.
    virtual PixelSampler* getPixelSampler(int x, int y) = 0;
    /// Asks the processor to fetch the stream of pixel (x, y) into its cache: a renderer that
    /// visits pixels in a scattered order calls it one sample ahead. Changes nothing.
    virtual void prefetch(int x, int y) const { (void)x, (void)y; }
    /// A new, independently seeded stream for work not tied to a pixel; the caller owns it. Safe
    /// to call from several threads.
    virtual PixelSampler* createPixelSampler() = 0;
};

}  // namespace Abstract

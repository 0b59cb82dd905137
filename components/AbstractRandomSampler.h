#pragma once

#include <cstdint>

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
    /// Keeps a copy of every pixel stream as it is now, at its start, so that `seekSample` can
    /// return to it. Call once, from one thread, before the first sample. False for a sampler
    /// whose streams cannot be sought (one stream shared by all pixels).
    virtual bool keepStarts() { return false; }
    /// Puts pixel (x, y)'s stream on its sample k: what that sample draws then depends on the
    /// pixel's start and k only, not on the samples taken before it. Disjoint sets of sample
    /// indices can so be rendered apart (on several machines, or before and after an
    /// interruption) and joined into the image of all of them. Needs `keepStarts`; the same
    /// threading rule as getPixelSampler.
    virtual void seekSample(int x, int y, std::uint64_t k) { (void)x, (void)y, (void)k; }
    /// A new, independently seeded stream for work not tied to a pixel; the caller owns it. Safe
    /// to call from several threads.
    virtual PixelSampler* createPixelSampler() = 0;
};

}  // namespace Abstract

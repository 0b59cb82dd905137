#pragma once

#include "core/Object.h"
#include "structs/Vector2.h"
#include "structs/colors/Rgb.h"

class RenderChannel;

namespace Abstract {

/// Reconstruction filter that splats image samples into the frame buffer: every pixel near the
/// sample gets the sample with the filter's weight for that pixel, folded into the pixel's
/// weighted running mean and weight sum, so the channel always holds the normalised filtered
/// estimate.
///
/// Positions are in the channel's internal-resolution pixels (output pixels times the channel's
/// multiplier); pixel (px, py) has its centre at (px + 0.5, py + 0.5). Filters are immutable
/// and shared by all render threads; the channel's tile locks keep concurrent splats into
/// overlapping footprints apart.
class ImageFilter : public Polymorphic, private Noncopyable {
public:
    /// Adds a one-component sample at internal position `position` to a MONO channel.
    virtual void splatFloat(Vector2 position, float value, RenderChannel& channel) const = 0;
    /// Adds a four-component sample (colour and alpha, all four lanes accumulated) at internal
    /// position `position` to an RGB channel; same footprint and weights as splatFloat.
    virtual void splatColor(Vector2 position, const Rgb& value, RenderChannel& channel) const = 0;
    /// `count` calls of splatFloat in order, with the same result, for one virtual call and one
    /// lock acquisition per run of samples that stay in the same tiles. The batch should be
    /// short (a pixel's samples, a bucket row): the tiles it is in stay locked meanwhile.
    virtual void splatFloats(const Vector2* positions, const float* values, int count,
                             RenderChannel& channel) const = 0;
    /// `count` calls of splatColor in order, batched like splatFloats.
    virtual void splatColors(const Vector2* positions, const Rgb* values, int count,
                             RenderChannel& channel) const = 0;

    /// One pixel a splat reaches: internal pixel (x, y) and the weight the filter gives it.
    struct Tap {
        int x, y;
        float weight;
    };
    /// The most taps a sample can have (a footprint of 32 x 32 pixels).
    static constexpr int MAX_TAPS = 32 * 32;
    /// The pixels of `channel` that a splat at internal `position` reaches with a weight, and
    /// those weights, exactly as the splats above give them; returns their count, at most
    /// MAX_TAPS. For sums kept beside the running means (ExactSums).
    virtual int taps(Vector2 position, const RenderChannel& channel, Tap* out) const = 0;
};

}  // namespace Abstract

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "misc/frameBuffer/ExactSums.h"
#include "structs/Bucket.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"

class FrameBuffer;

/// Per-pixel sums of linear RGB and alpha over an image region, for renderers whose samples land
/// on pixels they do not choose (light paths connected to the camera). Any thread may add at any
/// time. The sums are kept exactly, as 128-bit fixed-point numbers (ExactSums::toFixed) of two
/// 64-bit words: a thread adds the low word atomically and then the high word with the carry of
/// its own add, so the words end exact whatever the order of the adds. A pixel gathers millions
/// of small contributions without rounding, and an image traced in shares (SampleSubset) joins
/// bit for bit.
class SplatSums {
public:
    /// Sizes the sums for the pixels of `region`, all zero.
    void reset(const Bucket& region);
    /// Zeroes the sums, keeping their region.
    void clear();
    /// Adds `value` to the pixel holding image position `pixel`; positions outside the region
    /// and values that are not finite are dropped.
    void add(const Vector2& pixel, const XYZ& value);
    /// Adds `alpha` to the alpha of the pixel holding `pixel`, under the same rules.
    void addAlpha(const Vector2& pixel, float alpha);
    /// Adds the sums of `other`, which has the same region; not while either is being added to.
    void accumulate(const SplatSums& other);
    /// Writes the sums times `scale` into the frame buffer's beauty and alpha over the region.
    void publish(FrameBuffer& fb, double scale) const;
    /// Sum `channel` (R, G, B, then alpha) of image pixel (x, y) inside the region, exactly;
    /// not while the sums are being added to.
    ExactSums::Fixed sum(int x, int y, int channel) const;

private:
    /// Linear R, G and B, and the alpha.
    static constexpr std::size_t CHANNELS = 4;

    bool inside(const Vector2& pixel) const;
    /// The words of the sums of the pixel holding `pixel`, which is inside: low and high word of
    /// each channel in turn.
    std::uint64_t* at(const Vector2& pixel);
    const std::uint64_t* at(int x, int y) const;
    static void add(std::uint64_t* words, ExactSums::Fixed value);
    static ExactSums::Fixed load(const std::uint64_t* words);

    Bucket region;
    std::size_t height = 0;
    std::vector<std::uint64_t> words;  ///< x-major from the region's corner
};

#pragma once

#include <cstddef>
#include <vector>

#include "structs/Bucket.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"

class FrameBuffer;

/// Per-pixel sums of linear RGB and alpha over an image region, for renderers whose samples land
/// on pixels they do not choose (light paths connected to the camera). Any thread may add at any
/// time: the adds are atomic, and in double, since a pixel gathers millions of small
/// contributions.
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

private:
    /// Linear R, G and B, and the alpha.
    static constexpr std::size_t CHANNELS = 4;

    bool inside(const Vector2& pixel) const;
    /// The sums of the pixel holding `pixel`, which is inside.
    double* at(const Vector2& pixel);
    const double* at(int x, int y) const;

    Bucket region;
    std::size_t height = 0;
    std::vector<double> sums;  ///< x-major from the region's corner
};

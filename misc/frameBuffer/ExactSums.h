#pragma once

#include <bit>
#include <cstdint>

#include "structs/colors/Rgb.h"
#include "utils/adt/Bitmap.h"

/// The weighted sums of one frame-buffer channel per output pixel, kept exactly: every product
/// w v of a sample's value and its filter weight (a float) and every weight is added as a 128-bit
/// fixed-point number with 64 fraction bits. The sums are then integers, and integer addition
/// does not depend on its order: an image rendered in parts (disjoint sample sets on several
/// machines, any thread order) joins to the same bits as one render of all the samples, which no
/// float running mean can promise.
///
/// Magnitudes below 2^-64 are dropped and magnitudes are capped at 2^62, both far outside what a
/// radiance or a filter weight is; 2^64 samples at the cap still fit in the 128 bits.
class ExactSums {
public:
    using Fixed = __int128;
    /// Colour channels sum three lanes, MONO channels one.
    static constexpr int LANES = 3;

    struct Sums {
        Fixed value[LANES] = {0, 0, 0};
        Fixed weight = 0;
    };

    /// `x` 2^64 rounded toward zero (exact for 2^-64 <= |x| < 2^62), capped at 2^62; 0 for NaN.
    static Fixed toFixed(float x) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
        const int exponent = int((bits >> 23) & 0xFFu);
        if (exponent == 0) return 0;  // zero and subnormals, below 2^-126
        if (exponent == 0xFF && (bits & 0x7FFFFFu) != 0) return 0;
        // |x| = m 2^(exponent - 150), so |x| 2^64 = m 2^(exponent - 86).
        const std::uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
        const int shift = exponent - 86;
        Fixed r = 0;
        if (shift >= 0) {
            r = shift >= MAX_SHIFT ? Fixed(1) << 126 : Fixed(m) << shift;
        } else if (shift > -24) {
            r = Fixed(m >> -shift);
        }
        return (bits >> 31) != 0 ? -r : r;
    }
    /// The nearest double to x 2^-64.
    static double toDouble(Fixed x) { return double(x) * 0x1p-64; }

    /// Shapes the sums for `width` x `height` output pixels, all zero.
    void setup(int width, int height) { sums = Rarazo::Bitmap<Sums>(width, height); }
    bool empty() const { return sums.count() == 0; }
    int width() const { return sums.width(); }
    int height() const { return sums.height(); }

    /// Adds w v to output pixel (x, y); the caller holds the pixel's tile lock.
    void add(int x, int y, const Rgb& v, float w) {
        Sums& s = sums(x, y);
        for (int l = 0; l < LANES; ++l) s.value[l] += toFixed(v[l] * w);
        s.weight += toFixed(w);
    }
    void add(int x, int y, float v, float w) {
        Sums& s = sums(x, y);
        s.value[0] += toFixed(v * w);
        s.weight += toFixed(w);
    }

    Sums& operator()(int x, int y) { return sums(x, y); }
    const Sums& operator()(int x, int y) const { return sums(x, y); }

private:
    /// m 2^MAX_SHIFT is at least 2^126, the cap (2^62 after the 64 fraction bits).
    static constexpr int MAX_SHIFT = 103;

    Rarazo::Bitmap<Sums> sums;
};

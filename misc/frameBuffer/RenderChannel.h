#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Export.h"
#include "misc/frameBuffer/TileLocks.h"
#include "structs/Bucket.h"
#include "structs/Pixel.h"
#include "structs/colors/Rgb.h"
#include "utils/adt/Bitmap.h"

/// What a frame-buffer channel holds, as its owner (the frame buffer for the beauty and alpha,
/// a render pass for the others) asks for it.
struct RARAZO_API ChannelDescription {
    std::uint8_t channelType = 117;  ///< RenderChannel::MONO or RenderChannel::RGB
    std::string name;
    bool filtered = false;
    bool colorMapped = false;
    bool hasWeights = true;
};

/// One image plane of the frame buffer: per output pixel m x m sub-slots (the internal-resolution
/// pixels), each a weighted running mean of the samples that reached it, plus its weight sum.
///
/// Storage is x-major like every Rarazo::Bitmap: the planes are W x (H m^2), output pixel (x, y)
/// owns the m^2 consecutive slots from x (H m^2) + y m^2, and internal pixel (x m + sx, y m + sy)
/// is slot m sx + sy of that run. Output row 0 is the bottom row of the picture.
class RARAZO_API RenderChannel {
public:
    static constexpr std::uint8_t MONO = 117;  ///< one float per slot
    static constexpr std::uint8_t RGB = 123;   ///< one Rgb per slot (four lanes accumulated)

    std::uint8_t channelType = MONO;
    int multiplier = 1;  ///< internal pixels per output pixel and axis
    int subSlots = 1;    ///< multiplier^2
    bool filtered = false;
    bool colorMapped = false;
    Pixel resolution;                  ///< output width and height
    Rarazo::Bitmap<Rgb> colorValues;   ///< W x (H m^2) when RGB, else empty
    Rarazo::Bitmap<float> monoValues;  ///< W x (H m^2) when MONO, else empty
    Rarazo::Bitmap<float> weights;     ///< W x (H m^2), or empty for a channel without weights
    std::string name;
    /// The frame buffer's tile locks that guard this channel's slots; null for a channel used on
    /// its own (single-threaded).
    TileLocks* locks = nullptr;

    /// Shapes the channel for an image of `resolution` with `multiplier` internal pixels per
    /// output pixel and axis. A value plane whose dimensions change is reallocated and cleared,
    /// one whose dimensions stay keeps its contents; the weight plane is reallocated (zeroed)
    /// when its element count changes. Throws Exception::TODO for a type other than MONO and RGB.
    void setup(const ChannelDescription& description, Pixel resolution, int multiplier);

    /// Zeroes the whole weight plane and every sub-slot of the output pixels inside `region`
    /// (clipped to the image). Throws Exception::TODO for a type other than MONO and RGB.
    void clear(const Bucket& region);

    bool hasWeights() const { return weights.count() != 0; }
    bool isRgb() const { return channelType == RGB; }
    int internalWidth() const { return resolution.x * multiplier; }
    int internalHeight() const { return resolution.y * multiplier; }

    /// The output pixel coordinate of internal coordinate `v` >= 0: v / multiplier, by a
    /// multiplication with the rounded-up reciprocal 2^32 / m, exact for v < 2^31 and m <= 4.
    int toOutput(int v) const { return int((std::uint64_t(std::uint32_t(v)) * divisor) >> 32); }
    /// Slot index of internal pixel (X, Y) = columnBase(X) + rowOffset(Y).
    std::size_t columnBase(int X) const {
        const int q = toOutput(X);
        return std::size_t(q) * slotsPerColumn + std::size_t((X - q * multiplier) * multiplier);
    }
    std::size_t rowOffset(int Y) const {
        const int q = toOutput(Y);
        return std::size_t(q) * std::size_t(subSlots) + std::size_t(Y - q * multiplier);
    }
    /// Index of the first sub-slot of output pixel (x, y).
    std::size_t pixelBase(int x, int y) const {
        return std::size_t(x) * slotsPerColumn + std::size_t(y) * std::size_t(subSlots);
    }

    /// Adds a sample with weight 1 to the one slot of internal pixel (X, Y), which must lie
    /// inside the channel: value <- (w value + s) / (w + 1), w <- w + 1. A channel without
    /// weights takes the sample as its value. Locks the pixel's tile.
    void addToSlot(int X, int Y, const Rgb& sample) {
        TileLocks::Cursor cursor(locks);
        addToSlot(X, Y, colorValues.data(), sample, cursor);
    }
    void addToSlot(int X, int Y, float sample) {
        TileLocks::Cursor cursor(locks);
        addToSlot(X, Y, monoValues.data(), sample, cursor);
    }
    /// The same for one sample of a batch: `cursor` (on this channel's locks) moves to the
    /// pixel's tile and stays there for the batch's next samples.
    void addToSlot(int X, int Y, const Rgb& sample, TileLocks::Cursor& cursor) {
        addToSlot(X, Y, colorValues.data(), sample, cursor);
    }
    void addToSlot(int X, int Y, float sample, TileLocks::Cursor& cursor) {
        addToSlot(X, Y, monoValues.data(), sample, cursor);
    }

    /// The running-mean update of one slot: A <- (W A + w v) / (W + w), W <- W + w, evaluated as
    /// A + (v - A) w / (W + w). The division then depends on the weights only, which keeps it
    /// off the chain through the value when several samples in a row hit one pixel, and a
    /// repeated value stays exactly that value. The caller skips zero weights; a sum that would
    /// cancel to zero (negative filter lobes) leaves the slot alone rather than divide by zero.
    static void addWeighted(Rgb& mean, float& weightSum, const Rgb& v, float w) {
        const float total = weightSum + w;
        if (total == 0.f) return;
        mean = fmadd(v - mean, Rgb(_mm_set1_ps(w / total)), mean);
        weightSum = total;
    }
    static void addWeighted(float& mean, float& weightSum, float v, float w) {
        const float total = weightSum + w;
        if (total == 0.f) return;
        mean = std::fma(v - mean, w / total, mean);
        weightSum = total;
    }

    /// The running-mean update of four distinct slots at once, for the lanes whose bit is set in
    /// `lanes`; every slot in `slot` must be valid, lanes outside `lanes` included. The four
    /// divisions w / (W + w) are one SIMD division, correctly rounded lane by lane, so each slot
    /// ends exactly as addWeighted leaves it.
    template <class V>
    static void addWeighted4(V* values, float* weightSums, const std::size_t* slot, __m128 w,
                             int lanes, const V& v) {
        // The sums are read and written one float at a time: each can then be forwarded from
        // the store that wrote it when consecutive samples hit the same pixels.
        alignas(16) float lane[4];
        _mm_store_ps(lane, w);
        const float t0 = weightSums[slot[0]] + lane[0], t1 = weightSums[slot[1]] + lane[1];
        const float t2 = weightSums[slot[2]] + lane[2], t3 = weightSums[slot[3]] + lane[3];
        const __m128 total = _mm_setr_ps(t0, t1, t2, t3);
        lanes &= ~_mm_movemask_ps(_mm_cmpeq_ps(total, _mm_setzero_ps()));
        alignas(16) float ratio[4];
        _mm_store_ps(ratio, _mm_div_ps(w, total));
        if (lanes & 1) update(values[slot[0]], weightSums[slot[0]], t0, ratio[0], v);
        if (lanes & 2) update(values[slot[1]], weightSums[slot[1]], t1, ratio[1], v);
        if (lanes & 4) update(values[slot[2]], weightSums[slot[2]], t2, ratio[2], v);
        if (lanes & 8) update(values[slot[3]], weightSums[slot[3]], t3, ratio[3], v);
    }

    /// H m^2: the slot distance between neighbouring output columns.
    std::size_t columnStride() const { return slotsPerColumn; }

private:
    /// One lane of addWeighted4: mean <- mean + (v - mean) ratio, W <- total.
    static void update(Rgb& mean, float& weightSum, float total, float ratio, const Rgb& v) {
        mean = fmadd(v - mean, Rgb(_mm_set1_ps(ratio)), mean);
        weightSum = total;
    }
    static void update(float& mean, float& weightSum, float total, float ratio, float v) {
        mean = std::fma(v - mean, ratio, mean);
        weightSum = total;
    }

    template <class V>
    void addToSlot(int X, int Y, V* values, const V& sample, TileLocks::Cursor& cursor) {
        if (!values) return;  // a sample of the other type than the channel's
        const std::size_t slot = columnBase(X) + rowOffset(Y);
        const int x = toOutput(X), y = toOutput(Y);
        cursor.cover(x, y, x, y);
        if (hasWeights()) {
            addWeighted(values[slot], weights.data()[slot], sample, 1.f);
        } else {
            values[slot] = sample;
        }
    }

    std::size_t slotsPerColumn = 0;  ///< H m^2
    std::uint64_t divisor = std::uint64_t(1) << 32;
};

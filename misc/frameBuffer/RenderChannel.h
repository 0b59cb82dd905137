#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Export.h"
#include "misc/frameBuffer/TileLocks.h"
#include "misc/platform/Processor.h"
#include "structs/Bucket.h"
#include "structs/Pixel.h"
#include "structs/colors/Rgb.h"
#include "utils/adt/Bitmap.h"

/// What a frame-buffer channel holds, as its owner (the frame buffer for the beauty and alpha,
/// a render pass for the others) asks for it.
struct ChannelDescription {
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
class RenderChannel {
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

    /// Asks the processor to fetch the first slot of output pixel (x, y) inside the channel, and
    /// its weight.
    void prefetchPixel(int x, int y) const {
        const std::size_t slot = pixelBase(x, y);
        if (isRgb()) {
            Platform::prefetch(colorValues.data() + slot);
        } else {
            Platform::prefetch(monoValues.data() + slot);
        }
        if (hasWeights()) Platform::prefetch(weights.data() + slot);
    }

    /// Adds a sample with weight 1 to the one slot of internal pixel (X, Y), which must lie
    /// inside the channel: value <- (w value + s) / (w + 1), w <- w + 1. A channel without
    /// weights takes the sample as its value. Locks the pixel's tile.
    void addToSlot(int X, int Y, const Rgb& sample) { addOne(X, Y, colorValues.data(), sample); }
    void addToSlot(int X, int Y, float sample) { addOne(X, Y, monoValues.data(), sample); }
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

    /// addWeighted4 for the 2 x 2 slots first, first + 1, first + stride, first + stride + 1
    /// (internal pixels (X, Y), (X, Y + 1), (X + 1, Y), (X + 1, Y + 1) at multiplier 1, with
    /// `stride` the column stride): two pairs of neighbouring slots, whose weight sums are read
    /// and written with one 8-byte access per pair. Lanes outside `lanes` keep their sums (they
    /// are written back unchanged) and means; the others end exactly as addWeighted leaves them.
    template <class V>
    static void addWeightedSquare(V* values, float* weightSums, std::size_t first,
                                  std::size_t stride, __m128 w, int lanes, const V& v) {
        float* const near = weightSums + first;
        float* const far = near + stride;
        const __m128 sums = loadPairs(near, far);
        const __m128 total = _mm_add_ps(sums, w);
        lanes &= ~_mm_movemask_ps(_mm_cmpeq_ps(total, _mm_setzero_ps()));
        const __m128 ratio = _mm_div_ps(w, total);
        updateSquare(values + first, values + first + stride, ratio, lanes, v);
        storePairs(near, far, _mm_blendv_ps(sums, total, laneMask(lanes)));
    }

    /// H m^2: the slot distance between neighbouring output columns.
    std::size_t columnStride() const { return slotsPerColumn; }

private:
    /// (near[0], near[1], far[0], far[1]) and back.
    static __m128 loadPairs(const float* near, const float* far) {
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(near)),
                            reinterpret_cast<const __m64*>(far));
    }
    static void storePairs(float* near, float* far, __m128 v) {
        _mm_storel_pi(reinterpret_cast<__m64*>(near), v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(far), v);
    }
    /// All ones in the lanes whose bit is set in `lanes`.
    static __m128 laneMask(int lanes) {
        const __m128i bit = _mm_setr_epi32(1, 2, 4, 8);
        return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(lanes), bit), bit));
    }
    /// The mean updates of addWeightedSquare: mean <- mean + (v - mean) ratio per lane.
    static void updateSquare(Rgb* near, Rgb* far, __m128 ratio, int lanes, const Rgb& v) {
        if (lanes & 1) update(near[0], _mm_shuffle_ps(ratio, ratio, 0x00), v);
        if (lanes & 2) update(near[1], _mm_shuffle_ps(ratio, ratio, 0x55), v);
        if (lanes & 4) update(far[0], _mm_shuffle_ps(ratio, ratio, 0xAA), v);
        if (lanes & 8) update(far[1], _mm_shuffle_ps(ratio, ratio, 0xFF), v);
    }
    static void updateSquare(float* near, float* far, __m128 ratio, int lanes, float v) {
        const __m128 mean = loadPairs(near, far);
        const __m128 updated = _mm_fmadd_ps(_mm_sub_ps(_mm_set1_ps(v), mean), ratio, mean);
        storePairs(near, far, _mm_blendv_ps(mean, updated, laneMask(lanes)));
    }
    /// One colour of updateSquare, `ratio` in every lane.
    static void update(Rgb& mean, __m128 ratio, const Rgb& v) {
        mean = fmadd(v - mean, Rgb(ratio), mean);
    }

    /// One lane of addWeighted4: mean <- mean + (v - mean) ratio, W <- total.
    static void update(Rgb& mean, float& weightSum, float total, float ratio, const Rgb& v) {
        mean = fmadd(v - mean, Rgb(_mm_set1_ps(ratio)), mean);
        weightSum = total;
    }
    static void update(float& mean, float& weightSum, float total, float ratio, float v) {
        mean = std::fma(v - mean, ratio, mean);
        weightSum = total;
    }

    /// A single sample: the pixel's tile is locked for this update only.
    template <class V>
    void addOne(int X, int Y, V* values, const V& sample) {
        if (!values) return;  // a sample of the other type than the channel's
        std::size_t slot;
        int x = X, y = Y;
        if (multiplier == 1) {
            slot = std::size_t(X) * slotsPerColumn + std::size_t(Y);
        } else {
            slot = columnBase(X) + rowOffset(Y);
            x = toOutput(X);
            y = toOutput(Y);
        }
        TileLocks::Scope guard(locks, x, y, x, y);
        if (hasWeights()) {
            addWeighted(values[slot], weights.data()[slot], sample, 1.f);
        } else {
            values[slot] = sample;
        }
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

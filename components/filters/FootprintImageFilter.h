#pragma once

#include <algorithm>

#include "components/AbstractImageFilter.h"
#include "core/Exception.h"
#include "misc/frameBuffer/RenderChannel.h"
#include "structs/Bucket.h"

namespace Abstract {
class Settings;
}

/// The set-up every footprint filter shares: its radius and the rendered region, both in
/// internal pixels.
struct FilterExtent {
    float radius = 0.75f;
    Bucket bounds;

    /// Largest radius the fixed per-sample arrays allow; the settings give at most 4 x 4 x 0.5.
    static constexpr float MAX_RADIUS = 15.f;

    /// radius = m imagefilter.width / 2 and the image.region corners times m, with
    /// m = fb.internalResolutionMult.
    static FilterExtent fromSettings(const Abstract::Settings& settings);
};

/// A filter that spreads a sample over the pixels whose centres lie within `radius` on both
/// axes. `Weights` gives the weight of a pixel from its centre's offset (dx, dy) to the sample,
/// computed from one factor per column (`axis(dx)`) and one per row (`axis(dy)`) joined by
/// `combine`, so the per-sample work is one evaluation per column and row and one cheap join per
/// pixel; `skip(w)` drops pixels whose weight is too small to matter. Everything is inlined into
/// the splat loop: no allocation and no virtual call per pixel.
template <class Weights>
class FootprintImageFilter : public Abstract::ImageFilter {
public:
    float radius;
    /// Offsets added to the sample position to get the first and one-past-last covered pixel.
    Vector2 footprintMin;
    Vector2 footprintMax;
    /// The rendered region in internal pixels: minimum inclusive, maximum exclusive.
    Bucket bounds;

    explicit FootprintImageFilter(const FilterExtent& extent, const Weights& w = Weights())
        : radius(extent.radius),
          footprintMin(0.5f - extent.radius, 0.5f - extent.radius),
          footprintMax(extent.radius + 0.5f, extent.radius + 0.5f),
          bounds(extent.bounds),
          weights(w) {
        if (!(extent.radius > 0.f && extent.radius <= FilterExtent::MAX_RADIUS)) {
            throw Exception::IllegalSettings("image filter radius out of range");
        }
    }

    void splatFloat(Vector2 position, float value, RenderChannel& channel) const final {
        splatOne(position, value, channel.monoValues.data(), channel);
    }
    void splatColor(Vector2 position, const Rgb& value, RenderChannel& channel) const final {
        splatOne(position, value, channel.colorValues.data(), channel);
    }
    void splatFloats(const Vector2* positions, const float* values, int count,
                     RenderChannel& channel) const final {
        splatAll(positions, values, count, channel.monoValues.data(), channel);
    }
    void splatColors(const Vector2* positions, const Rgb* values, int count,
                     RenderChannel& channel) const final {
        splatAll(positions, values, count, channel.colorValues.data(), channel);
    }

    int taps(Vector2 p, const RenderChannel& channel, Tap* out) const final {
        int x0, y0, x1, y1;
        footprint(p, limitsIn(channel), x0, y0, x1, y1);
        x1 = std::min(x1, x0 + MAX_SPAN);
        y1 = std::min(y1, y0 + MAX_SPAN);
        int n = 0;
        for (int x = x0; x < x1; ++x) {
            const float fx = weights.axis(float(x) + 0.5f - p.x);
            for (int y = y0; y < y1; ++y) {
                const float w = weights.combine(fx, weights.axis(float(y) + 0.5f - p.y));
                if (w == 0.f || weights.skip(w)) continue;
                out[n++] = Tap{x, y, w};
            }
        }
        return n;
    }

    /// The weight this filter gives a pixel whose centre is (dx, dy) from the sample; 0 for a
    /// pixel the splat skips.
    float weight(float dx, float dy) const {
        const float w = weights.combine(weights.axis(dx), weights.axis(dy));
        return w == 0.f || weights.skip(w) ? 0.f : w;
    }

    /// The weight function and its constants.
    Weights weights;

private:
    /// Footprints span at most 2 r + 2 pixels per axis.
    static constexpr int MAX_SPAN = 2 * int(FilterExtent::MAX_RADIUS) + 2;
    static_assert(MAX_SPAN * MAX_SPAN <= MAX_TAPS);

    /// The covered pixel range of the samples of one channel: the filter's bounds clipped to
    /// the channel, in float, as the footprint clamp takes them.
    struct Limits {
        float minX, minY, maxX, maxY;
    };

    Limits limitsIn(const RenderChannel& channel) const {
        return Limits{float(std::max(bounds.start.x, 0)), float(std::max(bounds.start.y, 0)),
                      float(std::min(bounds.end.x, channel.internalWidth())),
                      float(std::min(bounds.end.y, channel.internalHeight()))};
    }

    /// The covered pixels [x0, x1) x [y0, y1) of a sample at `p`. Clamping in float before the
    /// truncating conversion equals clamping the truncated value (the bounds are integers) and
    /// keeps NaN and infinite positions out of the conversion.
    void footprint(Vector2 p, const Limits& limits, int& x0, int& y0, int& x1, int& y1) const {
        x0 = int(std::min(limits.maxX, std::max(limits.minX, p.x + footprintMin.x)));
        y0 = int(std::min(limits.maxY, std::max(limits.minY, p.y + footprintMin.y)));
        x1 = int(std::min(limits.maxX, std::max(limits.minX, p.x + footprintMax.x)));
        y1 = int(std::min(limits.maxY, std::max(limits.minY, p.y + footprintMax.y)));
    }

    /// The weights of the 2 x 2 pixels from (x0, y0) at multiplier 1 in the lane order of
    /// RenderChannel::addWeightedSquare; `lanes` loses the pixels the filter skips (a pixel with
    /// no weight yet must not divide by a zero weight).
    __m128 squareWeights(Vector2 p, int x0, int y0, int& lanes) const {
        const float fx0 = weights.axis(float(x0) + 0.5f - p.x);
        const float fx1 = weights.axis(float(x0) + 1.5f - p.x);
        const float fy0 = weights.axis(float(y0) + 0.5f - p.y);
        const float fy1 = weights.axis(float(y0) + 1.5f - p.y);
        const float w[4] = {weights.combine(fx0, fy0), weights.combine(fx0, fy1),
                            weights.combine(fx1, fy0), weights.combine(fx1, fy1)};
        lanes = 0xF;
        for (int l = 0; l < 4; ++l) {
            if (w[l] == 0.f || weights.skip(w[l])) lanes &= ~(1 << l);
        }
        return _mm_setr_ps(w[0], w[1], w[2], w[3]);
    }

    /// One sample, its tiles locked for its own update only.
    template <class V>
    void splatOne(Vector2 p, const V& v, V* values, RenderChannel& channel) const {
        if (!values || !channel.hasWeights()) return;
        int x0, y0, x1, y1;
        footprint(p, limitsIn(channel), x0, y0, x1, y1);
        if (channel.multiplier == 1 && x1 - x0 == 2 && y1 - y0 == 2) {
            // The common footprint (every filter at the default width, as a sample sits on a
            // pixel corner); output pixels are internal pixels.
            int lanes;
            const __m128 w = squareWeights(p, x0, y0, lanes);
            const std::size_t stride = channel.columnStride();
            const std::size_t first = std::size_t(x0) * stride + std::size_t(y0);
            TileLocks::Scope guard(channel.locks, x0, y0, x0 + 1, y0 + 1);
            RenderChannel::addWeightedSquare(values, channel.weights.data(), first, stride, w,
                                             lanes, v);
            return;
        }
        TileLocks::Cursor locks(channel.locks);
        splatAny(p, v, values, channel, locks, x0, y0, x1, y1);
    }

    template <class V>
    void splatAll(const Vector2* p, const V* v, int count, V* values,
                  RenderChannel& channel) const {
        if (!values || !channel.hasWeights()) return;
        const Limits limits = limitsIn(channel);
        float* weightSums = channel.weights.data();
        const std::size_t stride = channel.multiplier == 1 ? channel.columnStride() : 0;
        TileLocks::Cursor locks(channel.locks);
        for (int k = 0; k < count; ++k) {
            int x0, y0, x1, y1;
            footprint(p[k], limits, x0, y0, x1, y1);
            if (stride != 0 && x1 - x0 == 2 && y1 - y0 == 2) {
                // The common footprint at multiplier 1, inline (see splatOne).
                int lanes;
                const __m128 w = squareWeights(p[k], x0, y0, lanes);
                locks.cover(x0, y0, x0 + 1, y0 + 1);
                RenderChannel::addWeightedSquare(values, weightSums,
                                                 std::size_t(x0) * stride + std::size_t(y0), stride,
                                                 w, lanes, v[k]);
                continue;
            }
            splatAny(p[k], v[k], values, channel, locks, x0, y0, x1, y1);
        }
    }

    /// Folds the weights combine(fx, fy) of the 2 x 2 pixels at `slot` (column-major: (x0, y0),
    /// (x0, y1), (x1, y0), (x1, y1)) into their means, for the lanes set in `lanes`.
    template <class V>
    void addQuad(V* values, float* weightSums, const std::size_t* slot, float fx0, float fx1,
                 float fy0, float fy1, int lanes, const V& v) const {
        const float w[4] = {weights.combine(fx0, fy0), weights.combine(fx0, fy1),
                            weights.combine(fx1, fy0), weights.combine(fx1, fy1)};
        for (int l = 0; l < 4; ++l) {
            // A pixel with no weight yet must not divide by a zero weight.
            if (w[l] == 0.f || weights.skip(w[l])) lanes &= ~(1 << l);
        }
        RenderChannel::addWeighted4(values, weightSums, slot, _mm_setr_ps(w[0], w[1], w[2], w[3]),
                                    lanes, v);
    }

    /// Any other footprint [x0, x1) x [y0, y1): empty, at most 2 x 2 pixels at any multiplier,
    /// or wider.
    template <class V>
    [[gnu::noinline]] void splatAny(Vector2 p, const V& v, V* values, RenderChannel& channel,
                                    TileLocks::Cursor& locks, int x0, int y0, int x1,
                                    int y1) const {
        x1 = std::min(x1, x0 + MAX_SPAN);
        y1 = std::min(y1, y0 + MAX_SPAN);
        const int nx = x1 - x0, ny = y1 - y0;
        if (nx <= 0 || ny <= 0) return;
        float* weightSums = channel.weights.data();
        if (nx <= 2 && ny <= 2) {
            // Lanes beyond the footprint repeat its first row or column and stay inactive.
            const int xl = x1 - 1, yl = y1 - 1;
            const std::size_t c0 = channel.columnBase(x0), c1 = channel.columnBase(xl);
            const std::size_t r0 = channel.rowOffset(y0), r1 = channel.rowOffset(yl);
            const std::size_t slot[4] = {c0 + r0, c0 + r1, c1 + r0, c1 + r1};
            int lanes = nx == 2 ? 0xF : 0x3;
            if (ny == 1) lanes &= 0x5;
            locks.cover(channel.toOutput(x0), channel.toOutput(y0), channel.toOutput(xl),
                        channel.toOutput(yl));
            addQuad(values, weightSums, slot, weights.axis(float(x0) + 0.5f - p.x),
                    weights.axis(float(xl) + 0.5f - p.x), weights.axis(float(y0) + 0.5f - p.y),
                    weights.axis(float(yl) + 0.5f - p.y), lanes, v);
            return;
        }

        float fx[MAX_SPAN], fy[MAX_SPAN];
        std::size_t column[MAX_SPAN], row[MAX_SPAN];
        for (int i = 0; i < nx; ++i) {
            fx[i] = weights.axis(float(x0 + i) + 0.5f - p.x);
            column[i] = channel.columnBase(x0 + i);
        }
        for (int j = 0; j < ny; ++j) {
            fy[j] = weights.axis(float(y0 + j) + 0.5f - p.y);
            row[j] = channel.rowOffset(y0 + j);
        }
        locks.cover(channel.toOutput(x0), channel.toOutput(y0), channel.toOutput(x1 - 1),
                    channel.toOutput(y1 - 1));
        for (int i = 0; i < nx; ++i) {
            for (int j = 0; j < ny; ++j) {
                const float w = weights.combine(fx[i], fy[j]);
                // A pixel with no weight yet must not divide by a zero weight.
                if (w == 0.f || weights.skip(w)) continue;
                const std::size_t slot = column[i] + row[j];
                RenderChannel::addWeighted(values[slot], weightSums[slot], v, w);
            }
        }
    }
};

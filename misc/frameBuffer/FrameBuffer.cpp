#include "misc/frameBuffer/FrameBuffer.h"

#include <algorithm>
#include <cmath>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "misc/frameBuffer/DisplayMappingAvx2.h"
#include "misc/frameBuffer/DisplayMappingAvx512.h"
#include "misc/vfb/RenderStamp.h"

namespace {

constexpr int STAMP_WIDTH = 600;
constexpr int STAMP_HEIGHT = 35;
constexpr int TILE = 1 << TileLocks::TILE_SHIFT;

/// Σ w_s f(v_s) / Σ w_s over the sub-slots from `base`, or f(v_0) when the weights sum to at
/// most 1e-6.
template <class V, class F>
V weightedMean(const V* values, const float* weights, std::size_t base, int count, F f) {
    V sum = V();
    float weightSum = 0.f;
    for (int s = 0; s < count; ++s) {
        const float w = weights[base + s];
        sum += f(values[base + s]) * w;
        weightSum += w;
    }
    if (weightSum <= 1e-6f) return f(values[base]);
    return sum / weightSum;
}

/// Calls `f(x0, y0, x1, y1)` for every strip of tile columns of an image of `resolution`, with
/// its pixel range (exclusive ends), holding the locks of all the strip's tiles. Whole columns
/// are then read front to back, the storage order of the planes, which lets the hardware
/// prefetcher stream them; the render threads wait for at most one strip.
template <class F>
void forEachStrip(TileLocks& locks, const Pixel resolution, F f) {
    if (resolution.y <= 0) return;
    for (int x0 = 0; x0 < resolution.x; x0 += TILE) {
        const int x1 = std::min(x0 + TILE, resolution.x);
        TileLocks::Scope guard(&locks, x0, 0, x1 - 1, resolution.y - 1);
        f(x0, 0, x1, resolution.y);
    }
}

/// The display values of `count` consecutive pixels of a colour-mapped RGB channel at multiplier
/// 1, sixteen at a time where the processor has AVX-512, else eight at a time, the rest one by
/// one: w map(v) / w, or map(v) where w <= 1e-6. Equal, lane for lane, to
/// FrameBuffer::channelValue.
void mapColumn(const ColorMapping& mapping, const Rgb* values, const float* weights, Rgb* out,
               int count) {
    int i = DisplayMappingAvx512::mapColumn(mapping, values, weights, out, count);
    i += DisplayMappingAvx2::mapColumn(mapping, values + i, weights + i, out + i, count - i);
    for (; i < count; ++i) {
        out[i] = weightedMean(values, weights, std::size_t(i), 1,
                              [&](const Rgb& v) { return mapToDisplay(mapping, v); });
    }
}

}  // namespace

FrameBuffer::FrameBuffer() : stampImage(STAMP_WIDTH, STAMP_HEIGHT, 1.f) { channels.reserve(20); }

FrameBuffer::~FrameBuffer() = default;

void FrameBuffer::initFb(const Abstract::Settings* settings,
                         const Rarazo::Stack<ChannelDescription>& passChannels,
                         std::unique_ptr<Abstract::ImageFilter> filter) {
    resolution = Pixel(std::max(settings->getInt(PropertyId::IMAGE_WIDTH), 0),
                       std::max(settings->getInt(PropertyId::IMAGE_HEIGHT), 0));
    internalResolutionMult = std::max(settings->getInt(PropertyId::FB_INTERNAL_RESOLUTION_MULT), 1);
    imageFilter = std::move(filter);

    tileLocks.resize(resolution);
    discarded.store(0);
    exact.clear();
    samplesTaken = Rarazo::Bitmap<std::uint32_t>();
    exactScale = 1.0;
    const int count = passChannels.size() + 2;
    channels.reserve(count);
    channels.resize(count);
    auto setup = [&](RenderChannel& channel, const ChannelDescription& description) {
        channel.setup(description, resolution, description.filtered ? internalResolutionMult : 1);
        channel.locks = &tileLocks;
    };
    setup(channels[BEAUTY], ChannelDescription{RenderChannel::RGB, "", true, true, true});
    setup(channels[ALPHA], ChannelDescription{RenderChannel::MONO, "A", true, false, true});
    for (int k = 0; k < passChannels.size(); ++k) setup(channels[k + 2], passChannels[k]);
    displayCache.resize(resolution.x, resolution.y);
}

void FrameBuffer::keepExactSums() {
    if (keepsExactSums()) return;
    samplesTaken = Rarazo::Bitmap<std::uint32_t>(resolution.x, resolution.y);
    exact.assign(std::size_t(channels.size()), ExactSums());
    for (int c = 0; c < channels.size(); ++c) {
        if (channels[c].hasWeights()) exact[std::size_t(c)].setup(resolution.x, resolution.y);
    }
}

template <class V>
void FrameBuffer::addExact(const int c, const int X, const int Y, const V& value) {
    ExactSums& sums = exact[std::size_t(c)];
    if (sums.empty()) return;
    const RenderChannel& channel = channels[c];
    Abstract::ImageFilter::Tap taps[Abstract::ImageFilter::MAX_TAPS];
    int n = 1;
    if (channel.filtered && imageFilter) {
        n = imageFilter->taps(Vector2(float(X), float(Y)), channel, taps);
        if (n == 0) return;
    } else {
        taps[0] = Abstract::ImageFilter::Tap{X, Y, 1.f};
    }
    int x0 = taps[0].x, y0 = taps[0].y, x1 = x0, y1 = y0;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, taps[i].x);
        y0 = std::min(y0, taps[i].y);
        x1 = std::max(x1, taps[i].x);
        y1 = std::max(y1, taps[i].y);
    }
    TileLocks::Scope guard(&tileLocks, channel.toOutput(x0), channel.toOutput(y0),
                           channel.toOutput(x1), channel.toOutput(y1));
    for (int i = 0; i < n; ++i) {
        sums.add(channel.toOutput(taps[i].x), channel.toOutput(taps[i].y), value, taps[i].weight);
    }
}

template void FrameBuffer::addExact(int, int, int, const Rgb&);
template void FrameBuffer::addExact(int, int, int, const float&);

void FrameBuffer::clear(const Bucket& region) {
    if (resolution.x <= 0 || resolution.y <= 0) return;
    // Weight planes are zeroed whole, so every tile is taken.
    TileLocks::Scope guard(&tileLocks, 0, 0, resolution.x - 1, resolution.y - 1);
    for (RenderChannel& channel : channels) channel.clear(region);
    if (cachedChannel.load() < 0) return;
    const int x0 = std::max(region.start.x, 0), x1 = std::min(region.end.x, resolution.x);
    const int y0 = std::max(region.start.y, 0), y1 = std::min(region.end.y, resolution.y);
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) displayCache(x, y) = Rgb::BLACK;
    }
}

namespace {

template <class V>
void replaceSlots(RenderChannel& channel, V* values, int x, int y, const V& value) {
    const std::size_t base = channel.pixelBase(x, y);
    float* weights = channel.hasWeights() ? channel.weights.data() + base : nullptr;
    for (int s = 0; s < channel.subSlots; ++s) {
        values[base + std::size_t(s)] = value;
        if (weights) weights[s] = 1.f;
    }
}

}  // namespace

void FrameBuffer::replace(const int c, const int x, const int y, const Rgb& value) {
    RenderChannel& channel = channels[c];
    TileLocks::Scope guard(&tileLocks, x, y, x, y);
    if (channel.isRgb()) {
        replaceSlots(channel, channel.colorValues.data(), x, y, value);
    } else {
        replaceSlots(channel, channel.monoValues.data(), x, y, value.average());
    }
}

void FrameBuffer::replace(const int c, const int x, const int y, const float value) {
    replace(c, x, y, Rgb(value, value, value));
}

void FrameBuffer::setCachedChannel(const int index) {
    std::lock_guard<std::mutex> lock(cacheLock);
    const int previous = cachedChannel.exchange(index);
    if (index >= 0 && index != previous) cacheAllInternal();
}

void FrameBuffer::cacheAll() {
    std::lock_guard<std::mutex> lock(cacheLock);
    cacheAllInternal();
}

bool FrameBuffer::tryCacheAll() {
    std::unique_lock<std::mutex> lock(cacheLock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    cacheAllInternal();
    return true;
}

void FrameBuffer::cacheAllInternal() {
    const int c = cachedChannel.load();
    if (c < 0 || c >= channels.size()) return;
    const RenderChannel& channel = channels[c];
    // The common case, a mapped colour channel at multiplier 1, runs eight pixels at a time.
    const bool batched =
        channel.isRgb() && channel.colorMapped && channel.hasWeights() && channel.subSlots == 1;
    forEachStrip(tileLocks, resolution, [&](int x0, int y0, int x1, int y1) {
        for (int x = x0; x < x1; ++x) {
            Rgb* column = &displayCache(x, 0);
            if (batched) {
                const std::size_t first = channel.pixelBase(x, y0);
                mapColumn(colorMapping, channel.colorValues.data() + first,
                          channel.weights.data() + first, column + y0, y1 - y0);
                continue;
            }
            for (int y = y0; y < y1; ++y) column[y] = channelValue(c, x, y);
        }
    });
}

void FrameBuffer::accumulate(const int c, const Vector2* positions, const Rgb* values,
                             const int count) {
    accumulateBatch(c, positions, values, count);
}

void FrameBuffer::accumulate(const int c, const Vector2* positions, const float* values,
                             const int count) {
    accumulateBatch(c, positions, values, count);
}

template <class V>
void FrameBuffer::accumulateBatch(const int c, const Vector2* positions, const V* values,
                                  const int count) {
    RenderChannel& channel = channels[c];
    const bool filtered = channel.filtered && imageFilter && channel.hasWeights();
    const bool cached = c == cachedChannel.load(std::memory_order_relaxed);
    // The samples inside the image, as the filter takes them: internal pixel corners. Their
    // values are copied only when some samples of the chunk fall outside.
    constexpr int CHUNK = 64;
    Vector2 internal[CHUNK];
    V kept[CHUNK];
    int refused = 0;
    for (int first = 0; first < count; first += CHUNK) {
        const int end = std::min(count, first + CHUNK);
        const V* chunk = values + first;
        int n = 0;
        for (int k = first; k < end; ++k) {
            int X, Y;
            const bool broken = !finite(values[k]);
            refused += int(broken);
            if (broken || !internalPixel(channel, positions[k], X, Y)) {
                if (chunk != kept) std::copy(values + first, values + k, kept);
                chunk = kept;
                continue;
            }
            internal[n] = Vector2(float(X), float(Y));
            if (chunk == kept) kept[n] = values[k];
            ++n;
        }
        if (!exact.empty()) {
            for (int i = 0; i < n; ++i)
                addExact(c, int(internal[i].x), int(internal[i].y), chunk[i]);
        }
        if (filtered) {
            splat(internal, chunk, n, channel);
        } else {
            TileLocks::Cursor cursor(channel.locks);
            for (int i = 0; i < n; ++i) {
                channel.addToSlot(int(internal[i].x), int(internal[i].y), chunk[i], cursor);
            }
        }
        if (!cached) continue;
        int lastX = -1, lastY = -1;
        for (int k = first; k < end; ++k) {
            const Vector2 p = positions[k];
            int X, Y;
            if (!internalPixel(channel, p, X, Y)) continue;
            if (int(p.x) == lastX && int(p.y) == lastY) continue;
            lastX = int(p.x);
            lastY = int(p.y);
            refreshDisplayPixel(c, p);
        }
    }
    if (refused > 0) [[unlikely]]
        discard(refused);
}

void FrameBuffer::refreshDisplayPixel(const int c, const Vector2 p) {
    const int x = int(p.x), y = int(p.y);
    TileLocks::Scope guard(&tileLocks, x, y, x, y);
    displayCache(x, y) = channelValue(c, x, y);
}

Rgb FrameBuffer::channelValue(const int c, const int x, const int y) const {
    const RenderChannel& channel = channels[c];
    const std::size_t base = channel.pixelBase(x, y);
    if (channel.isRgb()) {
        const Rgb* values = channel.colorValues.data();
        if (!channel.hasWeights()) return values[base];
        const float* weights = channel.weights.data();
        if (channel.colorMapped) {
            return weightedMean(values, weights, base, channel.subSlots,
                                [&](const Rgb& v) { return mapToDisplay(colorMapping, v); });
        }
        return weightedMean(values, weights, base, channel.subSlots,
                            [](const Rgb& v) { return v; });
    }
    const float* values = channel.monoValues.data();
    float v = values[base];
    if (channel.hasWeights()) {
        const float* weights = channel.weights.data();
        v = channel.colorMapped
                ? weightedMean(values, weights, base, channel.subSlots,
                               [&](float s) { return mapToDisplay(colorMapping, s); })
                : weightedMean(values, weights, base, channel.subSlots, [](float s) { return s; });
    }
    return Rgb(_mm_set1_ps(v));
}

Rgb FrameBuffer::linearValue(const int c, const int x, const int y) const {
    const RenderChannel& channel = channels[c];
    const std::size_t base = channel.pixelBase(x, y);
    if (!channel.isRgb()) {
        const float* mono = channel.monoValues.data();
        if (!channel.hasWeights()) return Rgb(_mm_set1_ps(mono[base]));
        return Rgb(_mm_set1_ps(weightedMean(mono, channel.weights.data(), base, channel.subSlots,
                                            [](float s) { return s; })));
    }
    const Rgb* values = channel.colorValues.data();
    if (!channel.hasWeights()) return values[base];
    return weightedMean(values, channel.weights.data(), base, channel.subSlots,
                        [](const Rgb& v) { return v; });
}

Rgb FrameBuffer::lockedLinearValue(const int c, const int x, const int y) const {
    TileLocks::Scope guard(&tileLocks, x, y, x, y);
    return linearValue(c, x, y);
}

Rgb FrameBuffer::compositeStamp(const int x, const int y, const Rgb& value) const {
    if (!stampEnabled) return value;
    // The stamp sits in the bottom-right corner; rows are counted from the top of the picture.
    // A picture narrower (or lower) than the stamp shows its start from the left (top) edge and
    // cuts the rest, so the caption stays readable instead of losing its first words.
    const int width = std::clamp(stampExtent.x, 0, stampImage.width());
    const int height = std::clamp(stampExtent.y, 0, stampImage.height());
    const int sx = x - std::max(resolution.x - width, 0);
    const int sy = (resolution.y - 1 - y) - std::max(resolution.y - height, 0);
    if (sx < 0 || sx >= width || sy < 0 || sy >= height) return value;
    const float s = stampImage(sx, sy);
    return (min(value, Rgb(_mm_set1_ps(1.f))) + Rgb(_mm_set1_ps(1.f - s))) * 0.5f;
}

Platform::DeviceBitmap FrameBuffer::copyToWinBitmap(const int c) const {
    Platform::DeviceBitmap bitmap(resolution.x, resolution.y);
    std::lock_guard<std::mutex> stamp(stampLock);
    forEachStrip(tileLocks, resolution, [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = bitmap.row(y);
            for (int x = x0; x < x1; ++x) {
                const Rgb v = compositeStamp(x, y, channelValue(c, x, y));
                // Clamp (NaN to 0), scale and round to nearest.
                const __m128 clamped =
                    _mm_min_ps(_mm_max_ps(v.m, _mm_setzero_ps()), _mm_set1_ps(1.f));
                const Rgb bytes(_mm_round_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.f)),
                                             _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
                std::uint8_t* px = row + x * Platform::DeviceBitmap::BYTES_PER_PIXEL;
                px[0] = std::uint8_t(bytes.b);
                px[1] = std::uint8_t(bytes.g);
                px[2] = std::uint8_t(bytes.r);
            }
        }
    });
    return bitmap;
}

void FrameBuffer::renderStamp(const std::string& stampTemplate) {
    const std::string text = expandStampCodes(stampTemplate);
    std::lock_guard<std::mutex> guard(stampLock);
    if (!stampFont) stampFont = std::make_unique<FontRenderer>();
    stampImage.fill(1.f);
    stampExtent = stampFont->render(text, stampImage, Pixel::ZERO);
    stampEnabled = true;
}

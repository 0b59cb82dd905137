#include "components/particles/SplatSums.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "misc/frameBuffer/FrameBuffer.h"
#include "structs/colors/ColorTransform.h"

void SplatSums::reset(const Bucket& newRegion) {
    region = newRegion;
    const std::size_t width = std::size_t(std::max(region.end.x - region.start.x, 0));
    height = std::size_t(std::max(region.end.y - region.start.y, 0));
    words.assign(width * height * CHANNELS * 2, 0);
}

void SplatSums::clear() { std::fill(words.begin(), words.end(), 0); }

bool SplatSums::inside(const Vector2& pixel) const {
    return pixel.x >= float(region.start.x) && pixel.y >= float(region.start.y) &&
           pixel.x < float(region.end.x) && pixel.y < float(region.end.y);
}

std::uint64_t* SplatSums::at(const Vector2& pixel) {
    const std::size_t x = std::size_t(int(pixel.x) - region.start.x);
    const std::size_t y = std::size_t(int(pixel.y) - region.start.y);
    return words.data() + (x * height + y) * CHANNELS * 2;
}

const std::uint64_t* SplatSums::at(int x, int y) const {
    return words.data() +
           (std::size_t(x - region.start.x) * height + std::size_t(y - region.start.y)) * CHANNELS *
               2;
}

void SplatSums::add(std::uint64_t* w, const ExactSums::Fixed value) {
    const auto bits = static_cast<unsigned __int128>(value);
    const std::uint64_t low = std::uint64_t(bits), high = std::uint64_t(bits >> 64);
    const std::uint64_t before =
        std::atomic_ref<std::uint64_t>(w[0]).fetch_add(low, std::memory_order_relaxed);
    // The carry of this add alone: the carries of all the adds make the high word exact.
    const std::uint64_t carry = before + low < before ? 1 : 0;
    std::atomic_ref<std::uint64_t>(w[1]).fetch_add(high + carry, std::memory_order_relaxed);
}

ExactSums::Fixed SplatSums::load(const std::uint64_t* w) {
    // Loaded atomically: the renderers publish while their threads go on adding (a value read
    // between the two words of an add is off until the next publish).
    const std::uint64_t low = std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(w[0]))
                                  .load(std::memory_order_relaxed);
    const std::uint64_t high = std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(w[1]))
                                   .load(std::memory_order_relaxed);
    return ExactSums::Fixed((static_cast<unsigned __int128>(high) << 64) | low);
}

void SplatSums::add(const Vector2& pixel, const XYZ& value) {
    if (!inside(pixel)) return;
    const Rgb rgb = xyzToRgb(value);
    if (!rgb.isFinite()) return;
    std::uint64_t* sum = at(pixel);
    for (int c = 0; c < 3; ++c) add(sum + 2 * c, ExactSums::toFixed(rgb.f[c]));
}

void SplatSums::addAlpha(const Vector2& pixel, float alpha) {
    if (!inside(pixel) || !std::isfinite(alpha)) return;
    add(at(pixel) + 6, ExactSums::toFixed(alpha));
}

void SplatSums::accumulate(const SplatSums& other) {
    for (std::size_t i = 0; i < words.size(); i += 2)
        add(words.data() + i, load(other.words.data() + i));
}

ExactSums::Fixed SplatSums::sum(int x, int y, int channel) const {
    return load(at(x, y) + 2 * channel);
}

void SplatSums::publish(FrameBuffer& fb, double scale) const {
    for (int x = region.start.x; x < region.end.x; ++x) {
        for (int y = region.start.y; y < region.end.y; ++y) {
            const std::uint64_t* w = at(x, y);
            Rgb value;
            for (int c = 0; c < 3; ++c) {
                value.f[c] = float(ExactSums::toDouble(load(w + 2 * c)) * scale);
            }
            fb.replace(FrameBuffer::BEAUTY, x, y, value);
            fb.replace(FrameBuffer::ALPHA, x, y, float(ExactSums::toDouble(load(w + 6)) * scale));
        }
    }
}

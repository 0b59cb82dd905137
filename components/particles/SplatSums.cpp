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
    sums.assign(width * height * CHANNELS, 0.0);
}

void SplatSums::clear() { std::fill(sums.begin(), sums.end(), 0.0); }

bool SplatSums::inside(const Vector2& pixel) const {
    return pixel.x >= float(region.start.x) && pixel.y >= float(region.start.y) &&
           pixel.x < float(region.end.x) && pixel.y < float(region.end.y);
}

double* SplatSums::at(const Vector2& pixel) {
    const std::size_t x = std::size_t(int(pixel.x) - region.start.x);
    const std::size_t y = std::size_t(int(pixel.y) - region.start.y);
    return sums.data() + (x * height + y) * CHANNELS;
}

const double* SplatSums::at(int x, int y) const {
    return sums.data() +
           (std::size_t(x - region.start.x) * height + std::size_t(y - region.start.y)) * CHANNELS;
}

void SplatSums::add(const Vector2& pixel, const XYZ& value) {
    if (!inside(pixel)) return;
    const Rgb rgb = xyzToRgb(value);
    if (!rgb.isFinite()) return;
    double* sum = at(pixel);
    for (int c = 0; c < 3; ++c) {
        std::atomic_ref<double>(sum[c]).fetch_add(double(rgb.f[c]), std::memory_order_relaxed);
    }
}

void SplatSums::addAlpha(const Vector2& pixel, float alpha) {
    if (!inside(pixel) || !std::isfinite(alpha)) return;
    std::atomic_ref<double>(at(pixel)[3]).fetch_add(double(alpha), std::memory_order_relaxed);
}

void SplatSums::accumulate(const SplatSums& other) {
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += other.sums[i];
}

void SplatSums::publish(FrameBuffer& fb, double scale) const {
    // Loaded atomically: the renderers publish while their threads go on adding.
    const auto load = [](const double& v) {
        return std::atomic_ref<double>(const_cast<double&>(v)).load(std::memory_order_relaxed);
    };
    for (int x = region.start.x; x < region.end.x; ++x) {
        for (int y = region.start.y; y < region.end.y; ++y) {
            const double* sum = at(x, y);
            Rgb value;
            for (int c = 0; c < 3; ++c) value.f[c] = float(load(sum[c]) * scale);
            fb.replace(FrameBuffer::BEAUTY, x, y, value);
            fb.replace(FrameBuffer::ALPHA, x, y, float(load(sum[3]) * scale));
        }
    }
}

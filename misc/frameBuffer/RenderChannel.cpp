#include "misc/frameBuffer/RenderChannel.h"

#include <algorithm>

#include "core/Exception.h"

namespace {

constexpr const char* HERE = "misc/frameBuffer/RenderChannel";

/// Reallocates and clears `plane` when its dimensions change, else keeps its contents.
template <class T>
void shape(Rarazo::Bitmap<T>& plane, int width, int height) {
    if (plane.width() != width || plane.height() != height)
        plane = Rarazo::Bitmap<T>(width, height);
}

}  // namespace

void RenderChannel::setup(const ChannelDescription& description, const Pixel res, const int mult) {
    if (description.channelType != MONO && description.channelType != RGB) {
        Exception::todoAt(HERE, 156);
    }
    channelType = description.channelType;
    multiplier = std::max(mult, 1);
    subSlots = multiplier * multiplier;
    filtered = description.filtered;
    colorMapped = description.colorMapped;
    resolution = Pixel(std::max(res.x, 0), std::max(res.y, 0));
    name = description.name;
    slotsPerColumn = std::size_t(resolution.y) * std::size_t(subSlots);
    divisor =
        ((std::uint64_t(1) << 32) + std::uint64_t(multiplier) - 1) / std::uint64_t(multiplier);

    const int planeHeight = resolution.y * subSlots;
    if (isRgb()) {
        shape(colorValues, resolution.x, planeHeight);
        monoValues = Rarazo::Bitmap<float>();
    } else {
        shape(monoValues, resolution.x, planeHeight);
        colorValues = Rarazo::Bitmap<Rgb>();
    }
    if (description.hasWeights) {
        weights.resize(resolution.x, planeHeight);
    } else {
        weights = Rarazo::Bitmap<float>();
    }
}

void RenderChannel::clear(const Bucket& region) {
    if (channelType != MONO && channelType != RGB) Exception::todoAt(HERE, 273);
    weights.fill(0.f);
    const int x0 = std::max(region.start.x, 0), x1 = std::min(region.end.x, resolution.x);
    const int y0 = std::max(region.start.y, 0), y1 = std::min(region.end.y, resolution.y);
    if (x0 >= x1 || y0 >= y1) return;
    // The sub-slots of the rows y0..y1 of one column are contiguous.
    const std::size_t rows = std::size_t(y1 - y0) * std::size_t(subSlots);
    for (int x = x0; x < x1; ++x) {
        const std::size_t first = pixelBase(x, y0);
        if (isRgb()) {
            std::fill_n(colorValues.data() + first, rows, Rgb::BLACK);
        } else {
            std::fill_n(monoValues.data() + first, rows, 0.f);
        }
    }
}

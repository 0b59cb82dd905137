#include "components/filters/NoImageFilter.h"

#include "misc/frameBuffer/RenderChannel.h"

namespace {

/// The containing pixel, or false when the position lies outside the channel (or is NaN).
bool containingPixel(const Vector2 p, const RenderChannel& channel, int& x, int& y) {
    if (!(p.x >= 0.f && p.y >= 0.f && p.x < float(channel.internalWidth()) &&
          p.y < float(channel.internalHeight()))) {
        return false;
    }
    x = int(p.x);
    y = int(p.y);
    return true;
}

template <class V>
void splatEach(const Vector2* positions, const V* values, int count, RenderChannel& channel) {
    TileLocks::Cursor cursor(channel.locks);
    for (int k = 0; k < count; ++k) {
        int x, y;
        if (containingPixel(positions[k], channel, x, y)) {
            channel.addToSlot(x, y, values[k], cursor);
        }
    }
}

}  // namespace

void NoImageFilter::splatFloat(const Vector2 position, const float value,
                               RenderChannel& channel) const {
    int x, y;
    if (containingPixel(position, channel, x, y)) channel.addToSlot(x, y, value);
}

void NoImageFilter::splatColor(const Vector2 position, const Rgb& value,
                               RenderChannel& channel) const {
    int x, y;
    if (containingPixel(position, channel, x, y)) channel.addToSlot(x, y, value);
}

int NoImageFilter::taps(const Vector2 position, const RenderChannel& channel, Tap* out) const {
    int x, y;
    if (!containingPixel(position, channel, x, y)) return 0;
    out[0] = Tap{x, y, 1.f};
    return 1;
}

void NoImageFilter::splatFloats(const Vector2* positions, const float* values, const int count,
                                RenderChannel& channel) const {
    splatEach(positions, values, count, channel);
}

void NoImageFilter::splatColors(const Vector2* positions, const Rgb* values, const int count,
                                RenderChannel& channel) const {
    splatEach(positions, values, count, channel);
}

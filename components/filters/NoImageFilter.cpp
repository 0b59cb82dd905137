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

#include "scene/materials/maps/TextureMap.h"

#include <algorithm>
#include <cmath>

#include "core/Exception.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "utils/MathConstants.h"

namespace {

// A corner index with every bit but the flag set: the primitive has no mapping coordinates.
constexpr std::uint32_t NO_MAPPING = 0x7FFFFFFFu;

}  // namespace

TextureMap::TextureMap(const Rarazo::Bitmap<XYZ>& bitmap, int mapChannel)
    : bitmap(bitmap), mapChannel(mapChannel) {}

XYZ TextureMap::lookup(float u, float v) const {
    const int w = bitmap.width(), h = bitmap.height();
    if (w <= 0 || h <= 0) return XYZ::BLACK;
    // A NaN or infinite coordinate (a degenerate mapping) reads the first texel.
    u = std::isfinite(u) ? u - std::floor(u) : 0.f;
    v = std::isfinite(v) ? v - std::floor(v) : 0.f;
    const float x = u * float(w), y = v * float(h);
    // u just below 1 can round up to exactly w.
    const int x0 = std::clamp(int(x), 0, w - 1), y0 = std::clamp(int(y), 0, h - 1);
    if (!filtered) return bitmap(x0, y0);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = std::clamp(x - float(x0), 0.f, 1.f), fy = std::clamp(y - float(y0), 0.f, 1.f);
    const XYZ top = lerp(bitmap(x0, y0), bitmap(x1, y0), fx);
    const XYZ bottom = lerp(bitmap(x0, y1), bitmap(x1, y1), fx);
    return lerp(top, bottom, fy);
}

XYZ TextureMap::evalColor(const Rarazo::ShadeContext& ctx) const {
    float u, v;
    const HitGeometry& hit = ctx.hit;
    if (!ctx.group) {
        // Environment lookup: the latitude-longitude layout of environment images.
        const Vector2 uv = EnvironmentMap::coordinates(ctx.d, 0.f);
        u = uv.x;
        v = uv.y;
    } else if ((hit.mapIndex[0] & NO_MAPPING) == NO_MAPPING || ctx.group->mapCoords.size() == 0) {
        u = hit.w1();
        v = 1.f - hit.w2();
    } else {
        const auto& coords = ctx.group->mapCoords;
        const std::uint32_t last = std::uint32_t(coords.size() - 1);
        const float w[3] = {hit.w0(), hit.w1(), hit.w2()};
        u = v = 0.f;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t index = std::min(hit.mapIndex[c] + std::uint32_t(mapChannel), last);
            u += w[c] * coords[int(index)].x;
            v += w[c] * coords[int(index)].y;
        }
        v = 1.f - v;
    }
    return lookup(u, v);
}

float TextureMap::evalScalar(const Rarazo::ShadeContext& ctx) const {
    return evalColor(ctx).average();
}

Dir TextureMap::evalBump(const Rarazo::ShadeContext&) const {
    Exception::todoAt("scene/materials/maps/TextureMap", 50);
}

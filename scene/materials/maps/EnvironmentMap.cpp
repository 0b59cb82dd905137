#include "scene/materials/maps/EnvironmentMap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Exception.h"
#include "scene/materials/ShadeContext.h"
#include "utils/MathConstants.h"

EnvironmentMap::EnvironmentMap(Rarazo::Bitmap<XYZ>&& image, float rotationDegrees, float multiplier)
    : image(std::move(image)), rotation(rotationDegrees * PI / 180.f), scale(multiplier) {}

Vector2 EnvironmentMap::coordinates(const Dir& d, float rotationRadians) {
    // Azimuth phi from +X counter-clockwise; +Y (phi = pi/2) maps to u = 1/2 and u grows as phi
    // falls. The rotation turns the map by +r, so a direction reads the map at phi - r.
    const float phi = std::atan2(d.y, d.x) - rotationRadians;
    float u = 0.75f - phi * INV_TWO_PI;
    u -= std::floor(u);
    if (!(u < 1.f)) u = 0.f;  // -0 and rounding up to 1 after the floor
    const float v = std::acos(std::clamp(d.z, -1.f, 1.f)) * INV_PI;
    return Vector2(u, std::min(v, 0x1.fffffep-1f));
}

Dir EnvironmentMap::direction(const Vector2& uv, float rotationRadians) {
    const float phi = (0.75f - uv.x) * TWO_PI + rotationRadians;
    const float theta = uv.y * PI;
    const float s = std::sin(theta);
    return Dir(s * std::cos(phi), s * std::sin(phi), std::cos(theta));
}

XYZ EnvironmentMap::radianceAt(const Vector2& uv) const {
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return XYZ::BLACK;
    // Texel centres at (i + 1/2) / w: shifted by half a texel, i is the left neighbour.
    const float x = uv.x * float(w) - 0.5f, y = uv.y * float(h) - 0.5f;
    if (!filtered) {
        const int xi = std::clamp(int(uv.x * float(w)), 0, w - 1);
        const int yi = std::clamp(int(uv.y * float(h)), 0, h - 1);
        return image(xi, yi) * scale;
    }
    return sphereBilinear(image, x, y) * scale;
}

XYZ EnvironmentMap::sphereBilinear(const Rarazo::Bitmap<XYZ>& texels, float x, float y) {
    const int w = texels.width(), h = texels.height();
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    int x0 = int(fx0), x1 = x0 + 1;
    // Longitude wraps around; latitude stops at the poles.
    if (x0 < 0) x0 += w;
    if (x1 >= w) x1 -= w;
    x0 = std::clamp(x0, 0, w - 1);
    x1 = std::clamp(x1, 0, w - 1);
    const int y0 = std::clamp(int(fy0), 0, h - 1), y1 = std::clamp(int(fy0) + 1, 0, h - 1);
    const XYZ top = lerp(texels(x0, y0), texels(x1, y0), fx);
    const XYZ bottom = lerp(texels(x0, y1), texels(x1, y1), fx);
    return lerp(top, bottom, fy);
}

XYZ EnvironmentMap::evalColor(const Rarazo::ShadeContext& ctx) const { return radiance(ctx.d); }

float EnvironmentMap::evalScalar(const Rarazo::ShadeContext& ctx) const {
    return evalColor(ctx).average();
}

Dir EnvironmentMap::evalBump(const Rarazo::ShadeContext&) const {
    Exception::todoAt("scene/materials/maps/EnvironmentMap", 62);
}

void EnvironmentMap::getBitmap(Rarazo::Bitmap<XYZ>& out) const {
    out = image;
    if (scale != 1.f) {
        for (std::size_t i = 0; i < out.count(); ++i) out.data()[i] = out.data()[i] * scale;
    }
}

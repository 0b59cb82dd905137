#include "scene/lights/TriangleTexLight.h"

#include <algorithm>
#include <utility>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/LightSampling.h"

using namespace LightSampling;
using namespace Warps;

namespace {

/// A square texture of at least one texel (an unusable one becomes a black texel).
Rarazo::Bitmap<XYZ> squareTexture(Rarazo::Bitmap<XYZ> texture) {
    if (texture.width() < 1 || texture.width() != texture.height()) {
        return Rarazo::Bitmap<XYZ>(1, 1, XYZ::BLACK);
    }
    return texture;
}

XYZ meanColor(const Rarazo::Bitmap<XYZ>& texture) {
    XYZ sum = XYZ::BLACK;
    for (int j = 0; j < texture.height(); ++j) {
        for (int i = 0; i < texture.width(); ++i) sum += texture(i, j);
    }
    return sum / float(texture.count());
}

}  // namespace

int TriangleTexLight::resolutionFor(float resolution, float size) {
    const float r = resolution * size + 0.5f;
    if (!(r >= float(MIN_RESOLUTION))) return MIN_RESOLUTION;  // NaN too
    if (r >= float(MAX_RESOLUTION)) return MAX_RESOLUTION;
    return int(r);
}

TriangleTexLight::TriangleTexLight(int samplingMethod, float directionality,
                                   const Rarazo::Animated<Pos> (&vertices)[3],
                                   Rarazo::Bitmap<XYZ> baked)
    : TriangleLight(samplingMethod, directionality, XYZ::BLACK, vertices),
      texture(squareTexture(std::move(baked))) {
    const int n = texture.width();
    weights.reserve(n * n);
    cdf.reserve(n * n);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            texture(i, j) = max(texture(i, j), XYZ::BLACK);
            const float w = texture(i, j).average();
            const float weight = w > 0.f && w < INFINITY ? w : 0.f;
            if (weight > 0.f) lastDrawable = weights.size();
            weights.push(weight);
            sum += double(weight);
            cdf.push(float(sum));
        }
    }
    totalWeight = float(sum);
    densityScale = totalWeight > 0.f ? float(n * n) / totalWeight : 0.f;
    color = Rarazo::Animated<XYZ>(meanColor(texture));
}

int TriangleTexLight::texelOf(const Vector2& square) const {
    const int n = texture.width();
    const int i = std::clamp(int(square.x * float(n)), 0, n - 1);
    const int j = std::clamp(int(square.y * float(n)), 0, n - 1);
    return j * n + i;
}

int TriangleTexLight::drawTexel(const Vector2& u, Vector2& square) const {
    const float x = u.x * totalWeight;
    int texel = int(std::upper_bound(cdf.begin(), cdf.end(), x) - cdf.begin());
    if (texel > lastDrawable) texel = lastDrawable;  // u.x rounding onto the total
    const float below = texel > 0 ? cdf[texel - 1] : 0.f;
    const float fx = std::clamp((x - below) / weights[texel], 0.f, ONE_MINUS_EPSILON);
    const int n = texture.width();
    const float cell = 1.f / float(n);
    square = Vector2((float(texel % n) + fx) * cell,
                     (float(texel / n) + std::min(u.y, ONE_MINUS_EPSILON)) * cell);
    return texel;
}

void TriangleTexLight::emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                                  EmittedPhoton& out) const {
    const Geometry g = geometryAt(time);
    Vector2 square;
    const int texel = drawTexel(uPosition, square);
    float cosTheta;
    out.origin = squareToTriangle(g.a, g.e1, g.e2, square);
    out.normal = g.normal;
    out.direction = cosinePowerHemisphere(g.normal, directionality, uDirection, cosTheta);
    out.directionPdf = cosinePowerPdf(directionality, cosTheta);
    out.areaPdf = texelAreaPdf(texel, g.area);
    out.power = texelColor(texel) * profile(cosTheta);
    if (!g.valid || !isUsablePdf(out.areaPdf)) {
        out.areaPdf = 0.f;
        out.power = XYZ::BLACK;
    }
}

float TriangleTexLight::emissionDirectionPdf(float time, const HitGeometry&, const Dir& wo) const {
    const Geometry g = geometryAt(time);
    const float cosTheta = dot(g.normal, wo);
    return g.valid && cosTheta > 0.f ? cosinePowerPdf(directionality, cosTheta) : 0.f;
}

XYZ TriangleTexLight::getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                                    float& areaPdf) const {
    areaPdf = 0.f;
    const Geometry g = geometryAt(time);
    if (!g.valid) return XYZ::BLACK;
    float b1, b2;
    barycentric(g, hit.position, b1, b2);
    const int texel = texelOf(triangleToSquare(b1, b2));
    const float density = texelAreaPdf(texel, g.area);
    if (!isUsablePdf(density)) return XYZ::BLACK;
    areaPdf = density;
    const float cosTheta = dot(g.normal, wo);
    if (!(cosTheta > 0.f)) return XYZ::BLACK;
    return texelColor(texel) * profile(cosTheta);
}

LightRadiance TriangleTexLight::getRadiance(float time, const Pos& p, const Dir& d) const {
    const Geometry g = geometryAt(time);
    if (!g.valid) return {};
    const float h = dot(g.normal, p - g.a);
    float t, b1, b2;
    if (!(h > 0.f) || !intersect(g, p, d, t, b1, b2)) return {};
    const int texel = texelOf(triangleToSquare(b1, b2));
    const float cosTheta = -dot(g.normal, d);
    const float pdf = solidAnglePdf(texelAreaPdf(texel, g.area), t * t, h);
    if (!(cosTheta > 0.f) || !isUsablePdf(pdf)) return {};
    return {texelColor(texel) * profile(cosTheta), pdf};
}

void TriangleTexLight::sampleIllumination(float time, const Pos& p, const Vector2* u, int n,
                                          LightSample* out, Pos* points) const {
    const Geometry g = geometryAt(time);
    const float h = dot(g.normal, p - g.a);
    if (!g.valid || !(h > 0.f) || !(totalWeight > 0.f)) {
        const Pos c = g.centroid();
        allUnusable(n, out, points, c);
        return;
    }
    const bool method0 = usesMethod0(g);
    for (int i = 0; i < n; ++i) {
        Vector2 square;
        const int texel = drawTexel(u[i], square);
        Pos q = squareToTriangle(g.a, g.e1, g.e2, square);
        const float dist2 = placeSample(g, p, h, method0, q);
        points[i] = q;
        const float pdf = solidAnglePdf(texelAreaPdf(texel, g.area), dist2, h);
        if (isUsablePdf(pdf)) {
            out[i].set(texelColor(texel) * profile(h / std::sqrt(dist2)), pdf);
        } else {
            out[i].setUnusable();
        }
    }
}

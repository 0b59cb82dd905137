#include "scene/lights/PointLight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/StatCounters.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "scene/lights/LightSampling.h"
#include "scene/materials/AbstractMaterial.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/ShadingHost.h"
#include "scene/materials/bsdf/AbstractBsdf.h"

using namespace LightSampling;
using namespace Warps;

namespace {

/// Below this squared distance the 1 / r^2 falloff is held constant: it keeps the illumination
/// of a point almost on the light finite instead of overflowing to infinity.
constexpr float MIN_DISTANCE_SQR = 1e-20f;

}  // namespace

PointLight::PointLight(bool inverseSquare, Rarazo::Animated<XYZ> intensity,
                       Rarazo::Animated<Pos> position)
    : inverseSquare(inverseSquare),
      intensity(std::move(intensity)),
      position(std::move(position)) {}

XYZ PointLight::delivered(const XYZ& i, float r2) const {
    const XYZ scaled = i * PI;
    return inverseSquare ? scaled / std::max(r2, MIN_DISTANCE_SQR) : scaled;
}

BsdfComponents PointLight::getIllumination(const Rarazo::ShadeContext& ctx, XYZ& shadow) const {
    const BsdfComponents none{};
    shadow = XYZ::BLACK;
    const Dir toLight = position.at(ctx.time) - ctx.position();
    const float r2 = lengthSqr(toLight);
    const Abstract::Bsdf* bsdf = ctx.material ? ctx.material->getBsdf() : nullptr;
    if (!(r2 > 0.f) || !bsdf) return none;
    const float r = std::sqrt(r2);
    const Dir L = toLight / r;

    BsdfComponents c;
    float pdf = 0.f;
    bsdf->eval(ctx.bsdf, ctx.wo(), &L, 1, &c, &pdf);
    if (!(pdf > 1e-6f)) return none;

    if (ctx.session) {
        LimitedRay ray;
        ray.origin = ctx.position();
        ray.direction = L;
        ray.tMin = ctx.session->rayEpsilon();
        ray.tMax = r * 0.9999f;
        shadow = ctx.session->transmittance(ctx.time, ray);
        globalCounters.add(ctx.threadIndex, STAT_RAYS, 1);
        globalCounters.add(ctx.threadIndex, STAT_SHADOW_RAYS, 1);
    } else {
        shadow = XYZ::WHITE;
    }

    const XYZ g = delivered(intensity.at(ctx.time), r2) * std::abs(dot(ctx.N, L));
    for (int k = 0; k < 4; ++k) c[k] *= g;
    return c;
}

float PointLight::getPower() const { return intensity.at(0.5f).average() * FOUR_PI; }

void PointLight::emitPhoton(float time, Vector2 uPosition, Vector2, EmittedPhoton& out) const {
    out.origin = position.at(time);
    out.direction = uniformSphere(uPosition);
    out.power = intensity.at(time) * PI;
    out.normal = out.direction;
    out.areaPdf = 0.f;
    out.directionPdf = INV_FOUR_PI;
}

float PointLight::emissionDirectionPdf(float, const HitGeometry&, const Dir&) const {
    return INV_FOUR_PI;
}

XYZ PointLight::getEmissionAt(float, const HitGeometry&, const Dir&, float& areaPdf) const {
    areaPdf = 0.f;
    return XYZ::BLACK;
}

float PointLight::estimateContribution(float time, const Pos& p, const Dir& n) const {
    const Dir toLight = position.at(time) - p;
    const float r2 = lengthSqr(toLight);
    if (!(r2 > 0.f)) return 0.f;
    const float cosine = std::max(0.2f, dot(n, toLight) / std::sqrt(r2));
    return std::max(0.f, delivered(intensity.at(time), r2).average() * cosine);
}

LightRadiance PointLight::getRadiance(float, const Pos&, const Dir&) const { return {}; }

void PointLight::sampleIllumination(float time, const Pos& p, const Vector2*, int n,
                                    LightSample* out, Pos* points) const {
    const Pos at = position.at(time);
    const float r2 = lengthSqr(at - p);
    LightSample sample;
    if (r2 > 0.f) {
        sample.set(delivered(intensity.at(time), r2), 1.f);
    } else {
        sample.setUnusable();
    }
    for (int i = 0; i < n; ++i) {
        out[i] = sample;
        points[i] = at;
    }
}

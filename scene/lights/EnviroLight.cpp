#include "scene/lights/EnviroLight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "utils/Distribution1D.h"
#include "utils/MathConstants.h"

template <class Sampler>
EnviroLight<Sampler>::EnviroLight(Sampler directions, const Pos& center, float radius,
                                  PortalTable windows, float share, EnviroFrame frame)
    : sampler(std::move(directions)),
      center(center),
      radius(std::max(radius, 1e-6f)),
      average(sampler.average()),
      portals(std::move(windows)),
      portalShare(portals.empty() ? 0.f : std::clamp(share, 0.f, 1.f)),
      frame(frame) {}

template <class Sampler>
float EnviroLight<Sampler>::getPower() const {
    return PI * radius * radius * 4.f * PI * average;
}

template <class Sampler>
float EnviroLight<Sampler>::getSelectionPower() const {
    return 4.f * PI * average;
}

template <class Sampler>
float EnviroLight<Sampler>::estimateContribution(float, const Pos&, const Dir&) const {
    return PI * average;
}

template <class Sampler>
float EnviroLight<Sampler>::directionPdf(const Pos& p, const Dir& d) const {
    const float own = sampler.pdf(frame.toLocal(d));
    if (portalShare <= 0.f) return own;
    return (1.f - portalShare) * own + portalShare * portals.pdf(p, d);
}

template <class Sampler>
XYZ EnviroLight<Sampler>::getEmissionAt(float, const HitGeometry&, const Dir& wo,
                                        float& areaPdf) const {
    areaPdf = 1.f / (PI * radius * radius);
    return radianceAlong(-wo);
}

template <class Sampler>
float EnviroLight<Sampler>::emissionDirectionPdf(float, const HitGeometry&, const Dir& wo) const {
    // A photon travels along -w for a direction w drawn by the sampler.
    return sampler.pdf(frame.toLocal(-wo));
}

template <class Sampler>
LightRadiance EnviroLight<Sampler>::getRadiance(float, const Pos& p, const Dir& d) const {
    return {radianceAlong(d), directionPdf(p, d)};
}

template <class Sampler>
void EnviroLight<Sampler>::sampleIllumination(float, const Pos& p, const Vector2* u, int n,
                                              LightSample* out, Pos* points) const {
    // A point two scene diameters away along the direction lies outside the scene from every
    // shading point inside it, so the shadow ray towards it tests the whole scene.
    const float far = 2.f * radius + length(p - center);
    for (int i = 0; i < n; ++i) {
        Dir d;
        float pdf;
        if (portalShare > 0.f) {
            Vector2 r = u[i];
            if (r.x < portalShare) {
                r.x = std::min(r.x / portalShare, Distribution1D::ONE_BELOW_ONE);
                if (!portals.sample(p, r, d)) {
                    out[i].setUnusable();
                    points[i] = p;
                    continue;
                }
            } else {
                r.x = std::min((r.x - portalShare) / (1.f - portalShare),
                               Distribution1D::ONE_BELOW_ONE);
                d = sampleDirection(r, pdf);
            }
            pdf = directionPdf(p, d);
        } else {
            d = sampleDirection(u[i], pdf);
        }
        if (!(pdf > 0.f)) {
            out[i].setUnusable();
            points[i] = p;
            continue;
        }
        out[i].set(radianceAlong(d), pdf);
        points[i] = p + d * (2.f * far);
    }
}

template <class Sampler>
void EnviroLight<Sampler>::emitPhoton(float, Vector2 uPosition, Vector2 uDirection,
                                      EmittedPhoton& out) const {
    // Photons travel along a sampled direction -w from a uniform point of the disk of radius r
    // facing w, placed on the bounding sphere: together they cover the scene uniformly.
    float pdf;
    const Dir w = sampleDirection(uDirection, pdf);
    const Dir& axis = std::fabs(w.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    const Dir a = normalize(cross(axis, w));
    const Dir b = cross(w, a);
    const float rr = radius * std::sqrt(uPosition.x);
    const float phi = TWO_PI * uPosition.y;
    out.origin = center + w * radius + (a * std::cos(phi) + b * std::sin(phi)) * rr;
    out.direction = -w;
    out.normal = -w;
    out.power = radianceAlong(w);
    out.areaPdf = 1.f / (PI * radius * radius);
    out.directionPdf = pdf;
}

template class EnviroLight<UniformSampler>;
template class EnviroLight<PreciseSampler>;
template class EnviroLight<FastSampler>;
template class EnviroLight<SunSampler>;
template class EnviroLight<TexturedSunSampler>;

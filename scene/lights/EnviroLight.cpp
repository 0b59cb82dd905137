#include "scene/lights/EnviroLight.h"

#include <algorithm>
#include <cmath>

#include "scene/lights/EmittedPhoton.h"
#include "scene/lights/LightSample.h"
#include "utils/MathConstants.h"

Dir UniformSampler::direction(const Vector2& u) {
    const float z = 1.f - 2.f * u.x;
    const float s = std::sqrt(std::max(0.f, 1.f - z * z));
    const float phi = TWO_PI * u.y;
    return Dir(s * std::cos(phi), s * std::sin(phi), z);
}

template <class Sampler>
EnviroLight<Sampler>::EnviroLight(const XYZ& color, const Pos& center, float radius)
    : color(color), center(center), radius(std::max(radius, 1e-6f)),
      average(color.average()) {}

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
XYZ EnviroLight<Sampler>::radianceAlong(const Dir&) const {
    return color;
}

template <class Sampler>
XYZ EnviroLight<Sampler>::getEmissionAt(float, const HitGeometry&, const Dir& wo,
                                        float& areaPdf) const {
    areaPdf = 1.f / (PI * radius * radius);
    return radianceAlong(-wo);
}

template <class Sampler>
XYZ EnviroLight<Sampler>::getRadiance(float, const Pos&, const Dir& d) const {
    XYZ value = radianceAlong(d);
    value.w = Sampler::PDF;
    return value;
}

template <class Sampler>
void EnviroLight<Sampler>::sampleIllumination(float, const Pos& p, const Vector2* u, int n,
                                              LightSample* out, Pos* points) const {
    // A point two scene diameters away along the direction lies outside the scene from every
    // shading point inside it, so the shadow ray towards it tests the whole scene.
    const float far = 2.f * radius + length(p - center);
    for (int i = 0; i < n; ++i) {
        const Dir d = Sampler::direction(u[i]);
        out[i].set(radianceAlong(d), Sampler::PDF);
        points[i] = p + d * (2.f * far);
    }
}

template <class Sampler>
void EnviroLight<Sampler>::emitPhoton(float, Vector2 uPosition, Vector2 uDirection,
                                      EmittedPhoton& out) const {
    // Photons travel along a sampled direction -w from a uniform point of the disk of radius r
    // facing w, placed on the bounding sphere: together they cover the scene uniformly.
    const Dir w = Sampler::direction(uDirection);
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
    out.directionPdf = Sampler::PDF;
}

template class EnviroLight<UniformSampler>;

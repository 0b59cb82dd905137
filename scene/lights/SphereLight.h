#pragma once

#include "scene/lights/AbstractLight.h"
#include "utils/adt/Animated.h"

/// An emissive sphere with uniform, Lambertian emission (radiance `color` towards every outward
/// direction, none towards the inside).
///
/// Seen from a point outside, it is sampled uniformly in the cone it subtends (pdf 1 / Omega);
/// when that cone is below MIN_CONE_SOLID_ANGLE, where the cone's directions lose precision, by
/// a uniform point on the whole sphere instead (samples on the far side are black). getRadiance
/// reports the pdf of the same strategy, so the two agree for multiple importance sampling.
/// Photons leave uniformly distributed points with cosine-distributed directions; getEmissionAt
/// reports that origin density, 1 / (4 pi r^2).
class SphereLight : public Abstract::AreaLight {
public:
    /// Cones of smaller solid angle (steradians) are sampled by area.
    static constexpr float MIN_CONE_SOLID_ANGLE = 1e-5f;

    SphereLight(Rarazo::Animated<XYZ> color, Rarazo::Animated<Pos> center,
                Rarazo::Animated<float> radius);

    /// Mean colour times 4 pi r^2 at mid-shutter.
    float getPower() const override;
    /// Origin uniform over the sphere (area pdf 1 / (4 pi r^2)), direction cosine-distributed
    /// about the normal (pdf cos / pi); power the radiance along it, so the photon stands for the
    /// flux power cos / (areaPdf directionPdf).
    void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                    EmittedPhoton& out) const override;
    /// The colour where `wo` leaves the outside of the sphere, black from the inside or for a hit
    /// without a normal; `areaPdf` = 1 / (4 pi r^2).
    XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                      float& areaPdf) const override;
    float emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const override;
    /// The box of every time sample's centre grown by the largest radius; emission all around.
    LightBounds getBounds() const override;
    /// About the irradiance pi L r^2 / D^2, times max(0.2, cosine towards the centre).
    float estimateContribution(float time, const Pos& p, const Dir& n) const override;
    LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const override;
    /// Black with pdf 1 for a point inside (or on) the sphere.
    void sampleIllumination(float time, const Pos& p, const Vector2* u, int n, LightSample* out,
                            Pos* points) const override;

    Rarazo::Animated<XYZ> color;
    Rarazo::Animated<Pos> center;
    Rarazo::Animated<float> radius;
};

#pragma once

#include "scene/lights/AbstractLight.h"
#include "utils/adt/Animated.h"

/// A point light: all its light leaves one (possibly moving) point, equally in every direction.
///
/// Units: a white Lambertian surface facing the light at distance 1 reflects radiance
/// `intensity` (the illumination is pi * intensity * cos / r^2, or without the 1 / r^2 falloff
/// when `inverseSquare` is off).
///
/// A delta light has no extent: it is never hit (getRadiance and getEmissionAt answer black with
/// pdf 0) and has no solid-angle density. Its samples therefore carry the whole delta-measure
/// value pi I / r^2 in the radiance with pdf 1, so that the direct-light estimator's
/// radiance * cos / pdf is exactly the illumination getIllumination computes.
class RARAZO_API PointLight : public Abstract::DeltaLight {
public:
    PointLight(bool inverseSquare, Rarazo::Animated<XYZ> intensity, Rarazo::Animated<Pos> position);

    /// The BSDF of the context's material evaluated for the light's direction, each component
    /// scaled by pi I |N.L| (/ r^2); `shadow` receives the transmittance of a shadow ray towards
    /// the light (white without a session). All black when the BSDF does not scatter that way.
    BsdfComponents getIllumination(const Rarazo::ShadeContext& ctx, XYZ& shadow) const override;

    /// Mean intensity at mid-shutter times 4 pi.
    float getPower() const override;
    /// Origin the light's position, direction uniform on the sphere by `uPosition` (`uDirection`
    /// is not used); area pdf 0 (a point), direction pdf 1 / (4 pi). The power is the radiant
    /// intensity the light delivers, pi times `intensity`, as in getIllumination: particles
    /// carrying the bare intensity would light a scene pi times more dimly than the direct
    /// estimate does. A light without the inverse-square falloff delivers more than any particle
    /// can carry; its photons fall off like the others.
    void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                    EmittedPhoton& out) const override;
    /// A point is never hit: black, area pdf 0.
    XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                      float& areaPdf) const override;
    float emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const override;
    /// Mean intensity times max(0.2, n.L), over r^2 with the falloff.
    float estimateContribution(float time, const Pos& p, const Dir& n) const override;
    /// A direction hits a point with probability zero: black, pdf 0.
    LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const override;
    /// Every sample is the light's position with radiance pi I (/ r^2) and pdf 1; unusable when
    /// `p` coincides with the light.
    void sampleIllumination(float time, const Pos& p, const Vector2* u, int n, LightSample* out,
                            Pos* points) const override;

    bool inverseSquare = true;
    Rarazo::Animated<XYZ> intensity;
    Rarazo::Animated<Pos> position;

private:
    /// pi I / r^2 (or pi I) for the squared distance `r2` > 0.
    XYZ delivered(const XYZ& i, float r2) const;
};

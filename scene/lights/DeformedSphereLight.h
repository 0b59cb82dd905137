#pragma once

#include "scene/lights/AbstractLight.h"
#include "structs/AffineTm.h"
#include "utils/adt/Animated.h"

/// An emissive ellipsoid: the unit sphere under a non-uniform (possibly sheared, possibly
/// motion-blurred) affine transform, with uniform Lambertian emission `color` towards the
/// outside.
///
/// Sampling works in the sphere's own space, where an affine map keeps lines, tangency and
/// visibility: the point p maps to p' = M^-1 (p - c), the part of the ellipsoid visible from p is
/// the image of the part of the unit sphere visible from p', and a direction cone towards the
/// unit sphere maps to the exact set of directions that hit the ellipsoid. A direction w' drawn
/// uniformly in the unit sphere's cone (pdf 1 / Omega') has the world-space density
///     pdf(w) = (1 / Omega') |det M^-1| / |M^-1 w|^3 = (1 / Omega') |det M^-1| |M w'|^3,
/// the solid-angle Jacobian of a linear map (as used by Heitz et al. 2016, "Real-Time
/// Polygonal-Light Shading with Linearly Transformed Cosines").
///
/// For cones below MIN_CONE_SOLID_ANGLE the light is sampled by area: a uniform point n of the
/// unit sphere maps to q = c + M n, whose area element grows by J(n) = |det M| |M^-T n|, so
/// pdf_area(q) = 1 / (4 pi J(n)); in solid angle dist^2 / cos. Photon origins are drawn the same
/// way, and getEmissionAt reports that area density.
class DeformedSphereLight : public Abstract::AreaLight {
public:
    /// Cones (in the sphere's space) of smaller solid angle are sampled by area.
    static constexpr float MIN_CONE_SOLID_ANGLE = 1e-5f;

    /// `transform` maps the unit sphere to the scene (static value or samples over the shutter).
    DeformedSphereLight(Rarazo::Animated<XYZ> color, Rarazo::Animated<AffineTm> transform);

    /// Mean colour times the surface area at mid-shutter.
    float getPower() const override;
    /// Origin the image of a uniform unit-sphere point (area pdf 1 / (4 pi J)), direction
    /// cosine-distributed about the normal (pdf cos / pi); power the radiance along it, so the
    /// photon stands for the flux power cos / (areaPdf directionPdf).
    void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                    EmittedPhoton& out) const override;
    /// The colour where `wo` leaves the outside; `areaPdf` = 1 / (4 pi J(n)).
    XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                      float& areaPdf) const override;
    float emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const override;
    /// The union of the ellipsoid's boxes at the time samples (the blend of two transforms maps
    /// each unit-sphere point between its two images); emission all around.
    LightBounds getBounds() const override;
    /// As a sphere of equal area about the same centre.
    float estimateContribution(float time, const Pos& p, const Dir& n) const override;
    LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const override;
    /// Black with pdf 1 for a point inside (or on) the ellipsoid or a degenerate transform.
    void sampleIllumination(float time, const Pos& p, const Vector2* u, int n, LightSample* out,
                            Pos* points) const override;

    /// Surface area of the ellipsoid at `time`: 4 pi times the mean of J over the unit sphere,
    /// the mean taken with the midpoint rule on a 128 x 256 grid in (theta, phi) with weights
    /// sin(theta), normalised by the rule's total weight (exact for a sphere). Relative error
    /// about 2e-5 for an axis ratio of 3.
    float surfaceArea(float time) const;

    Rarazo::Animated<XYZ> color;
    Rarazo::Animated<AffineTm> transform;

private:
    float midShutterArea = 0.f;
};

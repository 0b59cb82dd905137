#pragma once

#include "core/Object.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "scene/lights/LightBounds.h"
#include "scene/lights/LightRadiance.h"
#include "scene/materials/BsdfComponents.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "structs/colors/XYZ.h"

struct EmittedPhoton;
struct LightSample;

namespace Rarazo {
struct ShadeContext;
}

namespace Abstract {

/// A light source of the scene. The scene owns its lights and destroys them through this
/// interface. Built before rendering and read-only afterwards; every query is re-entrant.
/// `time` is the normalised shutter time, 0..1.
class Light : public Polymorphic, private Noncopyable {
public:
    /// Power used to choose among lights.
    virtual float getPower() const = 0;
    /// A photon leaving the light, its origin drawn by `uPosition`, its direction by
    /// `uDirection`.
    virtual void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                            EmittedPhoton& out) const = 0;
    /// Radiance emitted towards `wo` where a ray hit the light (`hit` in world space); `areaPdf`
    /// receives the area-measure density of sampling that point.
    virtual XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                              float& areaPdf) const = 0;
    /// Solid-angle density with which `emitPhoton` sends a photon along the unit direction `wo`
    /// from the point of `hit` (world space) on the light: with getEmissionAt's area density,
    /// the density of that whole photon, which estimators weighing light paths against camera
    /// paths need. 0 for directions the light does not emit into.
    virtual float emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const = 0;
    /// Environment lights answer true; their power is scaled by the scene size when chosen.
    virtual bool isInfinite() const { return false; }
    /// Power the direct-light solver chooses lights by.
    virtual float getSelectionPower() const { return getPower(); }
    /// True for a light that BSDF sampling alone finds as well as any light sampling could: a
    /// constant environment, where BSDF sampling draws every factor of the integrand but
    /// visibility. Estimates that weigh BSDF hits on lights against light samples leave such a
    /// light to the hits: the power heuristic with no light samples of it (Veach 1997, eq. 9.13
    /// with c_l = 0) gives them full weight and stays unbiased.
    virtual bool foundByBsdfSampling() const { return false; }
    /// Where the light can be and which way it emits over the whole shutter, for solvers that
    /// cluster lights. The default knows nothing (an empty box and normals anywhere); infinite
    /// lights are never asked. Called once per light when a solver is set up.
    virtual LightBounds getBounds() const { return {}; }
    /// Cheap non-negative importance of the light for a point `p` with normal `n`.
    virtual float estimateContribution(float time, const Pos& p, const Dir& n) const = 0;
    /// Radiance arriving at `p` from the light along the unit direction `d` and the solid-angle
    /// pdf with which `sampleIllumination` would have drawn it (black, pdf 0 when the ray misses
    /// the light).
    virtual LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const = 0;
    /// `n` samples of the light seen from `p`, one per `u`: radiance and solid-angle pdf into
    /// `out`, the sampled point on the light into `points`.
    virtual void sampleIllumination(float time, const Pos& p, const Vector2* u, int n,
                                    LightSample* out, Pos* points) const = 0;

    /// Position among the direct-light solver's candidates; -1 when the light is never chosen
    /// (no selection power). Written once by the solver's set-up.
    int selectionIndex = -1;
};

/// A light with a surface that rays can hit.
class AreaLight : public Light {};

/// A light without extent (a point light): it can only be sampled, never hit. Its illumination of
/// a shading point is computed whole, split by BSDF component.
class DeltaLight : public Light {
public:
    /// Unshadowed illumination of the vertex `ctx` by BSDF component; `shadow` receives the
    /// transmittance of the shadow ray (white when unoccluded).
    virtual BsdfComponents getIllumination(const Rarazo::ShadeContext& ctx, XYZ& shadow) const = 0;
};

}  // namespace Abstract

#pragma once

#include "scene/lights/AbstractEnviroLight.h"
#include "scene/lights/EnviroFrame.h"
#include "scene/lights/FastSampler.h"
#include "scene/lights/PortalTable.h"
#include "scene/lights/PreciseSampler.h"
#include "scene/lights/SunSampler.h"
#include "scene/lights/TexturedSunSampler.h"
#include "scene/lights/UniformSampler.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"

/// The environment (or the sun) as a light source, its directions drawn by `Sampler`.
///
/// A sampler gives the radiance along a direction (`radiance`), draws directions (`sample`, with
/// their solid-angle density), answers the density of any direction (`pdf`), and knows the mean
/// radiance a over the sphere (`average`); `Sampler::CONSTANT` tells whether the radiance is the
/// same everywhere.
///
/// With portals, a share f of the samples is drawn through them instead, and every density is the
/// mixture (1 - f) p_sampler + f p_portals; a direction that does not pass a portal can still be
/// drawn by the sampler, so nothing is lost when the windows miss some light.
///
/// The sampler works in the environment's own coordinates (+Z its zenith); `frame` turns its
/// directions into the world's, and the world's into its own, at this class's boundary.
///
/// Scene radius r: the radius of the scene's bounding sphere. Power (for choosing lights and
/// emitting photons over a disk of radius r facing each direction) is pi r^2 * 4 pi * a; selection
/// power 4 pi a (scaled by the squared scene size by the direct-light solver); the estimated
/// contribution to any point pi a.
template <class Sampler>
class EnviroLight : public Abstract::EnviroLight {
public:
    /// The scene's bounding sphere has `center` and `radius`. `portalShare` in [0, 1] is the share
    /// of samples drawn through `portals` (ignored when there are none).
    EnviroLight(Sampler sampler, const Pos& center, float radius,
                PortalTable portals = PortalTable(), float portalShare = 0.f,
                EnviroFrame frame = EnviroFrame());

    float getPower() const override;
    float getSelectionPower() const override;
    /// A constant environment: uniform sphere samples waste half their number below the horizon
    /// and ignore the cosine, BSDF samples do neither.
    bool foundByBsdfSampling() const override { return Sampler::CONSTANT && portals.empty(); }
    void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                    EmittedPhoton& out) const override;
    /// The radiance of an escaping ray; `areaPdf` is the density of photon origins on the disk.
    XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                      float& areaPdf) const override;
    float emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const override;
    float estimateContribution(float time, const Pos& p, const Dir& n) const override;
    LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const override;
    void sampleIllumination(float time, const Pos& p, const Vector2* u, int n, LightSample* out,
                            Pos* points) const override;

    /// The radiance along the world direction `d` (unit) escaping the scene.
    XYZ radianceAlong(const Dir& d) const { return sampler.radiance(frame.toLocal(d)); }
    /// The density with which `sampleIllumination` draws the unit direction `d` from `p`.
    float directionPdf(const Pos& p, const Dir& d) const;

    const Sampler& directions() const { return sampler; }

private:
    Sampler sampler;
    Pos center;
    float radius;
    float average;  ///< mean of the three components of the radiance over the sphere
    PortalTable portals;
    float portalShare;  ///< 0 without portals
    EnviroFrame frame;

    /// A world direction drawn by the sampler, and its density.
    Dir sampleDirection(const Vector2& u, float& pdf) const {
        return frame.toWorld(sampler.sample(u, pdf));
    }
};

extern template class EnviroLight<UniformSampler>;
extern template class EnviroLight<PreciseSampler>;
extern template class EnviroLight<FastSampler>;
extern template class EnviroLight<SunSampler>;
extern template class EnviroLight<TexturedSunSampler>;

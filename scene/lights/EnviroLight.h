#pragma once

#include "scene/lights/AbstractEnviroLight.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"
#include "utils/MathConstants.h"

/// Directions drawn uniformly over the sphere: the sampler of a constant-colour environment.
struct UniformSampler {
    static constexpr float PDF = INV_FOUR_PI;
    /// Whether the environment it samples is constant.
    static constexpr bool CONSTANT = true;

    /// Uniform direction for the sample `u` (Archimedes: z uniform in [-1, 1]).
    static Dir direction(const Vector2& u);
};

/// The environment as a light source, its directions drawn by `Sampler`.
///
/// Scene radius r: the radius of the scene's bounding sphere. Power (for choosing lights and
/// emitting photons over a disk of radius r facing each direction) is pi r^2 * 4 pi * a with a
/// the mean radiance; selection power 4 pi a (scaled by the squared scene size by the
/// direct-light solver).
template <class Sampler>
class EnviroLight : public Abstract::EnviroLight {
public:
    /// `color` is the constant radiance; the scene's bounding sphere has `center` and `radius`.
    EnviroLight(const XYZ& color, const Pos& center, float radius);

    float getPower() const override;
    float getSelectionPower() const override;
    /// A constant environment: uniform sphere samples waste half their number below the horizon
    /// and ignore the cosine, BSDF samples do neither.
    bool foundByBsdfSampling() const override { return Sampler::CONSTANT; }
    void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                    EmittedPhoton& out) const override;
    /// The radiance of an escaping ray; `areaPdf` is the density of photon origins on the disk.
    XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                      float& areaPdf) const override;
    float estimateContribution(float time, const Pos& p, const Dir& n) const override;
    LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const override;
    void sampleIllumination(float time, const Pos& p, const Vector2* u, int n, LightSample* out,
                            Pos* points) const override;

    /// The radiance along direction `d` (unit) escaping the scene.
    XYZ radianceAlong(const Dir& d) const;

private:
    XYZ color;
    Pos center;
    float radius;
    float average;  ///< mean of the three components of the radiance
};

extern template class EnviroLight<UniformSampler>;

#pragma once

#include "scene/materials/bsdf/AbstractBsdf.h"

class NativeMtl;

/// Lambertian reflection only: the BSDF of a native material without reflection, refraction or
/// translucency. f = D / pi above the surface, cosine-weighted sampling.
class LambertBrdf final : public Abstract::Bsdf {
public:
    /// Redraws of a sampled direction that falls too close to the horizon.
    static constexpr int MAX_RETRIES = 100;

    explicit LambertBrdf(const NativeMtl* material);

    /// Diffuse weight: the material's diffuse colour (clamped to [0, 1]) on the front side of the
    /// geometric normal, black behind it; both roughnesses 1; media passed through.
    void prepare(Rarazo::ShadeContext& ctx) const override;
    void eval(const Rarazo::BsdfBlock& block, const Dir& wo, const Dir* wi, int n,
              BsdfComponents* values, float* pdfs) const override;
    void sample(const Rarazo::BsdfBlock& block, const Dir& wo, Abstract::SampleSource& sampler,
                const Vector2* u, int n, Dir* wiOut, BsdfComponents* values,
                float* pdfs) const override;
    /// None: always 0.
    int sampleSpecular(const Rarazo::BsdfBlock& block, const Dir& wo, float u, Dir& wiOut,
                       XYZ& weight, float& probability) const override;

private:
    const NativeMtl* material;
};

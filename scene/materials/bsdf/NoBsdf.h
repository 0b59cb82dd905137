#pragma once

#include "scene/materials/bsdf/AbstractBsdf.h"

/// Scatters nothing: the BSDF of materials that shade themselves. `prepare` still passes the
/// path's media on, so that refracting objects behind such a surface keep their nesting.
class NoBsdf final : public Abstract::Bsdf {
public:
    void prepare(Rarazo::ShadeContext& ctx) const override;
    void eval(const Rarazo::BsdfBlock& block, const Dir& wo, const Dir* wi, int n,
              BsdfComponents* values, float* pdfs) const override;
    /// Every direction is the normal with zero value and pdf.
    void sample(const Rarazo::BsdfBlock& block, const Dir& wo, Abstract::SampleSource& sampler,
                const Vector2* u, int n, Dir* wiOut, BsdfComponents* values,
                float* pdfs) const override;
    int sampleSpecular(const Rarazo::BsdfBlock& block, const Dir& wo, float u, Dir& wiOut,
                       XYZ& weight, float& probability) const override;
};

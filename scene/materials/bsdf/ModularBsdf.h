#pragma once

#include "scene/materials/bsdf/AbstractBsdf.h"
#include "scene/materials/bsdf/AshikhminLobe.h"
#include "scene/materials/bsdf/FakeIsoWardLobe.h"
#include "scene/materials/bsdf/FakeWardLobe.h"
#include "scene/materials/bsdf/IsoAshikhminLobe.h"
#include "scene/materials/bsdf/IsoWardLobe.h"
#include "scene/materials/bsdf/PhongLobe.h"
#include "scene/materials/bsdf/WardLobe.h"

class NativeMtl;

/// The native material's BSDF: a mixture of four components, each weighted by the energy-
/// conserving colours `prepare` computes per hit:
/// - diffuse: Lambertian reflection,
/// - translucency: Lambertian transmission to the far side,
/// - reflect: the glossy lobe `Lobe` (PhongLobe, WardLobe, IsoWardLobe, FakeWardLobe,
///   FakeIsoWardLobe, AshikhminLobe, IsoAshikhminLobe), or a perfect mirror below roughness 1e-6,
/// - refract: a cosine-power lobe about the refracted direction, or clear refraction below
///   roughness 1e-6.
/// The perfectly specular parts are only reached through `sampleSpecular`. Components are picked
/// in proportion to the mean of their weights, and pdfs are those of the whole mixture.
template <class Lobe>
class ModularBsdf final : public Abstract::Bsdf {
public:
    /// Redraws of a diffuse or translucency direction that falls on the wrong side of the
    /// surface; a glossy reflection or refraction drawn there is given up at once.
    static constexpr int MAX_RETRIES = 10;

    explicit ModularBsdf(const NativeMtl* material);

    void prepare(Rarazo::ShadeContext& ctx) const override;
    void eval(const Rarazo::BsdfBlock& block, const Dir& wo, const Dir* wi, int n,
              BsdfComponents* values, float* pdfs) const override;
    void sample(const Rarazo::BsdfBlock& block, const Dir& wo, Abstract::SampleSource& sampler,
                const Vector2* u, int n, Dir* wiOut, BsdfComponents* values,
                float* pdfs) const override;
    int sampleSpecular(const Rarazo::BsdfBlock& block, const Dir& wo, float u, Dir& wiOut,
                       XYZ& weight, float& probability) const override;

private:
    const Abstract::Material* material;
    const NativeMtl* native;
};

extern template class ModularBsdf<PhongLobe>;
extern template class ModularBsdf<WardLobe>;
extern template class ModularBsdf<IsoWardLobe>;
extern template class ModularBsdf<FakeWardLobe>;
extern template class ModularBsdf<FakeIsoWardLobe>;
extern template class ModularBsdf<AshikhminLobe>;
extern template class ModularBsdf<IsoAshikhminLobe>;

#pragma once

#include "core/Object.h"
#include "scene/materials/BsdfComponents.h"
#include "structs/Dir.h"
#include "structs/Vector2.h"

namespace Rarazo {
struct BsdfBlock;
struct ShadeContext;
}  // namespace Rarazo

namespace Abstract {

class SampleSource;

/// The scattering function of a material. Immutable and shared by all render threads: `prepare`
/// writes everything hit-specific into the context's BSDF block, the other operations read it.
/// Directions are unit vectors in world space; `wo` points towards the viewer.
class Bsdf : public Polymorphic {
public:
    /// Sampler dimension of the extra 2D samples drawn when a sampled direction is rejected.
    static constexpr int RETRY_DIMENSION = 65;

    /// Evaluates the material's maps at the hit and fills `ctx.bsdf`.
    virtual void prepare(Rarazo::ShadeContext& ctx) const = 0;
    /// Values per component and the mixture pdf (solid angle, including the probability of
    /// choosing each component) of `n` directions `wi`.
    virtual void eval(const Rarazo::BsdfBlock& block, const Dir& wo, const Dir* wi, int n,
                      BsdfComponents* values, float* pdfs) const = 0;
    /// Draws one direction per sample `u` (redrawing rejected ones from `sampler`) and reports
    /// them as `eval` does; a direction given up has zero value and pdf.
    virtual void sample(const Rarazo::BsdfBlock& block, const Dir& wo, SampleSource& sampler,
                        const Vector2* u, int n, Dir* wiOut, BsdfComponents* values,
                        float* pdfs) const = 0;
    /// Picks one perfectly specular direction by `u`; returns the number produced (0 or 1).
    /// `weight` is the colour carried along it divided by `probability` of having picked it.
    virtual int sampleSpecular(const Rarazo::BsdfBlock& block, const Dir& wo, float u, Dir& wiOut,
                               XYZ& weight, float& probability) const = 0;
};

}  // namespace Abstract

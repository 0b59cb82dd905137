#pragma once

#include "core/Export.h"

struct NativeMtlData;
namespace Rarazo {
struct ShadeContext;
}
namespace Abstract {
class Material;
}

/// The per-hit set-up of the native material's layers that every ModularBsdf shares: media on
/// both sides, the Fresnel split of the reflect colour, energy conservation between the layers,
/// the thin-glass folding and the refraction exponent.
namespace NativeLayers {

/// Smallest index of refraction taken into account; smaller (or negative) mapped values are
/// raised to it so that no ratio of indices divides by zero.
constexpr float MIN_IOR = 1e-3f;

/// Writes into `ctx.bsdf`: the unit shading normal `n` (from ctx.N, falling back to the
/// geometric normal), both media, both roughnesses (clamped to [0, 1]), `refractExponent`, black
/// emission and the weights (diffuse, translucency, reflect, refract) whose sum never exceeds
/// white in any channel. `self` is the material the data belongs to: it identifies the medium
/// behind a refracting surface. The frame's u, v and the reflection lobe parameters are left to
/// the caller.
void prepare(const NativeMtlData& data, const Abstract::Material* self,
                        Rarazo::ShadeContext& ctx);

}  // namespace NativeLayers

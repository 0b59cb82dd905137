#pragma once

#include "core/Export.h"
#include "scene/materials/MediumRecord.h"

namespace Rarazo {
struct ShadeContext;
}
namespace Abstract {
class Material;
}

/// Which medium a path travels in, read from the chain of shading contexts. Every BSDF's
/// `prepare` records the medium in front of its surface (`currentMedium`) and the one behind it
/// (`nextMedium`), so the chain carries the nesting of refracting objects along the path.
namespace PathMedia {

/// The medium the ray reaching `ctx` travelled in: the parent's medium behind its surface when
/// that ray left the parent through the surface (below the parent's shading normal), the
/// parent's medium in front of it otherwise; the outer medium at the first vertex.
MediumRecord incoming(const Rarazo::ShadeContext& ctx);

/// The medium around `material`, for a path inside it at `ctx`: the medium the path travelled in
/// before it last entered `material` (walking back to the first vertex not inside it), or the
/// outer medium when the path started inside.
MediumRecord outside(const Rarazo::ShadeContext& ctx,
                                const Abstract::Material* material);

/// For surfaces that do not refract: both media of the block become the incoming medium.
void passThrough(Rarazo::ShadeContext& ctx);

}  // namespace PathMedia

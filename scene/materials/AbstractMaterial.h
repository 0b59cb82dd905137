#pragma once

#include "core/Object.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "structs/colors/XYZ.h"

namespace Abstract {

/// The surface description a primitive's material index selects. Shading arrives with the
/// material system; shadow queries need only the three operations below.
class RARAZO_API Material : public Polymorphic, private Noncopyable {
public:
    /// Whether the surface blocks light for shadow rays at all.
    virtual bool castsShadows() const = 0;
    /// True when the opacity is unmapped (or its map's weight below 1e-6) and all three channels
    /// are at least 0.999999: a shadow ray crossing it is fully blocked without evaluating it.
    virtual bool isOpaque() const = 0;
    /// Opacity (per channel, 0 transparent to 1 opaque) at a finalised world-space hit.
    virtual XYZ getOpacity(const HitGeometry& hit) const = 0;
};

}  // namespace Abstract

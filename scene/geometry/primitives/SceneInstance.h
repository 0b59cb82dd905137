#pragma once

#include <cstdint>

#include "core/Object.h"
#include "structs/AffineTm.h"
#include "structs/BoundingBox.h"
#include "structs/Pos.h"
#include "utils/adt/Stack.h"

class SceneGeometryGroup;

namespace Abstract {
class Material;
}

/// One placement of a geometry group by a local-to-world transform: static (`tmCount` 0, `tm`)
/// or motion-blurred (`tmCount` samples in `tms`, spread evenly over the normalised shutter
/// interval [0, 1] and blended linearly).
class RARAZO_API SceneInstance : public Rarazo::Object {
public:
    SceneGeometryGroup* group = nullptr;  ///< not owned: the scene owns its groups
    std::uint32_t tmCount = 0;
    Rarazo::Stack<AffineTm, int> tms;    ///< tmCount local-to-world samples
    AffineTm tm = AffineTm::IDENTITY;    ///< the transform of a static instance
    /// Materials by the primitives' material index; not owned (the scene owns materials).
    Rarazo::Stack<Abstract::Material*, int> materials;
    /// Where the lights made from this instance's emitting primitives start in the lighting
    /// engine's table (indexed by `Primitive::emitterSlot`); -1 when none of them emits. Written
    /// when the session makes its lights.
    std::int32_t emitterBase = -1;

    bool isAnimated() const { return tmCount > 0; }

    /// The material of primitives with material index `index`, or nullptr when this instance
    /// gives none (such primitives render black and block light like opaque ones).
    const Abstract::Material* material(std::uint32_t index) const {
        return index < std::uint32_t(materials.size()) ? materials[int(index)] : nullptr;
    }

    /// Local-to-world transform at normalised shutter time `time`: the static transform, or the
    /// row-wise blend of the two samples around s = (tmCount - 1) * time. The sample index is
    /// clamped so that time 1 (and rounding just above it) reads the last pair, never past it.
    AffineTm transformAt(float time) const;

    /// World-space bounds of the placed group over the whole shutter interval: the transformed
    /// corners of its local bounds under every sample.
    BoundingBox<Pos> worldBounds() const;
};

#pragma once

#include "scene/geometry/primitives/HitGeometry.h"

class SceneGeometryGroup;
class SceneInstance;

namespace Abstract {
class Primitive;
}

/// The nearest-hit record an acceleration structure fills. `geometry` is in the local space of
/// the instance; `finalize` of `primitive` is called by the consumer once for the accepted hit.
struct RayHit {
    const Abstract::Primitive* primitive = nullptr;
    void* userData = nullptr;                ///< carried through unchanged by the instance level
    const SceneGeometryGroup* group = nullptr;  ///< set by the instance level
    const SceneInstance* instance = nullptr;    ///< set by the instance level
    Dir extra;                                  ///< carried through unchanged
    HitGeometry geometry;
};

#pragma once

#include <cstdint>

#include "scene/geometry/primitives/AbstractPrimitive.h"
#include "structs/Pos.h"

/// A triangle placed in world space by a static instance, for structures that flatten instances.
/// The winding already accounts for mirroring transforms (see Triangle::createTransformedCopy).
class TransformedTriangle : public Abstract::TransformedPrimitive {
public:
    Pos vertices[3];
    std::uint32_t mapIndex[3] = {0, 0, 0};  ///< flags cleared
};

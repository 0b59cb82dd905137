#pragma once

#include "core/Object.h"

namespace Abstract {

/// Builds the acceleration structure of a geometry group.
class RARAZO_API StructureBuilder : public Polymorphic, private Noncopyable {};

}  // namespace Abstract

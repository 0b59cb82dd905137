#pragma once

#include "core/Object.h"

namespace Abstract {

/// An auxiliary image rendered beside the beauty (normals, depth, object ids, ...).
class RARAZO_API RenderPass : public Polymorphic, private Noncopyable {};

}  // namespace Abstract

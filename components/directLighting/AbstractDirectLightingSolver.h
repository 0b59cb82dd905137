#pragma once

#include "core/Object.h"

namespace Abstract {

/// Estimates direct light at a shaded vertex by sampling the lights.
class RARAZO_API DirectLightingSolver : public Polymorphic, private Noncopyable {};

}  // namespace Abstract

#pragma once

#include "core/Object.h"

namespace Abstract {

/// Light arriving from infinitely far away in every direction not blocked by the scene.
class RARAZO_API EnviroLight : public Polymorphic, private Noncopyable {};

}  // namespace Abstract

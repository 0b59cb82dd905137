#pragma once

#include "core/Object.h"

namespace Abstract {

/// A light source of the scene. The scene owns its lights and destroys them through this
/// interface; sampling and emission queries are added by the lighting code.
class RARAZO_API Light : public Polymorphic, private Noncopyable {};

}  // namespace Abstract

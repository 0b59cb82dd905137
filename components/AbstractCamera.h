#pragma once

#include "core/Object.h"

namespace Abstract {

/// Turns pixel samples into primary rays and projects scene points onto the image.
class RARAZO_API Camera : public Polymorphic, private Noncopyable {};

}  // namespace Abstract

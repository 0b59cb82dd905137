#pragma once

#include "core/Object.h"

namespace Abstract {

/// Reconstruction filter that splats image samples into the frame buffer.
class RARAZO_API ImageFilter : public Polymorphic {};

}  // namespace Abstract

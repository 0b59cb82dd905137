#pragma once

#include "core/Object.h"

namespace Abstract {

/// Anti-aliasing sampler: decides where in a bucket the next image samples go.
class RARAZO_API Sampler : public Polymorphic {};

}  // namespace Abstract

#pragma once

#include "core/Object.h"

namespace Abstract {

/// Source of the per-pixel sample streams of a session.
class RARAZO_API RandomSampler : public Polymorphic {};

}  // namespace Abstract

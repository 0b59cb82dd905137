#pragma once

#include "core/Object.h"

namespace Abstract {

/// Answers ray queries against one geometry group (or, at the top level, all instances).
class RARAZO_API AccStructure : public Polymorphic, private Noncopyable {};

}  // namespace Abstract

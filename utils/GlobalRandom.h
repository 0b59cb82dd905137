#pragma once

#include <cstdint>

#include "core/Export.h"

/// Seeds the engine-wide generator that components draw their own seeds from.
RARAZO_API void seedGlobalRandom(std::uint32_t seed);
/// The seed given last (for reports and tests).
RARAZO_API std::uint32_t globalRandomSeed();

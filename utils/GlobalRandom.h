#pragma once

#include <cstdint>

#include "core/Export.h"

// The engine-wide generator: one five-word xorshift (MultiplyWithCarryRandom) for the process,
// reseeded by every session start. Components draw their own seeds from it (samplers created for
// work not tied to a pixel, the anti-aliasing sampler's jitter). Draws are serialised by a lock:
// they happen a few times per frame and thread, never per sample, and without it two threads
// would race on the five words.

/// Seeds the engine-wide generator (Jenkins-mixed, with warm-up) and remembers the seed.
void seedGlobalRandom(std::uint32_t seed);
/// The seed given last (for reports and tests).
std::uint32_t globalRandomSeed();
/// The next raw 32-bit number of the engine-wide generator.
std::uint32_t globalRandomNext();
/// The next number of the engine-wide generator as a float in [0, 1).
float globalRandomFloat();

/// The seed a random.seed value stands for: the value itself, or for 0 a clock reading (never 0),
/// so that such renders differ from run to run.
std::uint32_t randomSeedFromSetting(std::int32_t value);

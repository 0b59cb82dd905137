#include "utils/GlobalRandom.h"

#include <atomic>

namespace {
std::atomic<std::uint32_t> seedValue{0};
}

void seedGlobalRandom(std::uint32_t seed) { seedValue.store(seed); }

std::uint32_t globalRandomSeed() { return seedValue.load(); }

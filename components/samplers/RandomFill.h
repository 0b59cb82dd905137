#pragma once

#include <cstdint>

#include "components/samplers/JenkinsMix.h"
#include "components/samplers/UnitFloat.h"
#include "structs/Vector2.h"

// Batch fills shared by every pseudo-random stream. Rng is any generator with
// `std::uint32_t next()` (and `seed(std::uint32_t)` for reseedForSample). Unrolled by four: the
// generators are a few integer operations, so the loop overhead would otherwise be a good part of
// the cost.

/// Reseeds `rng` for sample `k` of a stream whose generator is now in its start state: from one
/// output of that state and k, through a full-avalanche mix, so that neighbouring samples and
/// neighbouring pixels get unrelated numbers.
template <class Rng>
inline void reseedForSample(Rng& rng, std::uint64_t k) {
    const std::uint32_t start = rng.next();
    rng.seed(jenkinsMix(start, std::uint32_t(k), std::uint32_t(k >> 32) ^ 0x9E3779B9u));
}

/// `count` uniform values in [0, 1).
template <class Rng>
inline void fillUniform1D(Rng& rng, int count, float* out) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        out[i] = toUnitFloat(rng.next());
        out[i + 1] = toUnitFloat(rng.next());
        out[i + 2] = toUnitFloat(rng.next());
        out[i + 3] = toUnitFloat(rng.next());
    }
    for (; i < count; ++i) out[i] = toUnitFloat(rng.next());
}

/// One pair from two draws; the second-drawn number is the first component.
template <class Rng>
inline Vector2 uniformPair(Rng& rng) {
    const std::uint32_t first = rng.next();
    const std::uint32_t second = rng.next();
    return {toUnitFloat(second), toUnitFloat(first)};
}

/// `count` uniform points in [0, 1)^2, each drawn as `uniformPair`.
template <class Rng>
inline void fillUniform2D(Rng& rng, int count, Vector2* out) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        out[i] = uniformPair(rng);
        out[i + 1] = uniformPair(rng);
        out[i + 2] = uniformPair(rng);
        out[i + 3] = uniformPair(rng);
    }
    for (; i < count; ++i) out[i] = uniformPair(rng);
}

#pragma once

#include <cstdint>

#include "components/samplers/JenkinsMix.h"
#include "components/samplers/UnitFloat.h"
#include "core/Export.h"

/// 32-bit multiplicative congruential generator x <- 62089911 x (mod 2^32): one multiply per
/// number, one word of state.
class ShirleyRng {
public:
    static constexpr std::uint32_t MULTIPLIER = 62089911u;

    constexpr ShirleyRng() = default;
    explicit ShirleyRng(std::uint32_t s) { seed(s); }

    /// x = s, then 20 multiplications. The state must be odd: a multiplicative generator modulo
    /// 2^32 started from 2^t * odd never sets the t low bits again and cycles 2^t times sooner,
    /// and one started from 0 only ever gives 0. An even seed is therefore mixed into an odd
    /// start (rather than just setting bit 0, which would give seeds 2n and 2n + 1 one stream).
    void seed(std::uint32_t s) {
        x = (s & 1u) ? s : jenkinsMix(s, MULTIPLIER, 0x9E3779B9u) | 1u;
        for (int i = 0; i < 20; ++i) x *= MULTIPLIER;
    }

    std::uint32_t next() { return x *= MULTIPLIER; }
    float nextFloat() { return toUnitFloat(next()); }

private:
    std::uint32_t x = 1u;
};

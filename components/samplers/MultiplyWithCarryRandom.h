#pragma once

#include <cstdint>

#include "components/samplers/JenkinsMix.h"
#include "components/samplers/UnitFloat.h"
#include "core/Export.h"

/// Marsaglia's five-word xorshift generator with an odd-multiplier output (G. Marsaglia,
/// "Xorshift RNGs", J. Stat. Softw. 8(14), 2003, the 160-bit example with shifts 7, 13, 6): period
/// 2^160 - 1, a handful of integer operations per number. The engine's general-purpose generator:
/// the global one, the random samplers' own and the fallback of every quasi-Monte Carlo stream.
class MultiplyWithCarryRandom {
public:
    /// A valid (non-zero) fixed state, so that storage of many generators can be made before
    /// each is seeded.
    constexpr MultiplyWithCarryRandom() = default;
    explicit MultiplyWithCarryRandom(std::uint32_t s) { seed(s); }

    /// Each word is one Jenkins mix of `s` with fixed constants; 20 warm-up steps then spread the
    /// remaining correlation between nearby seeds over the whole state.
    void seed(std::uint32_t s) {
        x = jenkinsMix(s, 0x9E3779B9u, 0x12345678u);
        y = jenkinsMix(0x87654321u, s, 0x9E3779B9u);
        z = jenkinsMix(5643218u, 0x12345678u, s);
        w = jenkinsMix(s, 0x4F1BBu, 0x87654321u);
        v = jenkinsMix(0x91A2u, s, 5643218u);
        // The all-zero state is the one fixed point of xorshift.
        if ((x | y | z | w | v) == 0) v = 0x91A2u;
        for (int i = 0; i < 20; ++i) next();
    }

    std::uint32_t next() {
        const std::uint32_t t = x ^ (x >> 7);
        x = y;
        y = z;
        z = w;
        w = v;
        v = (v ^ (v << 6)) ^ (t ^ (t << 13));
        return (y + y + 1) * v;
    }

    float nextFloat() { return toUnitFloat(next()); }

private:
    // Marsaglia's published start state.
    std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u, v = 5783321u;
};

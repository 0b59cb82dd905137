#pragma once

#include <cstdint>

#include "components/samplers/JenkinsMix.h"
#include "components/samplers/UnitFloat.h"
#include "core/Export.h"

/// The Tiny Encryption Algorithm (D. Wheeler and R. Needham, FSE 1994) with ROUNDS rounds, used as
/// a generator by encrypting its own 64-bit block over and over (F. Zafar, M. Olano and A. Curtis,
/// "GPU random numbers via the tiny encryption algorithm", HPG 2010, whose key this is; a handful
/// of rounds already passes the usual statistical test batteries).
template <int ROUNDS>
class TeaTemplate {
public:
    static constexpr std::uint32_t DELTA = 0x9E3779B9u;
    static constexpr std::uint32_t KEY[4] = {0xA341316Cu, 0xC8013EA4u, 0xAD90777Du, 0x7E95761Eu};

    constexpr TeaTemplate() = default;
    explicit TeaTemplate(std::uint32_t s) { seed(s); }

    /// Each word of the block is one Jenkins mix of the seed with fixed constants; ten
    /// encryptions then decorrelate nearby seeds.
    void seed(std::uint32_t s) {
        a = jenkinsMix(s - 99999999u, 0x29CBu, std::uint32_t(-75308643) ^ 87654321u);
        b = jenkinsMix(s * 62089910u - 11259375u, 0x55Eu, 11259375u);
        for (int i = 0; i < 10; ++i) encrypt();
    }

    /// Sets the block directly (to resume a saved stream).
    void setBlock(std::uint32_t first, std::uint32_t second) {
        a = first;
        b = second;
    }

    std::uint32_t next() {
        encrypt();
        return a;
    }
    float nextFloat() { return toUnitFloat(next()); }

private:
    void encrypt() {
        std::uint32_t sum = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            sum += DELTA;
            a += ((b << 4) + KEY[0]) ^ (b + sum) ^ ((b >> 5) + KEY[1]);
            b += ((a << 4) + KEY[2]) ^ (a + sum) ^ ((a >> 5) + KEY[3]);
        }
    }

    std::uint32_t a = 0, b = 0;
};

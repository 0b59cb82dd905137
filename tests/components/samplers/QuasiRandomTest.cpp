#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "components/samplers/Alpha3Random.h"
#include "components/samplers/Deterministic5dRandom.h"
#include "components/samplers/RadicalInverse.h"
#include "components/samplers/ScalableDeterministic5dRandom.h"
#include "components/samplers/ScalableDeterministicOptimalRandom.h"
#include "components/samplers/ScalableDeterministicPathtracingRandom.h"
#include "components/samplers/SobolMatrices.h"
#include "components/samplers/SobolTileIndexer.h"

namespace {

// Cell of a value in [0, 1) on a grid of n cells. Halton values are float sums of digit terms, so
// a point on a cell's lower edge may come out up to ~1e-5 cells below it. For the indices used
// here (below 2^17) a point that is not on an edge keeps at least ~1e-4 cells from the next one,
// so a nudge in between puts every point into its exact cell.
int haltonCell(float v, int n) { return int(double(v) * n + 5e-5); }

TEST(RadicalInverseTest, KnownValues) {
    EXPECT_EQ(radicalInverse<2>(1), 0.5f);
    EXPECT_EQ(radicalInverse<3>(1), 0.33333334f);
    EXPECT_EQ(radicalInverse<5>(2), 0.4f);
    EXPECT_EQ(radicalInverse<2>(6), 0.375f);     // 110 -> 0.011
    EXPECT_EQ(radicalInverse<3>(5), 7.f / 9.f);  // 12 -> 0.21
    EXPECT_EQ(radicalInverse<7>(1), 0.14285715f);
    EXPECT_EQ(radicalInverse<11>(1), 0.09090909f);
}

TEST(RadicalInverseTest, StaysBelowOneForHugeIndices) {
    EXPECT_LT(radicalInverse<2>((1u << 25) - 1), 1.f);
    EXPECT_LT(radicalInverse<11>(19487170u), 1.f);  // 11^7 - 1: seven digits of 10
    EXPECT_LT(radicalInverse<3>(0xFFFFFFFFu), 1.f);
}

TEST(SampleIndexZeroTest, EveryHaltonAndSobolDimensionStartsAtTheOrigin) {
    EXPECT_EQ(radicalInverse<2>(0), 0.f);
    EXPECT_EQ(radicalInverse<3>(0), 0.f);
    EXPECT_EQ(radicalInverse<5>(0), 0.f);
    EXPECT_EQ(radicalInverse<7>(0), 0.f);
    EXPECT_EQ(radicalInverse<11>(0), 0.f);
    for (int m = 0; m < SOBOL_MATRIX_COUNT; ++m) EXPECT_EQ(sobolSample(m, 0, 0), 0u) << m;
}

TEST(SobolMatricesTest, FirstTwoMatricesAreTheKnownOnes) {
    for (int k = 0; k < 32; ++k) EXPECT_EQ(SOBOL_MATRICES[0][k], 0x80000000u >> k) << k;
    for (int k = 32; k < SOBOL_COLUMNS; ++k) EXPECT_EQ(SOBOL_MATRICES[0][k], 0u) << k;
    const std::uint32_t second[] = {0x80000000u, 0xC0000000u, 0xA0000000u,
                                    0xF0000000u, 0x88000000u, 0xCC000000u};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(SOBOL_MATRICES[1][k], second[k]) << k;
    // Third matrix: Joe-Kuo d = 3 (x^2 + x + 1, m = 1, 3) by the direction-number recurrence.
    EXPECT_EQ(SOBOL_MATRICES[2][0], 0x80000000u);
    EXPECT_EQ(SOBOL_MATRICES[2][1], 0xC0000000u);
    EXPECT_EQ(SOBOL_MATRICES[2][2], 0x60000000u);
}

// Every dimension alone is a (0, 1)-sequence: any aligned block of 2^m indices puts one point
// into each interval of length 2^-m, whatever the XOR scramble.
TEST(SobolStratificationTest, EveryMatrixStratifiesOneDimension) {
    constexpr int M = 10;
    for (int matrix = 0; matrix < SOBOL_MATRIX_COUNT; ++matrix) {
        for (std::uint64_t start : {std::uint64_t(0), std::uint64_t(32768) + (5u << M)}) {
            std::vector<int> hits(1 << M, 0);
            for (std::uint64_t i = start; i < start + (1u << M); ++i) {
                ++hits[sobolSample(matrix, i, 0x5A5A1234u) >> (32 - M)];
            }
            for (int h : hits) ASSERT_EQ(h, 1) << "matrix " << matrix << " start " << start;
        }
    }
}

// Matrices 0 and 1 form a (0, 2)-sequence: the first n^2 points (n = 2^q) put exactly one point
// into every cell of an n x n grid, scrambled or not.
TEST(SobolStratificationTest, FirstPairPutsOnePointInEveryCell) {
    for (int q = 1; q <= 6; ++q) {
        for (std::uint32_t scramble : {0u, 0xAABBCCDDu}) {
            const int n = 1 << q;
            std::vector<int> hits(n * n, 0);
            for (std::uint64_t i = 0; i < std::uint64_t(n) * n; ++i) {
                const int cx = int(sobolSample(0, i, scramble) >> (32 - q));
                const int cy = int(sobolSample(1, i, ~scramble) >> (32 - q));
                ++hits[cy * n + cx];
            }
            for (int h : hits) ASSERT_EQ(h, 1) << "grid " << n << " scramble " << scramble;
        }
    }
}

// The pairs the samplers use beyond the first have small t-values in their 2D projections: the
// 4096 points from the streams' start index fill an 8 x 8 grid evenly (64 each), where uniform
// random points would be off by about +-8 per cell.
TEST(SobolStratificationTest, EveryDimensionPairFillsAnEightByEightGridEvenly) {
    for (int pair = 0; pair < SOBOL_MATRIX_COUNT / 2; ++pair) {
        std::vector<int> hits(64, 0);
        for (std::uint64_t i = 32768; i < 32768 + 4096; ++i) {
            const int cx = int(sobolSample(2 * pair, i, 0x1234u) >> 29);
            const int cy = int(sobolSample(2 * pair + 1, i, 0x8765u) >> 29);
            ++hits[cy * 8 + cx];
        }
        for (int h : hits) ASSERT_EQ(h, 64) << "matrices " << 2 * pair << ", " << 2 * pair + 1;
    }
}

// The image-plane and lens dimensions of the five-dimensional Sobol stream: the pixel's first
// 4096 samples fill a 16 x 16 grid evenly.
TEST(SobolStratificationTest, FiveDimensionalStreamStratifiesPixelAndLens) {
    for (int dimension : {0, 2}) {
        ScalableDeterministic5dRandom stream(0xC0FFEEu);
        std::vector<int> hits(256, 0);
        for (int s = 0; s < 4096; ++s, stream.nextSample()) {
            Vector2 p;
            stream.getSamples2D(dimension, 1, &p);
            ++hits[int(p.y * 16.f) * 16 + int(p.x * 16.f)];
        }
        for (int h : hits) ASSERT_EQ(h, 16) << "dimension " << dimension;
    }
}

// Any b1^i * b2^j consecutive indices put exactly one Halton point (bases b1, b2 coprime) into
// every cell of a b1^i x b2^j grid (the digits modulo b1^i and b2^j run through all pairs).
TEST(HaltonStratificationTest, ConsecutiveSamplesPutOnePointInEveryCell) {
    struct Case {
        int dimension, nx, ny;
        bool alpha3;
    };
    const Case cases[] = {
        {0, 25, 49, false},                   // bases 5, 7
        {2, 8, 9, false},                     // bases 2, 3
        {2, 16, 27, false}, {5, 9, 8, true},  // bases 3, 2
        {5, 27, 16, true},
    };
    for (const Case& c : cases) {
        for (std::uint32_t start : {1u, 777u, 65536u}) {
            Deterministic5dRandom halton(start);
            Alpha3Random alpha(start);
            Abstract::PixelSampler& stream =
                c.alpha3 ? static_cast<Abstract::PixelSampler&>(alpha) : halton;
            std::vector<int> hits(c.nx * c.ny, 0);
            for (int s = 0; s < c.nx * c.ny; ++s, stream.nextSample()) {
                Vector2 p;
                stream.getSamples2D(c.dimension, 1, &p);
                ++hits[haltonCell(p.y, c.ny) * c.nx + haltonCell(p.x, c.nx)];
            }
            for (int h : hits) {
                ASSERT_EQ(h, 1) << "dimension " << c.dimension << " grid " << c.nx << "x" << c.ny
                                << " start " << start;
            }
        }
    }
}

TEST(HaltonStreamTest, DimensionsUseTheirBasesAndTheRestIsXorshift) {
    Deterministic5dRandom stream(3);
    Vector2 p[3];
    stream.getSamples2D(0, 3, p);
    EXPECT_EQ(p[0], Vector2(radicalInverse<5>(3), radicalInverse<7>(3)));
    // Only one Halton point per request; the rest comes from the xorshift seeded with the start.
    MultiplyWithCarryRandom rng(3);
    EXPECT_EQ(p[1], uniformPair(rng));
    EXPECT_EQ(p[2], uniformPair(rng));
    stream.getSamples2D(2, 1, p);
    // phi_2(3) = 0.11 (base 2), phi_3(3) = 0.01 (base 3) accumulated as (1/3) * (1/3) in floats.
    EXPECT_EQ(p[0], Vector2(0.75f, 0.33333334f * 0.33333334f));
    float t;
    stream.getSamples1D(4, 1, &t);
    EXPECT_EQ(t, radicalInverse<11>(3));
    stream.nextSample();
    stream.getSamples1D(4, 1, &t);
    EXPECT_EQ(t, radicalInverse<11>(4));
    stream.getSamples1D(1, 1, &t);
    EXPECT_EQ(t, rng.nextFloat());
}

TEST(PathtracingStreamTest, ARepeatedDimensionWithinOneSampleIsRandom) {
    ScalableDeterministicPathtracingRandom stream(42u);
    const std::uint64_t index = stream.sampleIndex();
    auto sobolPair = [&](int d, std::uint64_t i) {
        return Vector2(toUnitFloat(sobolSample(2 * d, i, stream.scrambleOf(2 * d))),
                       toUnitFloat(sobolSample(2 * d + 1, i, stream.scrambleOf(2 * d + 1))));
    };
    Vector2 first, second;
    stream.getSamples2D(3, 1, &first);
    stream.getSamples2D(3, 1, &second);
    EXPECT_EQ(first, sobolPair(3, index));
    EXPECT_NE(second, sobolPair(3, index));
    // Another dimension is still fresh; after nextSample the repeated one is Sobol again.
    Vector2 other;
    stream.getSamples2D(5, 1, &other);
    EXPECT_EQ(other, sobolPair(5, index));
    stream.nextSample();
    stream.getSamples2D(3, 1, &first);
    EXPECT_EQ(first, sobolPair(3, index + 1));
    // Dimensions beyond the table never touch the matrices.
    stream.getSamples2D(DimensionFlags::COUNT, 1, &first);
    stream.getSamples2D(-1, 1, &first);
    EXPECT_GE(first.x, 0.f);
    EXPECT_LT(first.x, 1.f);
}

TEST(SobolTileIndexerTest, EveryBlockHasExactlyOneIndexPerCell) {
    for (int k : {1, 2, 3, 5}) {
        const std::uint32_t n = 1u << k;
        for (std::uint64_t block : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(12345)}) {
            std::set<std::uint64_t> indices;
            for (std::uint32_t cy = 0; cy < n; ++cy) {
                for (std::uint32_t cx = 0; cx < n; ++cx) {
                    const std::uint64_t i =
                        SobolTileIndexer::indexInCell(k, cx, cy, block, 0xAABBCCDDu, 0xFEFEFFEEu);
                    ASSERT_EQ(i >> (2 * k), block);
                    ASSERT_EQ(sobolSample(0, i, 0xAABBCCDDu) >> (32 - k), cx);
                    ASSERT_EQ(sobolSample(1, i, 0xFEFEFFEEu) >> (32 - k), cy);
                    indices.insert(i);
                }
            }
            EXPECT_EQ(indices.size(), std::size_t(n) * n);
        }
    }
    // The largest tile: spot checks.
    const int k = SobolTileIndexer::MAX_EXPONENT;
    for (std::uint32_t c : {0u, 1u, 40000u, 65535u}) {
        const std::uint64_t i = SobolTileIndexer::indexInCell(k, c, 65535u - c, 3, 1u, 2u);
        EXPECT_EQ(sobolSample(0, i, 1u) >> 16, c);
        EXPECT_EQ(sobolSample(1, i, 2u) >> 16, 65535u - c);
    }
}

// A pixel of a tile gets one point per block; its first 4^q samples cover a 2^q x 2^q grid of
// the pixel, one each, since 4^q blocks of the tile sequence form a finer (0, 2)-net.
TEST(OptimalStreamTest, PixelOffsetsStratifyThePixel) {
    for (int k : {0, 2, 4}) {
        ScalableDeterministicOptimalRandom stream;
        const int px = k == 0 ? 0 : 3;
        stream.reset(5u, 6u, k, px, (1 << k) - 1, 0);
        std::vector<int> hits(64, 0);
        for (int s = 0; s < 64; ++s, stream.nextSample()) {
            Vector2 p;
            stream.getSamples2D(0, 1, &p);
            ASSERT_GE(p.x, 0.f);
            ASSERT_LE(p.x, ScalableDeterministicOptimalRandom::MAX_OFFSET);
            ASSERT_GE(p.y, 0.f);
            ASSERT_LE(p.y, ScalableDeterministicOptimalRandom::MAX_OFFSET);
            ++hits[int(p.y * 8.f) * 8 + int(p.x * 8.f)];
            ASSERT_EQ(stream.sampleIndex() >> (2 * k), std::uint64_t(s)) << k;
        }
        for (int h : hits) ASSERT_EQ(h, 1) << "k " << k;
    }
}

}  // namespace

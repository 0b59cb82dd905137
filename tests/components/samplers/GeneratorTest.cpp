#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/samplers/JenkinsMix.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/ShirleyRng.h"
#include "components/samplers/SimplePixelSampler.h"
#include "components/samplers/TeaTemplate.h"
#include "components/samplers/UnitFloat.h"
#include "tests/support/ChiSquare.h"

namespace {

// Every histogram below is tested at this significance. The seeds are fixed, so each outcome is
// deterministic; the level says how unlikely a failure of a correct generator would have been.
constexpr double ALPHA = 1e-3;
constexpr int SAMPLES = 1 << 20;

struct Generator {
    const char* name;
    std::function<std::function<std::uint32_t()>(std::uint32_t seed)> make;
};

template <class Rng>
Generator generator(const char* name) {
    return {name,
            [](std::uint32_t seed) { return [rng = Rng(seed)]() mutable { return rng.next(); }; }};
}

const std::vector<Generator>& generators() {
    static const std::vector<Generator> all = {
        generator<MultiplyWithCarryRandom>("MultiplyWithCarryRandom"),
        generator<ShirleyRng>("ShirleyRng"),
        generator<TeaTemplate<6>>("TeaTemplate<6>"),
    };
    return all;
}

std::vector<float> draw(std::function<std::uint32_t()> next, int n) {
    std::vector<float> values(n);
    for (float& v : values) v = toUnitFloat(next());
    return values;
}

// 1D: 64 bins of the floats. 2D: 16 x 16 bins of consecutive pairs, which also catches serial
// correlation between neighbouring outputs.
ChiSquareResult uniformity1D(const std::vector<float>& values) {
    return chiSquareUniform(histogram1D(values, 64));
}

ChiSquareResult uniformity2D(const std::vector<float>& values) {
    std::vector<std::int64_t> counts(256, 0);
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        ++counts[int(values[i] * 16.f) * 16 + int(values[i + 1] * 16.f)];
    }
    return chiSquareUniform(counts);
}

TEST(ChiSquareHelperTest, PValuesMatchTabulatedQuantiles) {
    // Upper 5 % and 0.1 % points of the chi-square distribution (Abramowitz & Stegun, table 26.8).
    const struct {
        int dof;
        double x, p;
    } cases[] = {{1, 3.841, 0.05}, {10, 18.307, 0.05}, {63, 82.529, 0.05}, {63, 103.442, 0.001}};
    for (const auto& c : cases) {
        EXPECT_NEAR(upperIncompleteGammaQ(0.5 * c.dof, 0.5 * c.x), c.p, c.p * 0.01) << c.dof;
    }
}

// Cells expected fewer than five times count as one; samples where none are expected reject
// however well the other cells fit. Counts may be integers or doubles.
TEST(ChiSquareHelperTest, PoolsSparseCellsAndRejectsSamplesWhereNoneAreExpected) {
    // Two cells of their own and a pool observed 3 times for 4 expected: chi2 = 1/4 over
    // 2 degrees of freedom, where Q(1, x/2) = exp(-x/2).
    const ChiSquareResult sparse =
        pooledChiSquare(std::vector<std::int64_t>{10, 20, 1, 2}, {10.0, 20.0, 2.0, 2.0});
    EXPECT_DOUBLE_EQ(sparse.statistic, 0.25);
    EXPECT_EQ(sparse.degreesOfFreedom, 2);
    EXPECT_NEAR(sparse.pValue, std::exp(-0.125), 1e-12);

    const ChiSquareResult exact =
        pooledChiSquare(std::vector<double>{10.0, 10.0, 0.0}, {10.0, 10.0, 0.0});
    EXPECT_EQ(exact.statistic, 0.0);
    EXPECT_EQ(exact.degreesOfFreedom, 1);
    EXPECT_EQ(exact.pValue, 1.0);

    const ChiSquareResult impossible =
        pooledChiSquare(std::vector<double>{10.0, 10.0, 1.0}, {10.0, 10.0, 0.0});
    EXPECT_TRUE(std::isinf(impossible.statistic));
    EXPECT_EQ(impossible.pValue, 0.0);
}

TEST(UnitFloatTest, UsesTheTopTwentyThreeBitsExactly) {
    EXPECT_EQ(toUnitFloat(0u), 0.f);
    EXPECT_EQ(toUnitFloat(0x1FFu), 0.f);  // the nine low bits are dropped
    EXPECT_EQ(toUnitFloat(0x200u), 0x1p-23f);
    EXPECT_EQ(toUnitFloat(0x80000000u), 0.5f);
    EXPECT_EQ(toUnitFloat(0xFFFFFFFFu), 1.f - 0x1p-23f);
}

TEST(JenkinsMixTest, EveryInputBitReachesTheResult) {
    // Flipping any one bit of any input word changes about half of the result bits.
    const std::uint32_t base = jenkinsMix(1234u, 0x9E3779B9u, 0x12345678u);
    for (int word = 0; word < 3; ++word) {
        for (int bit = 0; bit < 32; ++bit) {
            std::uint32_t in[3] = {1234u, 0x9E3779B9u, 0x12345678u};
            in[word] ^= 1u << bit;
            const int changed = std::popcount(jenkinsMix(in[0], in[1], in[2]) ^ base);
            EXPECT_GE(changed, 4) << word << ":" << bit;
            EXPECT_LE(changed, 28) << word << ":" << bit;
        }
    }
}

TEST(GeneratorTest, OutputsAreUniformIn1DAnd2D) {
    for (const Generator& g : generators()) {
        for (std::uint32_t seed : {1u, 1234u, 999999999u}) {
            const std::vector<float> values = draw(g.make(seed), SAMPLES);
            const ChiSquareResult r1 = uniformity1D(values);
            const ChiSquareResult r2 = uniformity2D(values);
            EXPECT_GT(r1.pValue, ALPHA) << g.name << " seed " << seed << " chi2 " << r1.statistic;
            EXPECT_GT(r2.pValue, ALPHA) << g.name << " seed " << seed << " chi2 " << r2.statistic;
        }
    }
}

// The test above must be able to fail: a stream whose density is off by a few per cent is
// rejected by the same histograms at the same significance.
TEST(GeneratorTest, ChiSquareRejectsASlightlyBiasedStream) {
    MultiplyWithCarryRandom rng(1234u);
    std::vector<float> values(SAMPLES);
    for (float& v : values) v = std::pow(rng.nextFloat(), 1.05f);
    EXPECT_LT(uniformity1D(values).pValue, ALPHA);

    // And one that repeats every value (each 2D pair on the diagonal) fails in 2D only.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        values[i + 1] = values[i] = rng.nextFloat();
    EXPECT_GT(uniformity1D(values).pValue, ALPHA);
    EXPECT_LT(uniformity2D(values).pValue, ALPHA);
}

TEST(GeneratorTest, EqualSeedsRepeatAndDifferentSeedsDiffer) {
    for (const Generator& g : generators()) {
        for (std::uint32_t seed : {0u, 1u, 2u, 1234u, 0xFFFFFFFFu}) {
            auto a = g.make(seed), b = g.make(seed), c = g.make(seed + 1);
            int equalToOther = 0;
            for (int i = 0; i < 1000; ++i) {
                const std::uint32_t va = a();
                ASSERT_EQ(va, b()) << g.name << " seed " << seed << " draw " << i;
                equalToOther += va == c();
            }
            EXPECT_LT(equalToOther, 2) << g.name << " seeds " << seed << ", " << seed + 1;
        }
    }
}

TEST(GeneratorTest, XorshiftStepAndOutputFollowMarsaglia) {
    // From Marsaglia's start state (the default one) the first output is (2y + 1) v of the new
    // state, computed here by hand for one step.
    std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u, v = 5783321u;
    MultiplyWithCarryRandom rng;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t t = x ^ (x >> 7);
        x = y, y = z, z = w, w = v;
        v = (v ^ (v << 6)) ^ (t ^ (t << 13));
        ASSERT_EQ(rng.next(), (2 * y + 1) * v) << i;
    }
}

TEST(GeneratorTest, ShirleyRngIsAMultiplicativeCongruentialGenerator) {
    ShirleyRng rng(12345u);
    std::uint32_t x = 12345u;
    for (int i = 0; i < 20; ++i) x *= 62089911u;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(rng.next(), x *= 62089911u);

    // An even or zero seed would lose low bits for good (zero would give only zeros); the
    // state is kept odd.
    for (std::uint32_t seed : {0u, 2u, 1u << 20}) {
        ShirleyRng even(seed);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(even.next() & 1u, 1u) << seed;
    }
}

TEST(GeneratorTest, TeaOutputIsTheFirstWordOfTheEncryptedBlock) {
    // TEA written out from Wheeler & Needham with the fixed key, six rounds per number.
    const std::uint32_t key[4] = {std::uint32_t(-1556008596), std::uint32_t(-939442524),
                                  std::uint32_t(-1383041155), std::uint32_t(2123724318)};
    std::uint32_t a = 0x01234567u, b = 0x89ABCDEFu;
    TeaTemplate<6> rng;
    rng.setBlock(a, b);
    for (int i = 0; i < 100; ++i) {
        std::uint32_t sum = 0;
        for (int round = 0; round < 6; ++round) {
            sum += 0x9E3779B9u;
            a += ((b << 4) + key[0]) ^ (b + sum) ^ ((b >> 5) + key[1]);
            b += ((a << 4) + key[2]) ^ (a + sum) ^ ((a >> 5) + key[3]);
        }
        ASSERT_EQ(rng.next(), a) << i;
    }
}

TEST(SimplePixelSamplerTest, PairsTakeTheSecondDrawFirst) {
    SimplePixelSampler<MultiplyWithCarryRandom> sampler(99u);
    MultiplyWithCarryRandom reference(99u);
    for (int count : {1, 3, 4, 9}) {
        std::vector<Vector2> out(count);
        sampler.getSamples2D(7, count, out.data());
        for (int i = 0; i < count; ++i) {
            const float first = reference.nextFloat();
            const float second = reference.nextFloat();
            EXPECT_EQ(out[i], Vector2(second, first)) << count << ":" << i;
        }
        std::vector<float> values(count);
        sampler.getSamples1D(3, count, values.data());
        for (int i = 0; i < count; ++i) EXPECT_EQ(values[i], reference.nextFloat());
        sampler.nextSample();  // no effect on a plain generator
    }
}

}  // namespace

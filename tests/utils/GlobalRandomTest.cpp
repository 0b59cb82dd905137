#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "utils/GlobalRandom.h"

namespace {

TEST(GlobalRandomTest, SeedingRepeatsTheSequenceOfAXorshiftWithThatSeed) {
    for (std::uint32_t seed : {1u, 1234u, 999999999u}) {
        seedGlobalRandom(seed);
        EXPECT_EQ(globalRandomSeed(), seed);
        MultiplyWithCarryRandom reference(seed);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(globalRandomNext(), reference.next()) << seed;
        EXPECT_EQ(globalRandomFloat(), reference.nextFloat());
    }
}

TEST(GlobalRandomTest, ZeroSettingMeansTheClock) {
    EXPECT_EQ(randomSeedFromSetting(1234), 1234u);
    EXPECT_EQ(randomSeedFromSetting(999999999), 999999999u);
    EXPECT_NE(randomSeedFromSetting(0), 0u);
}

// Several threads drawing at once (run under ThreadSanitizer): no race, and no number is lost
// or handed out twice, so the draws are exactly the sequence's first ones.
TEST(GlobalRandomTest, ConcurrentDrawsShareOneSequence) {
    seedGlobalRandom(77);
    std::vector<std::uint32_t> drawn[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) drawn[t].push_back(globalRandomNext());
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<std::uint32_t> all(drawn[0]);
    all.insert(all.end(), drawn[1].begin(), drawn[1].end());
    std::vector<std::uint32_t> expected;
    MultiplyWithCarryRandom reference(77);
    for (int i = 0; i < 10000; ++i) expected.push_back(reference.next());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

}  // namespace

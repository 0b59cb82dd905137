#include <gtest/gtest.h>

#include "core/Stats.h"
#include "misc/platform/Processor.h"
#include "misc/vfb/RenderStamp.h"

namespace {

class RenderStampTest : public ::testing::Test {
protected:
    void SetUp() override { globalStats.reset(); }
    void TearDown() override { globalStats.reset(); }
};

TEST_F(RenderStampTest, CodesExpandFromTheStatistics) {
    EXPECT_EQ(expandStampCodes("Time: %t"), "Time: 0-0-0");
    globalStats.phaseTimeMs[PHASE_STRUCTURE_BUILDING] = 5000;
    globalStats.phaseTimeMs[PHASE_RENDERING] = 3600000 + 4000;
    globalStats.add(0, STAT_PASSES, 3);
    globalStats.add(globalStats.blockCount - 1, STAT_PASSES, 4);
    globalStats.add(0, STAT_PRIMITIVES_INSTANCED, 12345678);
    EXPECT_EQ(expandStampCodes("%t | %p | %o"), "1-0-9 | 7 | 12,345,678");
    EXPECT_EQ(expandStampCodes("%c"), Platform::processorName());
    EXPECT_EQ(expandStampCodes("no codes, 100 percent"), "no codes, 100 percent");
}

TEST_F(RenderStampTest, RaysPerSecondCountTheTracingPhases) {
    globalStats.add(0, STAT_RAYS, 1234567);
    globalStats.phaseTimeMs[PHASE_RENDERING] = 999;             // + 1 ms: exactly one second
    globalStats.phaseTimeMs[PHASE_STRUCTURE_BUILDING] = 50000;  // not a tracing phase
    EXPECT_EQ(expandStampCodes("%r"), "1,234,567");
}

TEST_F(RenderStampTest, MalformedTemplatesGiveTheErrorText) {
    for (const char* t : {"%x", "Passes %", "100%%", "%"}) {
        EXPECT_EQ(expandStampCodes(t), "---ERROR IN RENDER STAMP FORMAT!---") << t;
    }
}

TEST(StampFormat, NumbersAndTimes) {
    const std::pair<std::uint64_t, const char*> numbers[] = {{0, "0"},
                                                             {999, "999"},
                                                             {1000, "1,000"},
                                                             {12345678, "12,345,678"},
                                                             {99999999, "99,999,999"},
                                                             {100000000, "100 M"},
                                                             {123456789, "123 M"},
                                                             {250000000, "250 M"},
                                                             {1234567890123, "1,234,567 M"}};
    for (auto [value, text] : numbers) EXPECT_EQ(formatStampNumber(value), text) << value;
    EXPECT_EQ(formatStampTime(3600000 + 5 * 60000 + 9000 + 999), "1-5-9");
    EXPECT_EQ(formatStampTime(26 * 3600000ull), "26-0-0");
}

TEST(StampFormat, ProcessorNameCollapsesSpaces) {
    EXPECT_EQ(Platform::processorNameFromCpuinfo("model name\t: Fast   CPU  X\n"), "Fast CPU X");
}

}  // namespace

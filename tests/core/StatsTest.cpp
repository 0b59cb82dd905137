#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/Exception.h"
#include "core/Stats.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TodoMessage.h"

namespace {

class StatsTest : public ::testing::Test {
protected:
    void SetUp() override { globalStats.reset(); }
    void TearDown() override { globalStats.reset(); }

    RecordingLogger logger;
};

TEST_F(StatsTest, EachPhaseLogsItsPredecessorsDuration) {
    const char* texts[] = {
        "Scene parsing",        "Structure building",   "Precomputing light distribution",
        "Computing primary GI", "Computing primary GI", "Rendering",
        "Cleaning up"};
    logger.setRenderPhase(PHASE_SCENE_PARSING);
    EXPECT_TRUE(logger.lines.empty()) << "leaving the idle phase logs nothing";
    for (int p = PHASE_SCENE_PARSING; p <= PHASE_CLEANING_UP; ++p) {
        logger.setRenderPhase(RenderPhase(p == PHASE_CLEANING_UP ? PHASE_IDLE : p + 1));
        ASSERT_EQ(logger.lines.size(), std::size_t(p));
        std::ostringstream expected;
        expected << texts[p - 1] << " took " << globalStats.phaseTimeMs[p] * 0.001 << " seconds";
        EXPECT_EQ(logger.lines.back().text, expected.str());
        EXPECT_EQ(logger.lines.back().kind, LOG_STATS);
    }
    EXPECT_EQ(globalStats.currentPhase, PHASE_IDLE);
}

TEST_F(StatsTest, DurationIsReportedInSecondsFromWholeMilliseconds) {
    logger.setRenderPhase(PHASE_RENDERING);
    globalStats.phaseStart -= std::chrono::milliseconds(1500);
    logger.setRenderPhase(PHASE_CLEANING_UP);
    const std::uint32_t ms = globalStats.phaseTimeMs[PHASE_RENDERING];
    ASSERT_GE(ms, 1500u);
    ASSERT_LT(ms, 1600u);
    std::ostringstream expected;
    expected << "Rendering took " << ms * 0.001 << " seconds";
    EXPECT_EQ(logger.lines.back().text, expected.str());
}

TEST_F(StatsTest, UnknownPhaseIsRefusedWithoutTouchingTheClock) {
    logger.setRenderPhase(PHASE_RENDERING);
    EXPECT_EQ(todoMessage([&] { logger.setRenderPhase(RenderPhase(8)); }),
              "STOP@api/AbstractLogger(36)");
    EXPECT_EQ(globalStats.currentPhase, PHASE_RENDERING);
}

TEST_F(StatsTest, CountersSumOverThreadBlocksAndAssignedSlotsHoldOneValue) {
    globalStats.resize(3);
    globalStats.add(0, STAT_RAYS, 5);
    globalStats.add(2, STAT_RAYS, 7);
    globalStats.assign(STAT_MATERIALS, 4);
    globalStats.assign(STAT_MATERIALS, 2);
    EXPECT_EQ(globalStats.sum(STAT_RAYS), 12u);
    EXPECT_EQ(globalStats.sum(STAT_MATERIALS), 2u);
    globalStats.resize(4);
    EXPECT_EQ(globalStats.sum(STAT_RAYS), 12u) << "resizing keeps the blocks' contents";
    EXPECT_EQ(alignof(Stats::Block), 64u);
}

TEST_F(StatsTest, ReportPrintsTheTableInOrder) {
    globalStats.add(0, STAT_UNIQUE_PRIMITIVES, 10);
    globalStats.add(0, STAT_PRIMITIVES_INSTANCED, 30);
    globalStats.assign(STAT_MATERIALS, 3);
    globalStats.assign(STAT_INSTANCES, 3);
    globalStats.add(0, STAT_SAMPLES, 400);
    globalStats.add(globalStats.blockCount - 1, STAT_SAMPLES, 400);
    globalStats.add(0, STAT_PIXELS, 100);
    globalStats.add(0, STAT_RAYS, 2000);
    globalStats.add(0, STAT_SHADOW_RAYS, 900);
    globalStats.report(logger, 1, 0, 0);
    const std::vector<std::string> expected = {"Unique Primitives: 10",
                                               "Primitives with instancing: 30",
                                               "Materials: 3",
                                               "Instances: 3",
                                               "Samples: 800",
                                               "Avg samples per pixel: 8",
                                               "Avg rays per sample: 2.5",
                                               "Total rays: 2000",
                                               "Shadow rays: 900"};
    EXPECT_EQ(logger.texts(), expected);
    for (const auto& l : logger.lines) EXPECT_EQ(l.kind, LOG_STATS);
}

TEST_F(StatsTest, EmptyCountersReportZeroRatiosNotNan) {
    globalStats.report(logger, 0, 0, 0);
    const auto lines = logger.texts();
    EXPECT_EQ(lines[5], "Avg samples per pixel: 0");
    EXPECT_EQ(lines[6], "Avg rays per sample: 0");
}

struct SolverLinesCase {
    int primary, secondary, importance;
    std::vector<std::string> extra;  // lines after the nine common ones
};

TEST_F(StatsTest, SolverAndImportanceLinesFollowTheirCodes) {
    globalStats.add(0, STAT_PHOTONS, 77);
    globalStats.add(0, STAT_HD_RECORDS, 1);
    globalStats.add(0, STAT_HD_RECORDS_VIZ, 2);
    globalStats.add(0, STAT_HD_INTERPOLATIONS, 3);
    globalStats.add(0, STAT_HD_REJECTED, 4);
    globalStats.add(0, STAT_IC_RECORDS, 5);
    globalStats.add(0, STAT_IC_RECORDS_ADDED, 6);
    globalStats.add(0, STAT_IC_REJECTED, 7);
    globalStats.add(0, STAT_IC_INTERPOLATIONS, 8);
    globalStats.add(0, STAT_IC_RECORDS_REPORTED, 20);
    globalStats.add(0, STAT_IC_RECORDS_USED, 12);
    globalStats.itRecords = 9;
    globalStats.itKnnSum = 30;
    globalStats.itInterpolationAttempts = 10;
    globalStats.itRejectedInterpolations = 1;

    const std::vector<std::string> hd = {
        "HDCache records: 1", "HDCache records added during viz: 2", "HDCache intepolations: 3",
        "HDCache rejected intepolations: 4"};
    const std::vector<std::string> ic = {"IC records: 5",
                                         "IC records added during rendering: 6",
                                         "IC rejected records: 7",
                                         "IC interpolations attempted: 8",
                                         "IC avg records reported per interpolation: 2.5",
                                         "IC avg records really used per interpolation: 1.5"};
    const std::vector<std::string> it = {"IT records: 9", "IT cache kNN: 3", "IT rejected %: 10",
                                         "IT interpolation attempts: 10"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const SolverLinesCase cases[] = {
        {1, 0, 0, {}},
        {4, 0, 0, {}},
        {2, 0, 0, {"Photons in Photon Map: 77"}},
        {3, 2, 0, join(hd, {"Photons in Photon Map: 77"})},
        {5, 3, 0, join(ic, hd)},
        {1, 0, 1, it},
        {1, 0, 6, it},
        {1, 0, 7, {}},
        {1, 0, 8, {}},
    };
    for (const auto& c : cases) {
        logger.lines.clear();
        globalStats.report(logger, c.primary, c.secondary, c.importance);
        const auto lines = logger.texts();
        ASSERT_GE(lines.size(), 9u);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()), c.extra)
            << "primary " << c.primary << " secondary " << c.secondary << " importance "
            << c.importance;
    }
    EXPECT_EQ(todoMessage([&] { globalStats.report(logger, 6, 0, 0); }), "STOP@core/Stats(91)");
    EXPECT_EQ(todoMessage([&] { globalStats.report(logger, 1, 0, 9); }), "STOP@core/Stats(70)");
}

TEST_F(StatsTest, SpeedLinesNeverDivideByZero) {
    globalStats.add(0, STAT_RAYS, 3000);
    globalStats.add(0, STAT_SAMPLES, 50);
    globalStats.switchPhase(PHASE_IDLE);  // every phase lasted 0 ms
    globalStats.reportSpeed(logger);
    // (3000 rays × 1000) / (0 ms + 1) and likewise for samples.
    EXPECT_EQ(logger.texts(), (std::vector<std::string>{"Rays/s: 3e+06", "Samples/s: 50000"}));
}

}  // namespace

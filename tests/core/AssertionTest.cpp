#include <gtest/gtest.h>

#include "core/Assertion.h"

namespace {

class AssertionTest : public ::testing::Test {
protected:
    void TearDown() override { setAssertionPolicy(AssertionPolicy::DISMISS); }
};

TEST_F(AssertionTest, ReportsFileLineAndConditionOnStandardError) {
    testing::internal::CaptureStderr();
    const bool ignore = vaduvuRurida("core/Foo.cpp", "42", "x > 0");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File: core/Foo.cpp\r\nLine: 42\r\nCondition: x > 0\n");
    EXPECT_FALSE(ignore) << "the default policy dismisses";
}

TEST_F(AssertionTest, PolicyDecidesTheAnswer) {
    setAssertionPolicy(AssertionPolicy::IGNORE_SUBSEQUENT);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vaduvuRurida(L"a", L"1", L"c"));
    testing::internal::GetCapturedStderr();
}

TEST_F(AssertionTest, KillEndsTheProcessWithCodeOne) {
    setAssertionPolicy(AssertionPolicy::KILL);
    EXPECT_EXIT(vaduvuRurida("f", "1", "c"), testing::ExitedWithCode(1), "Condition: c");
}

TEST_F(AssertionTest, CrashAborts) {
    setAssertionPolicy(AssertionPolicy::CRASH);
    EXPECT_DEATH(vaduvuRurida("f", "1", "c"), "Condition: c");
}

TEST(Debugger, TracerPidDecides) {
    EXPECT_FALSE(hasTracerInStatus("Name:\ttest\nTracerPid:\t0\nUid:\t0\n"));
    EXPECT_TRUE(hasTracerInStatus("Name:\ttest\nTracerPid:\t1234\n"));
    EXPECT_FALSE(hasTracerInStatus(""));
    EXPECT_FALSE(hasDebugger()) << "tests run without a debugger";
}

}  // namespace

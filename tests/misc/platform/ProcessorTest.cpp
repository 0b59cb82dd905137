#include "misc/platform/Processor.h"

#include <gtest/gtest.h>

namespace {

TEST(Processor, NameIsTheFirstModelNameWithBlanksCollapsed) {
    const std::pair<const char*, const char*> cases[] = {
        {"processor\t: 0\nmodel name\t: Intel(R)  Xeon(R)   CPU @ 2.20GHz  \nmodel name\t: Other\n",
         "Intel(R) Xeon(R) CPU @ 2.20GHz"},
        {"model name\t:\tAMD\tEPYC 7B13\n", "AMD EPYC 7B13"},
        {"processor : 0\nHardware : BCM2835\n", "Unknown processor"},
        {"model name\t:   \n", "Unknown processor"},
    };
    for (const auto& [cpuinfo, name] : cases) {
        EXPECT_EQ(Platform::processorNameFromCpuinfo(cpuinfo), name);
    }
    EXPECT_FALSE(Platform::processorName().empty());
    EXPECT_GE(Platform::processorCount(), 1);
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "host/Cli.h"
#include "host/RenderCommand.h"
#include "host/SettingsStore.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/CliRun.h"

// A value reaches the settings four ways: a --conf file, a scene's `include conf`, --set and
// `config --check`. Each refuses the same bad values for the same reason, naming the file and
// the line where there is one, with exit code 2 and without writing anything.
namespace {

struct BadValue {
    const char* statement;   // as a configuration file writes it
    const char* assignment;  // the same value through --set
    const char* reason;      // what a configuration file is told
    const char* setReason;   // what --set is told, when it differs (the line has no type word)
};

TEST(SettingValues, RefusedAlikeByEveryEntryPoint) {
    const BadValue cases[] = {
        // Renders forever, gives negative pixels, allocates gigabytes, takes hours.
        {"int progressive.maxPasses = -1", "progressive.maxPasses=-1",
         "progressive.maxPasses must be between 0 and 9999, not -1", nullptr},
        {"int raycaster.maxDepth = 0", "raycaster.maxDepth=0",
         "raycaster.maxDepth must be between 1 and 100, not 0", nullptr},
        {"int fb.internalResolutionMult = 100", "fb.internalResolutionMult=100",
         "fb.internalResolutionMult must be between 1 and 4, not 100", nullptr},
        {"int pathtracingSamples = 100000", "pathtracingSamples=100000",
         "pathtracingSamples must be between 1 and 12672, not 100000", nullptr},
        {"int image.width = -64", "image.width=-64",
         "image.width must be between 1 and 10000000, not -64", nullptr},
        {"float colorMapping.gamma = 20", "colorMapping.gamma=20",
         "colorMapping.gamma must be between 0.1 and 10, not 20", nullptr},
        {"float image.width = 64", "image.width=64.5", "image.width is an int, not a float",
         "\"64.5\" is not an integer"},
        {"bool doAa = maybe", "doAa=maybe", "incomplete line", "\"maybe\" is not true or false"},
    };
    for (const BadValue& c : cases) {
        SCOPED_TRACE(c.statement);
        ScratchDir dir;
        const std::string conf = dir.write("bad.conf", std::string("# settings\n") + c.statement);
        const std::string scene = dir.write("s.scn", "include conf bad.conf\n");
        const std::string output = dir.path("out.exr");
        const std::string where =
            "configuration file '" + conf + "', line 2:" + c.statement + "; -- " + c.reason + "\n";
        const std::string key =
            std::string(c.assignment).substr(0, std::string(c.assignment).find('='));

        struct Entry {
            const char* name;
            std::vector<std::string> args;
            std::string message;
        };
        const Entry entries[] = {
            {"--conf", {"render", CORNELL, "-o", output, "-q", "--conf", conf}, where},
            {"include conf", {"render", scene, "-o", output, "-q"}, where},
            {"--set",
             {"render", CORNELL, "-o", output, "-q", "--set", c.assignment},
             "--set " + key + ": " + (c.setReason ? c.setReason : c.reason) + "\n"},
            {"config --check", {"config", "--check", conf}, where},
        };
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.name);
            const CliRun run = rarazo(e.args);
            EXPECT_EQ(run.code, 2) << run.err;
            ASSERT_GE(run.err.size(), e.message.size()) << run.err;
            EXPECT_EQ(run.err.substr(run.err.size() - e.message.size()), e.message) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(dir.entries(), 2u) << "nothing written";
        }
    }
}

// `--passes 0` means what --help says: no pass limit, so the render runs until --time or Ctrl-C.
// Only when nothing at all limits the render does it get 64 passes.
TEST(SettingValues, PassesZeroMeansNoPassLimit) {
    PropertyDescriptor::init();
    struct Case {
        int passes;      // -1: not given
        double seconds;  // -1: not given
        int maxPasses;
        int timeLimitMs;
    };
    const Case cases[] = {
        {-1, -1.0, 64, 0},  {0, -1.0, 0, 0},   {0, 2.5, 0, 2500},
        {-1, 2.5, 0, 2500}, {12, -1.0, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.passes) + " passes, " + std::to_string(c.seconds) + " s");
        SettingsStore settings;
        RenderOptions options;
        options.passes = c.passes;
        options.seconds = c.seconds;
        applyOptions(options, settings);
        EXPECT_EQ(settings.getInt(PropertyId::PROGRESSIVE_MAX_PASSES), c.maxPasses);
        EXPECT_EQ(settings.getInt(PropertyId::PROGRESSIVE_TIME_LIMIT), c.timeLimitMs);
    }
}

}  // namespace

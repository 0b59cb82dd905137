#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/PropertyDescriptor.h"
#include "host/ConfigCommand.h"

namespace {

class ConfigCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        dir = std::filesystem::temp_directory_path() /
              ("rarazo-config-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    int run(const ConfigOptions& options) {
        out.str("");
        err.str("");
        return runConfig(options, out, err);
    }

    std::filesystem::path dir;
    std::ostringstream out, err;
};

TEST_F(ConfigCommandTest, DefaultsFileChecksClean) {
    const std::string path = (dir / "defaults.conf").string();
    ASSERT_EQ(run({path, ""}), 0);
    EXPECT_EQ(run({"", path}), 0);
    EXPECT_EQ(out.str(), "") << "nothing differs from the defaults";
}

TEST_F(ConfigCommandTest, CheckPrintsOnlyChangedProperties) {
    const std::string path = (dir / "scene.conf").string();
    std::ofstream(path) << "# my settings\nint image.width = 1920\nfloat colorMapping.gamma = 2.2\n"
                           "bool doAa = false\n";
    ASSERT_EQ(run({"", path}), 0);
    // Registration order, whatever the file's order.
    EXPECT_EQ(out.str(), "  bool doAa      = false\n   int image.width      = 1920\n");
}

TEST_F(ConfigCommandTest, MalformedOrMissingFileIsAUsageErrorWithTheParserMessage) {
    const std::string path = (dir / "bad.conf").string();
    std::ofstream(path) << "int image.width = 800\nint image.height= 600\n";
    EXPECT_EQ(run({"", path}), 2);
    EXPECT_EQ(err.str(), "Fatal error while parsing configuration file '" + path +
                             "', line 2:int image.height= 600; -- Invalid line format\n");
    EXPECT_EQ(run({"", (dir / "missing.conf").string()}), 2);
    EXPECT_NE(err.str().find("Cannot open/read/write file"), std::string::npos);
}

// Every refused line is reported, one per line, and what the accepted lines change is still
// printed: a checker shows all that is wrong with a file at once.
TEST_F(ConfigCommandTest, EveryRefusedLineIsReportedOnALineOfItsOwn) {
    const std::string path = (dir / "bad.conf").string();
    std::ofstream(path) << "int image.width = -64\nint image.height = 200\n"
                           "float image.width = 64\nint progressive.maxPasses = 10000\n"
                           "bogus \x1b[2J line\n";
    EXPECT_EQ(run({"", path}), 2);
    const std::string at = "Fatal error while parsing configuration file '" + path + "', line ";
    EXPECT_EQ(
        err.str(),
        at + "1:int image.width = -64; -- image.width must be between 1 and 10000000, not -64\n" +
            at + "3:float image.width = 64; -- image.width is an int, not a float\n" + at +
            "4:int progressive.maxPasses = 10000; -- progressive.maxPasses must be between 0 "
            "and 9999, not 10000\n" +
            at + "5:bogus \\x1b[2J line; -- Invalid line format\n");
    EXPECT_EQ(out.str(), "   int image.height      = 200\n");
}

}  // namespace

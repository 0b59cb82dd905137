#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Cli.h"
#include "tests/misc/io/ScratchDir.h"

namespace {

const std::string CORNELL = (std::filesystem::path(RARAZO_TEST_DATA).parent_path().parent_path() /
                             "scenes" / "cornell" / "cornell.scn")
                                .string();

struct CliCase {
    std::vector<const char*> args;
    int code;
    const char* inOut;  // a text the standard output must hold ("" for none)
    const char* inErr;  // a text the error output must hold ("" for none)
};

TEST(Cli, ExitCodesFollowTheConventions) {
    const CliCase cases[] = {
        {{"info"}, 0, "Properties: 177", ""},
        {{"--help"}, 0, "Usage", ""},
        {{"config", "--help"}, 0, "--defaults", ""},
        {{}, 2, "", "subcommand"},
        {{"paint"}, 2, "", ""},
        {{"config"}, 2, "", ""},
        {{"config", "--defaults", "a.conf", "--check", "b.conf"}, 2, "", "excludes"},
        {{"config", "--check", "/nonexistent/rarazo.conf"},
         2,
         "",
         "Cannot open/read/write file '/nonexistent/rarazo.conf'"},
        {{"config", "--defaults", "/nonexistent/dir/rarazo.conf"},
         1,
         "",
         "rarazo: Cannot open/read/write file '/nonexistent/dir/rarazo.conf'"},
        {{"--help"}, 0, "Exit codes: 0 success; 1 a scene or input file", ""},
        {{"render", "--help"}, 0, "2 anything wrong on the command line or in a configuration", ""},
        {{"render", "--help"}, 0, "0: no pass limit, the render runs until --time or Ctrl-C", ""},
        // A scene or input that is missing or bad: 1.
        {{"render", "/nonexistent/scene.scn"},
         1,
         "",
         "rarazo: scene file '/nonexistent/scene.scn' does not exist\n"},
        {{"export", "/nonexistent/scene.scn", "-o", "/nonexistent/out"},
         1,
         "",
         "rarazo: scene file '/nonexistent/scene.scn' does not exist\n"},
        // Anything wrong on the command line: 2, and nothing rendered (no -o is needed).
        {{"render", CORNELL.c_str(), "--set", "foo"}, 2, "", "--set \"foo\" is not key=value"},
        {{"render", CORNELL.c_str(), "--resolution", "abc"},
         2,
         "",
         "--resolution \"abc\" is not WIDTHxHEIGHT"},
        // sscanf's %d once wrapped this to 64 x 64.
        {{"render", CORNELL.c_str(), "--resolution", "4294967360x64"},
         2,
         "",
         "--resolution 4294967360x64: image.width must be between 1 and 10000000, not 4294967360"},
        {{"render", CORNELL.c_str(), "--resolution", "99999999999999999999x64"},
         2,
         "",
         "is not WIDTHxHEIGHT"},
        {{"render", CORNELL.c_str(), "--resolution", "64x0"},
         2,
         "",
         "image.height must be between 1 and 10000000, not 0"},
        {{"render", CORNELL.c_str(), "--resolution", "200000x200000"}, 2, "", "would need"},
        {{"render", CORNELL.c_str(), "--region", "1,2,3"},
         2,
         "",
         "--region \"1,2,3\" is not x0,y0,x1,y1"},
        {{"render", CORNELL.c_str(), "--region", "0,0,4294967297,8"},
         2,
         "",
         "image.region.endX must be between 1 and 10000000, not 4294967297"},
        {{"render", CORNELL.c_str(), "--passes", "10000"},
         2,
         "",
         "--passes 10000: progressive.maxPasses must be between 0 and 9999, not 10000"},
        {{"render", CORNELL.c_str(), "--passes", "99999999999"}, 2, "", "--passes"},
        // NaN was once ignored and infinity overflowed the conversion to milliseconds.
        {{"render", CORNELL.c_str(), "--time", "nan"},
         2,
         "",
         "--time: \"nan\" is not a finite number of at least 0"},
        {{"render", CORNELL.c_str(), "--time", "inf"},
         2,
         "",
         "--time: \"inf\" is not a finite number of at least 0"},
        {{"render", CORNELL.c_str(), "--time", "-1"},
         2,
         "",
         "--time: \"-1\" is not a finite number of at least 0"},
        {{"render", CORNELL.c_str(), "--passes", "-2"},
         2,
         "",
         "--passes: \"-2\" is not a finite number of at least 0"},
        {{"render", CORNELL.c_str(), "--time", "1e300"},
         2,
         "",
         "progressive.timeLimit must be between 0 and 864000000"},
        {{"render", CORNELL.c_str(), "--seed", "5000000000"},
         2,
         "",
         "--seed 5000000000: random.seed must be between 0 and 999999999, not 5000000000"},
        {{"render", CORNELL.c_str(), "--seed", "99999999999999999999"}, 2, "", "--seed"},
        {{"render", CORNELL.c_str(), "--conf", "/nonexistent/a.conf"},
         2,
         "",
         "/nonexistent/a.conf"},
        // Control bytes from the input are shown escaped, never sent to the terminal.
        {{"render", CORNELL.c_str(), "--set", "image.width=\x1b[2J\x07"},
         2,
         "",
         "--set image.width: \"\\x1b[2J\\x07\" is not an integer"},
    };
    for (const CliCase& c : cases) {
        std::vector<const char*> argv = {"rarazo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        const int code = runCli(int(argv.size()), argv.data(), out, err);
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        EXPECT_EQ(code, c.code) << line << "\n" << err.str();
        EXPECT_NE(out.str().find(c.inOut), std::string::npos) << line << "\n" << out.str();
        EXPECT_NE(err.str().find(c.inErr), std::string::npos) << line << "\n" << err.str();
        for (char ch : err.str()) {
            EXPECT_FALSE((unsigned char)ch < 0x20 && ch != '\n') << line << "\n" << err.str();
        }
    }
}

// An echoed token is cut, so a huge value never becomes a huge message.
TEST(Cli, LongTokensAreCut) {
    const std::string huge = "image.width=" + std::string(1 << 20, '7') + "x";
    const char* argv[] = {"rarazo", "render", CORNELL.c_str(), "--set", huge.c_str()};
    std::ostringstream out, err;
    EXPECT_EQ(runCli(5, argv, out, err), 2);
    EXPECT_LT(err.str().size(), 600u) << err.str().substr(0, 600);
    EXPECT_NE(err.str().find("\"7777777777"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("7777... is not an integer"), std::string::npos) << err.str();
}

// Running out of memory says what the run was doing and exits 1, instead of "std::bad_alloc".
// The child process gets an address-space limit that the frame buffer asked for exceeds (the
// machine itself has room for it, so the up-front memory check lets it through).
TEST(Cli, OutOfMemoryNamesThePhaseAndTheInput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    if (sysconf(_SC_PHYS_PAGES) * double(sysconf(_SC_PAGESIZE)) < 12e9) {
        GTEST_SKIP() << "the frame buffer below would be refused up front on this machine";
    }
    ScratchDir dir;
    const std::string output = dir.path("big.exr");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        const rlimit limit{room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        const char* argv[] = {"rarazo",       "render", CORNELL.c_str(), "-o",
                              output.c_str(), "-q",     "--resolution",  "8000x8000",
                              "--passes",     "1",      "--threads",     "1"};
        std::ostringstream out, err;
        const int code = runCli(12, argv, out, err);
        const std::string report = std::to_string(code) + " " + err.str();
        if (::write(pipeEnds[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "1 rarazo: out of memory while reading scene " + CORNELL + "\n");
    EXPECT_EQ(dir.entries(), 0u);
}

}  // namespace

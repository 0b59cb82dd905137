#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/Cli.h"

namespace {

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
    }
}

}  // namespace

#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/Cli.h"

/// Runs the command-line host in this process and keeps what it printed.
namespace {

/// The bundled Cornell box scene.
const std::string CORNELL = (std::filesystem::path(RARAZO_TEST_DATA).parent_path().parent_path() /
                             "scenes" / "cornell" / "cornell.scn")
                                .string();

struct CliRun {
    int code;
    std::string out, err;
};

/// `rarazo args...`: its exit code and its standard output and error.
inline CliRun rarazo(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"rarazo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = runCli(int(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

}  // namespace

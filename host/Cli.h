#pragma once

#include <ostream>

/// The `rarazo` command line: parses `argv`, runs the subcommand and returns the exit code
/// (0 success, 1 a render or input failure, 2 a usage error). Normal output goes to `out`, errors
/// and help for misuse to `err`.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

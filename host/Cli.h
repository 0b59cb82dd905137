#pragma once

#include <ostream>

/// The `rarazo` command line: parses `argv`, runs the subcommand and returns the exit code: 0
/// success; 1 a scene or input file that is missing or bad, or any failure while rendering
/// (running out of memory included); 2 anything wrong on the command line or in a configuration
/// file (Exception::IllegalSettings, and Exception::InputFormat of kind "configuration"); 130 a
/// render stopped by Ctrl-C. Normal output goes to `out`; every error is one line on `err`, with
/// control bytes escaped and long tokens cut (ErrorText::oneLine).
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

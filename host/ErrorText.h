#pragma once

#include <cstddef>
#include <string>

/// How the command line reports a failure: on one line, as scripts and log scrapers expect, and
/// safe to print whatever the input held.
namespace ErrorText {

/// Longest run of non-blank bytes echoed from an input; longer ones are cut and end in "...".
constexpr std::size_t MAX_TOKEN = 200;

/// `message` on one line: its own line breaks (a heading and its details) become "; ", every
/// other control byte is shown escaped ("\x1b"), and every run of non-blank bytes longer than
/// MAX_TOKEN is cut at a character boundary and ends in "...".
std::string oneLine(const std::string& message);

}  // namespace ErrorText

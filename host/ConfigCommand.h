#pragma once

#include <ostream>
#include <string>

struct ConfigOptions {
    std::string defaultsPath;  ///< --defaults FILE
    std::string checkPath;     ///< --check FILE
};

/// `rarazo config`: writes the default configuration file, or parses one and prints, as typed
/// lines, every property whose value differs from its default. Returns the exit code: 0, or 2
/// with the parser's message on `err` when the file cannot be read or is malformed.
int runConfig(const ConfigOptions& options, std::ostream& out, std::ostream& err);

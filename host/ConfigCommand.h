#pragma once

#include <ostream>
#include <string>

struct ConfigOptions {
    std::string defaultsPath;  ///< --defaults FILE
    std::string checkPath;     ///< --check FILE
};

/// `rarazo config`: writes the default configuration file, or checks one: prints, as typed lines,
/// every property whose value its accepted statements change from the default, and every refused
/// statement (malformed, of the wrong type or beyond the property's limits) as one line on
/// `err`. Returns the exit code: 0, or 2 when the file cannot be read or a statement is refused.
int runConfig(const ConfigOptions& options, std::ostream& out, std::ostream& err);

#pragma once

#include <string>

#include "core/Export.h"

/// The library's version, "major.minor.patch".
RARAZO_API const char* rarazoVersion();

/// The versions of the libraries the engine was built against, one "name version" per entry,
/// joined by ", " (for reports and bug tickets).
RARAZO_API std::string dependencyVersions();

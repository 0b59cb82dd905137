#pragma once

#include "core/Export.h"

/// The library's version, "major.minor.patch".
RARAZO_API const char* rarazoVersion();

#include "utils/Version.h"

const char* rarazoVersion() { return RARAZO_VERSION; }

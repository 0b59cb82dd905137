#include "utils/Version.h"

#include <OpenEXRConfig.h>
#include <embree3/rtcore_config.h>
#include <ft2build.h>
#include FT_FREETYPE_H

const char* rarazoVersion() { return RARAZO_VERSION; }

std::string dependencyVersions() {
    return std::string("Embree ") + RTC_VERSION_STRING + ", OpenEXR " + OPENEXR_VERSION_STRING +
           ", FreeType " + std::to_string(FREETYPE_MAJOR) + "." + std::to_string(FREETYPE_MINOR) +
           "." + std::to_string(FREETYPE_PATCH);
}

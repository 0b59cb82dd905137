#pragma once

// The library is built with hidden visibility; what a host (or the test binary) links against is
// marked with RARAZO_API.
#if defined(RARAZO_BUILDING_LIBRARY)
#define RARAZO_API __attribute__((visibility("default")))
#else
#define RARAZO_API
#endif

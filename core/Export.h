#pragma once

// The library is built with hidden visibility; what a host links against is marked with
// RARAZO_API. The tests and benchmarks link the engine's objects directly and need no mark.
#if defined(RARAZO_BUILDING_LIBRARY)
#define RARAZO_API __attribute__((visibility("default")))
#else
#define RARAZO_API
#endif

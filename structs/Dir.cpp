#include "structs/Dir.h"

// Constant-initialised (no constructor runs at load), so code running during other translation
// units' static initialisation may read them.
constinit const Dir Dir::ZERO(0.f, 0.f, 0.f);
constinit const Dir Dir::ONES(1.f, 1.f, 1.f);
constinit const Dir Dir::NEGATIVE_ONES(-1.f, -1.f, -1.f);
constinit const Dir Dir::UNIT_X(1.f, 0.f, 0.f);
constinit const Dir Dir::UNIT_Y(0.f, 1.f, 0.f);
constinit const Dir Dir::UNIT_Z(0.f, 0.f, 1.f);

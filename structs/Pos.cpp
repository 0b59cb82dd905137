#include "structs/Pos.h"

// Constant-initialised (no constructor runs at load), so code running during other translation
// units' static initialisation may read them.
constinit const Pos Pos::ZERO(0.f, 0.f, 0.f);
constinit const Pos Pos::ONES(1.f, 1.f, 1.f);
constinit const Pos Pos::NEGATIVE_ONES(-1.f, -1.f, -1.f);

#include "structs/Vector2.h"

constinit const Vector2 Vector2::ZERO(0.f, 0.f);
constinit const Vector2 Vector2::ONES(1.f, 1.f);

#include "structs/Matrix33.h"

// Spelled out rather than copied from Dir::UNIT_X.. so that the constant is initialised at compile
// time, independently of the order in which translation units initialise.
constinit const Matrix33 Matrix33::IDENTITY(Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f),
                                            Dir(0.f, 0.f, 1.f));

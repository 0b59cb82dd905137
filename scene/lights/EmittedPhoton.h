#pragma once

#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"

/// A photon leaving a light: where, in which direction, carrying what, and the densities with
/// which its origin (area measure) and direction (solid angle) were drawn.
struct EmittedPhoton {
    Pos origin;
    Dir direction;
    XYZ power;
    Dir normal;  ///< surface normal at the origin; a point light repeats the direction
    float areaPdf = 0.f;
    float directionPdf = 0.f;
};

#pragma once

#include <cstdint>

#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"

/// A photon as the map stores it: four 16-byte slots, in the order the saved map file holds
/// them. The estimate reads the direction, the power and the position; the second slot is not
/// used (the search tree keeps nodes of its own) and stays zero.
struct Photon {
    /// Unit direction the photon travelled in when it arrived (into the surface).
    Dir direction;
    /// Not used; zero.
    std::int32_t unused[4] = {0, 0, 0, 0};
    /// The throughput of the photon's path: the flux it carries times the number of paths
    /// emitted, by which the estimate divides.
    XYZ power;
    Pos position;
};

static_assert(sizeof(Photon) == 64, "a photon is four 16-byte slots");

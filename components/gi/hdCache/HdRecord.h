#pragma once

#include "structs/Dir.h"
#include "structs/Pos.h"
#include "structs/colors/XYZ.h"

/// One cached estimate of the HD cache: the light a surface point scatters towards the ray that
/// reached it, with what it takes to judge whether a nearby shading point may reuse it. Stored in
/// memory and in the cache file as these 64 bytes, four 16-byte slots of plain floats (the file
/// is this array, raw and little-endian).
struct alignas(16) HdRecord {
    float value[3];  ///< XYZ radiance the point scattered towards its ray (all components)
    float rho;       ///< diffuse fraction of the BSDF at the point (1: fully diffuse)
    /// Unit vector back along the ray that reached the point (towards its origin), so that two
    /// views from the same side give a dot product near 1.
    float towardsViewer[3];
    float transparency;  ///< how much of what lies behind showed through the estimate
    float position[3];
    float unusedSlot2;  ///< written as 0, never read
    float normal[3];    ///< shading normal on the side the ray saw
    float unusedSlot3;  ///< written as 0, never read

    XYZ valueXyz() const { return XYZ(value[0], value[1], value[2]); }
    Pos positionPos() const { return Pos(position[0], position[1], position[2]); }
    Dir normalDir() const { return Dir(normal[0], normal[1], normal[2]); }
    Dir towardsViewerDir() const {
        return Dir(towardsViewer[0], towardsViewer[1], towardsViewer[2]);
    }
};

static_assert(sizeof(HdRecord) == 64, "the cache file stores records as 64-byte blocks");

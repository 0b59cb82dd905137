#pragma once

#include <vector>

#include "components/CameraData.h"
#include "structs/AffineTm.h"
#include "structs/Pos.h"
#include "structs/Vector2.h"
#include "utils/adt/Animated.h"

// Lens models of the perspective camera. Each maps a lens sample (two uniform numbers) to a
// world-space point on the aperture at a shutter time, through the camera's lens frame: an affine
// map with columns v*r, u*r, w*r, origin, so that a point (a, b) of the unit aperture lands at
// origin + r * (a v + b u).

using LensFrame = Rarazo::Animated<AffineTm>;

/// Pinhole: every ray starts at the eye.
struct NoDof {
    static constexpr bool HAS_APERTURE = false;
    NoDof(const CameraData&, const LensFrame&) {}
    Pos lensPoint(const Vector2&, float, const Pos& eye) const { return eye; }
};

/// Round aperture: the unit square mapped onto the disk by Shirley and Chiu's concentric
/// mapping ("A Low Distortion Map Between Disk and Square", 1997), which keeps strata compact.
struct CircleDof {
    static constexpr bool HAS_APERTURE = true;
    CircleDof(const CameraData&, const LensFrame& frame) : frame(frame) {}
    Pos lensPoint(const Vector2& sample, float time, const Pos& eye) const;

    LensFrame frame;
};

/// Polygonal aperture with one corner per blade: a fan of congruent triangles around the lens
/// centre. A sample picks a blade uniformly (the fraction of u left over is reused) and a
/// uniform point in the canonical blade triangle (centre, K0, K1), mapped by that blade's own
/// frame, the lens frame turned by 2 pi b / blades.
struct BokehDof {
    static constexpr bool HAS_APERTURE = true;
    BokehDof(const CameraData& data, const LensFrame& frame);
    Pos lensPoint(const Vector2& sample, float time, const Pos& eye) const;

    int blades;
    Vector2 k0, k1;                      ///< outer corners of the canonical blade triangle
    std::vector<LensFrame> bladeFrames;  ///< per blade
};

/// Aperture shaped by an image: the image is compressed into axis-aligned rectangles of nearly
/// constant colour (black ones dropped); a sample picks a rectangle in proportion to its
/// brightness times area and a uniform point in it.
struct ImgBokehDof {
    static constexpr bool HAS_APERTURE = true;
    /// Channels of one rectangle differ from its seed pixel by at most this much.
    static constexpr float COLOR_TOLERANCE = 0.05f;

    struct Record {
        Vector2 min, max;  ///< corners in normalised image coordinates
        Rgb color;         ///< mean colour
    };

    ImgBokehDof(const CameraData& data, const LensFrame& frame);
    Pos lensPoint(const Vector2& sample, float time, const Pos& eye) const;

    LensFrame frame;
    std::vector<Record> records;
    std::vector<float> cumulative;  ///< running sums of the records' weights
    float totalWeight = 0.f;
};

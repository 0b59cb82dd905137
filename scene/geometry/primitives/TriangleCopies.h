#pragma once

#include <cstdint>

#include "structs/AffineTm.h"
#include "structs/Pos.h"

class SceneInstance;
class TransformedTriangle;

/// Placement helpers shared by the triangle kinds' createTransformedCopy.
namespace TriangleCopies {

/// The triangle with `corners` placed by the static transform `tm`. When `tm` reverses the face
/// orientation (the transformed face normal disagrees with the face normal carried by the
/// inverse transpose), corners 1 and 2 and their mapping indices are swapped so the winding keeps
/// the facing.
TransformedTriangle* placeStatic(const Pos (&corners)[3], const std::uint32_t (&maps)[3],
                                 const AffineTm& tm);

/// Transform sample i of a motion-blurred instance with n = tmCount samples: the row-wise blend
/// at s = i / ((n - 1) + 1e-6) (n - 1) in the sample array. The 1e-6 keeps the last sample inside
/// the last pair; the pair index is also clamped to n - 2, because for large n the 1e-6 is lost
/// in float rounding, and a single sample is used as is.
AffineTm instanceSample(const SceneInstance& instance, int i);

}  // namespace TriangleCopies

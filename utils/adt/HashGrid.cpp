#include "utils/adt/HashGrid.h"

#include <algorithm>
#include <sstream>

#include "core/Exception.h"

namespace Rarazo {

namespace {

/// Cells per axis at most. layOut keeps the cells above 2^-20 of the coordinates' magnitude, so
/// a box of finite extent has at most 2^21 of them per axis; the clamp serves an extent that
/// overflows to infinity (points near both ends of the float range).
constexpr float MAX_LAST_CELL = float((1 << 22) - 1);

/// The query box reaches this much beyond r on every side. The distance test is rounded in single
/// precision and may accept a point whose exact offset on an axis exceeds r by a few units in the
/// last place; 2^-16 covers that with room to spare and makes a 2-cell query box a 3-cell one on
/// an axis for only one query in some 10^4.
constexpr float REACH_MARGIN = 1.f + 0x1p-16f;

/// The smallest cell side relative to the largest coordinate magnitude. Rounding p +- r and the
/// cell coordinate (p - origin) / side then moves a cell coordinate by less than 1/4 cell, so the
/// query box of side 2 r (1 cell) spans less than 2 cells of rounded coordinates: at most 3 cells
/// per axis, 27 in all, even where r is below the coordinates' own rounding error.
constexpr float MIN_CELL_PER_MAGNITUDE = 0x1p-20f;

}  // namespace

void HashGrid::checkInput(int count, float radius) {
    if (!(radius > 0.f && radius <= MAX_RADIUS)) {
        std::ostringstream text;
        text << "hash grid radius must be in (0, " << MAX_RADIUS << "], not " << radius;
        throw Exception::IllegalSettings(text.str());
    }
    if (count < 0 || count > MAX_POINTS) {
        throw Exception::IllegalSettings("hash grid point count must be between 0 and " +
                                         std::to_string(MAX_POINTS) + ", not " +
                                         std::to_string(count));
    }
}

void HashGrid::layOut(const BoundingBox<Pos>& box, int kept, float radius, int count) {
    queryRadius = radius;
    radiusSquared = radius * radius;
    reach = radius * REACH_MARGIN;

    // One bucket per stored point at least: a set never occupies more cells than it has points,
    // so the table holds at most one cell per bucket on average and a query's 8 buckets hold
    // about 8 cells' points. A power of two (at most twice the count) turns the hash's modulo
    // into a mask, which matters in a query's inner loop of 8 hashes.
    tableSize = 1;
    while (tableSize < kept) tableSize *= 2;
    bucketMask = std::uint32_t(tableSize - 1);
    bucketStart.resize(tableSize + 1);
    std::fill(bucketStart.begin(), bucketStart.end(), 0u);
    bucketOfPoint.resize(count);
    sortedPositions.resize(kept);
    sortedIndices.resize(kept);

    if (kept == 0) {
        reachBounds = BoundingBox<Pos>();
        origin = Pos::ZERO;
        lastCell = Dir::ZERO;
        cellSide = 2.f * radius;
        return;
    }
    const float magnitude = max(abs(box.min), abs(box.max)).maxComponent();
    cellSide = std::max(2.f * radius, magnitude * MIN_CELL_PER_MAGNITUDE);
    origin = box.min;
    // An extent that overflows, over a cell side that does too, is NaN: min then gives the clamp.
    lastCell = min((box.max - box.min) / cellSide, Dir(MAX_LAST_CELL));
    reachBounds = BoundingBox<Pos>(box.min - Dir(reach), box.max + Dir(reach));
}

}  // namespace Rarazo

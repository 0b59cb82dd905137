#pragma once

#include <cstdint>

#include "core/Export.h"
#include "structs/Pixel.h"

/// The order in which the bucket renderer hands out buckets: a Hilbert curve over the smallest
/// power-of-two square that covers the bucket grid, walked one cell at a time from (0, 0), cells
/// outside the grid skipped. Consecutive buckets stay close together, so the threads working at
/// once share the geometry they touch in the caches, and the finished part of the image grows as
/// one compact region.
///
/// The walk keeps, per level of the curve, the orientation of the current sub-square and which of
/// its four children is being walked; descending into child k of orientation o gives orientation
/// C[o][k], and after child k < 3 the walk steps one cell in direction M[o][k].
class HilbertBucketOrder {
public:
    /// Starts a walk over a grid of bucketsX x bucketsY cells; finished at once when it is empty.
    void reset(int bucketsX, int bucketsY);
    /// Starts the walk over the same grid again.
    void restart();

    bool isFinished() const { return finished; }
    /// The cell the walk is on (x, y within the grid); meaningless once finished.
    Pixel current() const { return position; }
    /// Moves to the next cell of the grid along the curve; finished after the last one.
    void advance();

    /// Side of the square the curve covers (a power of two; 0 for an empty grid).
    int side() const { return levels < 0 ? 0 : 1 << levels; }

private:
    /// One cell further along the curve over the whole square; false after its last cell.
    bool step();
    bool insideGrid() const {
        return position.x >= 0 && position.y >= 0 && position.x < gridX && position.y < gridY;
    }

    static constexpr int MAX_LEVELS = 31;

    int gridX = 0;
    int gridY = 0;
    int levels = -1;  ///< log2 of the side; -1 for an empty grid
    std::uint8_t orientation[MAX_LEVELS] = {};
    std::uint8_t child[MAX_LEVELS] = {};
    Pixel position;
    bool finished = true;
};

#pragma once

#include <algorithm>
#include <cstdint>

#include "structs/BoundingBox.h"
#include "structs/Dir.h"
#include "structs/Pos.h"
#include "utils/adt/Stack.h"

namespace Rarazo {

/// A hashed uniform grid over a set of points for fixed-radius range searches: the vertex merging
/// of Georgiev et al. 2012, "Light Transport Simulation with Vertex Connection and Merging" (sec.
/// 5.1), rebuilt over each iteration's light vertices and queried once per camera vertex.
///
/// The grid keeps no reference to the caller's points: `build` reads their positions through an
/// accessor and stores a copy of each in bucket order beside its index, so `query` walks contiguous
/// memory and reports the caller's indices. The cells are cubes of side 2 r, which puts every
/// point within r of a query into the query's own cell or its neighbours on the sides the query is
/// closer to: 2 x 2 x 2 cells. Cells are hashed into a table with one bucket per stored point at
/// least (Teschner et al. 2003, "Optimized Spatial Hashing for Collision Detection of Deformable
/// Objects"), and the points are counting-sorted by bucket, so a build allocates nothing per point
/// and, once the arrays have grown to a set's size, nothing at all.
///
/// `query` is const and touches no shared state: after `build` any number of threads may query at
/// once. A build must not overlap queries.
class HashGrid {
public:
    /// Builds over `positions[0, count)`; see the other overload.
    void build(const Pos* positions, int count, float radius) {
        build(count, radius, [positions](int i) -> const Pos& { return positions[i]; });
    }

    /// Builds over the points 0 to count - 1, whose positions `positionOf(i)` returns (a `Pos`),
    /// for queries of radius `radius`. A radius outside (0, MAX_RADIUS] (NaN included), or a
    /// count that is negative or above MAX_POINTS, throws Exception::IllegalSettings and leaves the
    /// grid as it was. Points with a non-finite coordinate are left out: no query can come within a
    /// finite distance of them. The arrays keep their capacity from one build to the next.
    template <class PositionOf>
    void build(int count, float radius, PositionOf&& positionOf) {
        checkInput(count, radius);
        BoundingBox<Pos> box;
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const Pos& p = positionOf(i);
            if (!isFinite(p)) continue;
            box.include(p);
            ++kept;
        }
        layOut(box, kept, radius, count);
        if (kept == 0) return;

        // Counting sort by bucket: count, prefix sums, fill. Filling runs backwards and takes
        // slots from the end of each bucket's range, so a bucket lists its points by rising index
        // and a given set always yields the same visiting order.
        for (int i = 0; i < count; ++i) {
            const Pos& p = positionOf(i);
            const std::uint32_t b = isFinite(p) ? bucketOf(cellOf(p)) : NO_BUCKET;
            bucketOfPoint[i] = b;
            if (b != NO_BUCKET) ++bucketStart[int(b) + 1];
        }
        for (int b = 0; b < tableSize; ++b) bucketStart[b + 1] += bucketStart[b];
        for (int i = count - 1; i >= 0; --i) {
            const std::uint32_t b = bucketOfPoint[i];
            if (b == NO_BUCKET) continue;
            const int slot = int(--bucketStart[int(b) + 1]);
            sortedPositions[slot] = positionOf(i);
            sortedIndices[slot] = i;
        }
        // Each entry b + 1 now holds the start of bucket b; shift them down into place.
        for (int b = 0; b < tableSize; ++b) bucketStart[b] = bucketStart[b + 1];
        bucketStart[tableSize] = std::uint32_t(kept);
    }

    /// Calls `visit(i)` once for every stored point i with |q_i - p|^2 <= r^2 (in single
    /// precision, as written), in no particular order. A point p with a NaN coordinate, or farther
    /// than r outside the points' bounding box, gets no call, as does any query of an empty grid.
    template <class Visitor>
    void query(const Pos& p, Visitor&& visit) const {
        if (!reachBounds.contains(p)) return;
        const Cell lo = cellOf(p - Dir(reach)), hi = cellOf(p + Dir(reach));
        // Distinct cells may share a bucket; each bucket is scanned once so that each of its points
        // is visited once. The box spans at most 3 cells per axis (see layOut).
        std::uint32_t scanned[27];
        int scannedCount = 0;
        for (int z = lo.z; z <= hi.z; ++z) {
            for (int y = lo.y; y <= hi.y; ++y) {
                for (int x = lo.x; x <= hi.x; ++x) {
                    const std::uint32_t b = bucketOf({x, y, z});
                    if (std::find(scanned, scanned + scannedCount, b) != scanned + scannedCount) {
                        continue;
                    }
                    scanned[scannedCount++] = b;
                    const int end = int(bucketStart[int(b) + 1]);
                    for (int k = int(bucketStart[int(b)]); k < end; ++k) {
                        const Dir d = sortedPositions[k] - p;
                        if (dot(d, d) <= radiusSquared) visit(sortedIndices[k]);
                    }
                }
            }
        }
    }

    /// The radius of the last build; 0 before the first.
    float radius() const { return queryRadius; }
    /// The number of points stored by the last build (those with finite coordinates).
    int size() const { return sortedIndices.size(); }
    bool isEmpty() const { return sortedIndices.isEmpty(); }
    /// The side of the cells: 2 r, unless the points' coordinates are so large that 2 r is below
    /// their rounding error (see layOut).
    float cellSize() const { return cellSide; }
    /// The number of hash buckets.
    int bucketCount() const { return tableSize; }

    /// The largest point count a build accepts, so that the table size, a power of two at least
    /// the count, and its bucket offsets fit in int.
    static constexpr int MAX_POINTS = 1 << 30;
    /// The largest radius a build accepts: r^2 stays finite, so that the distance test keeps its
    /// meaning (an infinite r^2 would take in points at any distance, even infinite ones).
    static constexpr float MAX_RADIUS = 0x1p63f;

private:
    struct Cell {
        int x, y, z;
    };

    static constexpr std::uint32_t NO_BUCKET = ~std::uint32_t(0);

    Stack<Pos> sortedPositions;
    Stack<int> sortedIndices;
    /// tableSize + 1 offsets into the sorted arrays; bucket b holds [bucketStart[b],
    /// bucketStart[b + 1]).
    Stack<std::uint32_t> bucketStart;
    /// The bucket of each input point during a build (NO_BUCKET for the left-out ones).
    Stack<std::uint32_t> bucketOfPoint;

    /// Contains every point that has a stored point within r; empty when nothing is stored.
    BoundingBox<Pos> reachBounds;
    Pos origin;
    /// The cell coordinates' largest values, resolution - 1 per axis, as floats for the clamp.
    Dir lastCell;
    float cellSide = 0.f;
    float queryRadius = 0.f;
    float radiusSquared = 0.f;
    /// The query box's half side: r and a margin over the rounding of the distance test.
    float reach = 0.f;
    int tableSize = 1;
    std::uint32_t bucketMask = 0;

    static bool isFinite(const Pos& p) {
        // x - x is 0 for finite x and NaN for infinities and NaN.
        const Dir zero = p - p;
        return zero == Dir::ZERO;
    }

    /// Refuses a bad radius or count before anything changes.
    static void checkInput(int count, float radius);

    /// Sets the cell size, the resolution, the bounds and the table for `kept` points inside
    /// `box`, and sizes the arrays: the sorted ones to `kept`, the per-input one to `count`.
    void layOut(const BoundingBox<Pos>& box, int kept, float radius, int count);

    /// The cell of p, clamped to the grid: a monotone function of each coordinate, so that a point
    /// within r of p on an axis lies between the cells of p - r and p + r whatever the rounding.
    Cell cellOf(const Pos& p) const {
        // max returns its second operand for NaN (an infinite coordinate over an infinite cell).
        const Dir t = min(max((p - origin) / cellSide, Dir::ZERO), lastCell);
        return {int(t.x), int(t.y), int(t.z)};
    }

    std::uint32_t bucketOf(const Cell& c) const {
        // Teschner et al. 2003, sec. 4: (x p1 xor y p2 xor z p3) mod n with three large primes.
        // Masking keeps only the low bits, which depend only on the low bits of the coordinates,
        // so the hash is first spread over all 64 bits by Fibonacci hashing (Knuth, TAOCP vol. 3,
        // sec. 6.4) and the mask taken from the upper half.
        const std::uint32_t h = (std::uint32_t(c.x) * 73856093u) ^
                                (std::uint32_t(c.y) * 19349663u) ^ (std::uint32_t(c.z) * 83492791u);
        const std::uint64_t spread = std::uint64_t(h) * 0x9E3779B97F4A7C15ull;
        return std::uint32_t(spread >> 32) & bucketMask;
    }
};

}  // namespace Rarazo

#pragma once

#include <immintrin.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Object.h"
#include "structs/Pixel.h"

/// Spin locks over square tiles of output pixels, so that render threads can accumulate into
/// the frame buffer concurrently: a filter footprint wider than one pixel, or two passes over a
/// shuffled pixel list, can make two threads update the same pixel, and an unguarded
/// read-modify-write of a running mean loses samples.
///
/// One lock guards the slots of every channel and the display-cache entries of the output pixels
/// of its tile. A footprint is at most a few pixels wide, so it touches one tile, rarely two or
/// four; contention between threads is correspondingly rare and each lock is held for a few dozen
/// instructions. Deadlock is avoided by taking the tiles of a rectangle in increasing index order.
class RARAZO_API TileLocks : private Noncopyable {
public:
    /// Tiles are (1 << TILE_SHIFT) output pixels square.
    static constexpr int TILE_SHIFT = 4;

    TileLocks() = default;

    /// One unlocked lock per tile of an image of `resolution`. Not to be called while any lock
    /// is held.
    void resize(Pixel resolution);

    /// Tiles per row and column.
    int tilesX() const { return xTiles; }
    int tilesY() const { return yTiles; }

    /// Locks the tiles that cover output pixels [x0, x1] x [y0, y1] (inclusive, inside the image)
    /// for as long as it lives. A null `locks` makes it a no-op (channels used on their own).
    class Scope {
    public:
        Scope(TileLocks* locks, int x0, int y0, int x1, int y1) {
            if (!locks) return;
            tx0 = x0 >> TILE_SHIFT;
            ty0 = y0 >> TILE_SHIFT;
            tx1 = x1 >> TILE_SHIFT;
            ty1 = y1 >> TILE_SHIFT;
            // Most footprints lie inside one tile.
            if (tx0 == tx1 && ty0 == ty1) {
                single = &locks->flags[ty0 * locks->xTiles + tx0];
                acquire(*single);
                return;
            }
            owner = locks;
            for (int ty = ty0; ty <= ty1; ++ty) {
                for (int tx = tx0; tx <= tx1; ++tx) acquire(owner->flags[ty * owner->xTiles + tx]);
            }
        }
        ~Scope() {
            if (single) {
                release(*single);
                return;
            }
            if (!owner) return;
            for (int ty = ty0; ty <= ty1; ++ty) {
                for (int tx = tx0; tx <= tx1; ++tx) release(owner->flags[ty * owner->xTiles + tx]);
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        /// The one tile held, or null when none or several are.
        std::atomic<std::uint8_t>* single = nullptr;
        /// The locks of a rectangle of several tiles, or null.
        TileLocks* owner = nullptr;
        int tx0 = 0, ty0 = 0, tx1 = -1, ty1 = -1;
    };

private:
    static void acquire(std::atomic<std::uint8_t>& flag) {
        while (flag.exchange(1, std::memory_order_acquire)) {
            // Wait on a plain read so that the cache line is not bounced by failed exchanges.
            while (flag.load(std::memory_order_relaxed)) _mm_pause();
        }
    }
    static void release(std::atomic<std::uint8_t>& flag) {
        flag.store(0, std::memory_order_release);
    }

    std::unique_ptr<std::atomic<std::uint8_t>[]> flags;
    int xTiles = 0;
    int yTiles = 0;
};

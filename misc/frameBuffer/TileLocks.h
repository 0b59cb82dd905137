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
class TileLocks : private Noncopyable {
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

    /// Holds the locks of one rectangle of tiles at a time and moves with the splats of a batch:
    /// consecutive samples of one pixel or one bucket stay in the same tiles, so a batch pays
    /// for one lock acquisition per tile it enters instead of one per sample. It lets go of what
    /// it holds before it takes new tiles, so it never waits while holding a lock; the tiles of
    /// a rectangle are taken in increasing index order. A null `locks` makes it a no-op.
    class Cursor {
    public:
        explicit Cursor(TileLocks* locks) : owner(locks) {}
        ~Cursor() { letGo(); }
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;

        /// Makes sure the tiles that cover output pixels [x0, x1] x [y0, y1] (inclusive, inside
        /// the image) are held.
        [[gnu::always_inline]] void cover(int x0, int y0, int x1, int y1) {
            if (!owner) return;
            const int ax = x0 >> TILE_SHIFT, ay = y0 >> TILE_SHIFT;
            const int bx = x1 >> TILE_SHIFT, by = y1 >> TILE_SHIFT;
            if (ax >= tx0 && bx <= tx1 && ay >= ty0 && by <= ty1) return;
            moveTo(ax, ay, bx, by);
        }

        /// Releases whatever is held.
        void letGo() {
            if (tx1 < tx0) return;
            if (tx0 == tx1 && ty0 == ty1) {
                release(owner->flags[ty0 * owner->xTiles + tx0]);
            } else {
                for (int ty = ty0; ty <= ty1; ++ty) {
                    for (int tx = tx0; tx <= tx1; ++tx) {
                        release(owner->flags[ty * owner->xTiles + tx]);
                    }
                }
            }
            tx0 = ty0 = 0;
            tx1 = ty1 = -1;
        }

    private:
        /// Lets go of the held tiles and takes tiles [ax, bx] x [ay, by].
        [[gnu::noinline]] void moveTo(int ax, int ay, int bx, int by) {
            letGo();
            tx0 = ax;
            ty0 = ay;
            tx1 = bx;
            ty1 = by;
            // Most footprints lie inside one tile.
            if (ax == bx && ay == by) {
                acquire(owner->flags[ay * owner->xTiles + ax]);
                return;
            }
            for (int ty = ay; ty <= by; ++ty) {
                for (int tx = ax; tx <= bx; ++tx) acquire(owner->flags[ty * owner->xTiles + tx]);
            }
        }

        TileLocks* owner;
        /// The held rectangle of tiles, inclusive; empty (tx1 < tx0) when none is held.
        int tx0 = 0, ty0 = 0, tx1 = -1, ty1 = -1;
    };

    /// Locks the tiles that cover output pixels [x0, x1] x [y0, y1] (inclusive, inside the image)
    /// for as long as it lives. A null `locks` makes it a no-op (channels used on their own).
    /// A rectangle inside one tile (every single pixel, most footprints) is one atomic exchange
    /// and one store, with no bookkeeping.
    class Scope {
    public:
        [[gnu::always_inline]] Scope(TileLocks* locks, int x0, int y0, int x1, int y1)
            : single(locks ? locks->oneTile(x0, y0, x1, y1) : nullptr),
              cursor(single ? nullptr : locks) {
            if (single) {
                acquire(*single);
            } else {
                cursor.cover(x0, y0, x1, y1);
            }
        }
        [[gnu::always_inline]] ~Scope() {
            if (single) release(*single);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::atomic<std::uint8_t>* single;  ///< the one held tile, or null
        Cursor cursor;                      ///< the tiles of a larger rectangle
    };

private:
    /// The lock of the tile that holds output pixels [x0, x1] x [y0, y1], or null when they
    /// span several tiles.
    std::atomic<std::uint8_t>* oneTile(int x0, int y0, int x1, int y1) const {
        const int tx = x0 >> TILE_SHIFT, ty = y0 >> TILE_SHIFT;
        if (tx != x1 >> TILE_SHIFT || ty != y1 >> TILE_SHIFT) return nullptr;
        return &flags[ty * xTiles + tx];
    }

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

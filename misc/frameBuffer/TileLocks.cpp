#include "misc/frameBuffer/TileLocks.h"

void TileLocks::resize(const Pixel resolution) {
    const int tile = 1 << TILE_SHIFT;
    const int newX = resolution.x > 0 ? (resolution.x + tile - 1) / tile : 0;
    const int newY = resolution.y > 0 ? (resolution.y + tile - 1) / tile : 0;
    if (newX != xTiles || newY != yTiles || !flags) {
        flags = std::make_unique<std::atomic<std::uint8_t>[]>(std::size_t(newX) * newY + 1);
        xTiles = newX;
        yTiles = newY;
    }
    for (std::size_t i = 0; i < std::size_t(xTiles) * yTiles; ++i) {
        flags[i].store(0, std::memory_order_relaxed);
    }
}

#include "components/HilbertBucketOrder.h"

#include <algorithm>

namespace {

// Orientation of child k of a sub-square of orientation o.
constexpr std::uint8_t C[4][4] = {{1, 0, 0, 3}, {0, 1, 1, 2}, {3, 2, 2, 1}, {2, 3, 3, 0}};
// Step after child k (k < 3) of orientation o: 0 is y - 1, 1 is x - 1, 2 is y + 1, 3 is x + 1.
constexpr std::uint8_t M[4][3] = {{2, 3, 0}, {3, 2, 1}, {0, 1, 2}, {1, 0, 3}};
constexpr int DX[4] = {0, -1, 0, 1};
constexpr int DY[4] = {-1, 0, 1, 0};

}  // namespace

void HilbertBucketOrder::reset(int bucketsX, int bucketsY) {
    gridX = std::max(bucketsX, 0);
    gridY = std::max(bucketsY, 0);
    levels = -1;
    if (gridX > 0 && gridY > 0) {
        const int extent = std::max(gridX, gridY);
        levels = 0;
        while ((1 << levels) < extent) ++levels;
    }
    restart();
}

void HilbertBucketOrder::restart() {
    position = Pixel(0, 0);
    finished = levels < 0;
    if (finished || levels == 0) return;
    orientation[levels - 1] = 0;
    child[levels - 1] = 0;
    for (int l = levels - 2; l >= 0; --l) {
        orientation[l] = C[orientation[l + 1]][0];
        child[l] = 0;
    }
    // (0, 0) belongs to every non-empty grid, so the walk starts on a cell.
}

void HilbertBucketOrder::advance() {
    if (finished) return;
    do {
        if (!step()) {
            finished = true;
            return;
        }
    } while (!insideGrid());
}

bool HilbertBucketOrder::step() {
    int l = 0;
    while (l < levels && child[l] == 3) ++l;
    if (l == levels) return false;
    const int move = M[orientation[l]][child[l]];
    position.x += DX[move];
    position.y += DY[move];
    ++child[l];
    for (int m = l - 1; m >= 0; --m) {
        orientation[m] = C[orientation[m + 1]][child[m + 1]];
        child[m] = 0;
    }
    return true;
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "components/HilbertBucketOrder.h"

namespace {

std::vector<Pixel> walk(HilbertBucketOrder& order) {
    std::vector<Pixel> cells;
    for (int guard = 0; !order.isFinished() && guard < 1 << 20; ++guard) {
        cells.push_back(order.current());
        order.advance();
    }
    return cells;
}

TEST(HilbertBucketOrderTest, VisitsEveryBucketOncePerPass) {
    struct Case {
        int x, y, side;
    };
    // 640 x 480 in buckets of 32 gives the first case.
    const Case cases[] = {{20, 15, 32}, {1, 1, 1}, {2, 2, 2}, {3, 1, 4},
                          {1, 7, 8},    {16, 16, 16}, {17, 3, 32}};
    for (const Case& c : cases) {
        HilbertBucketOrder order;
        order.reset(c.x, c.y);
        EXPECT_EQ(order.side(), c.side);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int> visits(std::size_t(c.x * c.y), 0);
            for (const Pixel& cell : walk(order)) {
                ASSERT_TRUE(cell.x >= 0 && cell.x < c.x && cell.y >= 0 && cell.y < c.y)
                    << c.x << "x" << c.y << ": " << cell.x << ", " << cell.y;
                ++visits[std::size_t(cell.y * c.x + cell.x)];
            }
            for (int v : visits) ASSERT_EQ(v, 1) << c.x << "x" << c.y << " pass " << pass;
            order.restart();
        }
    }
}

TEST(HilbertBucketOrderTest, StartsAlongTheCurveComputedByHand) {
    // Below the top level of a 32 x 32 square the first sub-squares have orientations 1, 0, 1
    // and 0 (C[0][0] = 1, C[1][0] = 0): the walk covers the 4 x 4 corner first, starting up.
    const Pixel expected[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                              {2, 2}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 3}};
    HilbertBucketOrder order;
    order.reset(20, 15);
    const std::vector<Pixel> cells = walk(order);
    ASSERT_GE(cells.size(), std::size_t(16));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(cells[std::size_t(i)], expected[i]) << i;
    }
}

TEST(HilbertBucketOrderTest, FullSquareIsOneUnbrokenPath) {
    for (int side : {2, 4, 8, 32}) {
        HilbertBucketOrder order;
        order.reset(side, side);
        const std::vector<Pixel> cells = walk(order);
        ASSERT_EQ(cells.size(), std::size_t(side * side));
        for (std::size_t i = 1; i < cells.size(); ++i) {
            const int distance =
                std::abs(cells[i].x - cells[i - 1].x) + std::abs(cells[i].y - cells[i - 1].y);
            ASSERT_EQ(distance, 1) << side << ": step " << i;
        }
    }
}

TEST(HilbertBucketOrderTest, EmptyGridIsFinishedAtOnce) {
    HilbertBucketOrder order;
    order.reset(0, 5);
    EXPECT_TRUE(order.isFinished());
    order.restart();
    EXPECT_TRUE(order.isFinished());
}

}  // namespace

#include <gtest/gtest.h>

#include <limits>

#include "structs/BoundingBox.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

TEST(BoundingBox, StartsEmptyAndInverted) {
    const BoundingBox<Pos> box;
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.min, Pos(INF));
    EXPECT_EQ(box.max, Pos(-INF));
    EXPECT_EQ(box.surfaceArea(), 0.f);
}

TEST(BoundingBox, IncludeGrowsToTheComponentwiseExtremes) {
    BoundingBox<Pos> box;
    box.include(Pos(1.f, -2.f, 3.f));
    // A single point makes a degenerate box, which is not empty.
    EXPECT_FALSE(box.isEmpty());
    EXPECT_EQ(box.min, Pos(1.f, -2.f, 3.f));
    EXPECT_EQ(box.max, box.min);
    box.include(Pos(-1.f, 4.f, 3.f));
    EXPECT_EQ(box.min, Pos(-1.f, -2.f, 3.f));
    EXPECT_EQ(box.max, Pos(1.f, 4.f, 3.f));
    EXPECT_EQ(box.diagonal(), Dir(2.f, 6.f, 0.f));
    EXPECT_EQ(box.center(), Pos(0.f, 1.f, 3.f));
    EXPECT_FLOAT_EQ(box.surfaceArea(), 24.f);  // a flat 2 x 6 rectangle, both sides
    EXPECT_EQ(box.longestAxis(), 1);
    EXPECT_TRUE(box.contains(Pos(0.f, 0.f, 3.f)));
    EXPECT_FALSE(box.contains(Pos(0.f, 0.f, 3.5f)));
}

TEST(BoundingBox, NanPointsAreIgnored) {
    BoundingBox<Pos> box(Pos(0.f), Pos(1.f));
    box.include(Pos(std::numeric_limits<float>::quiet_NaN(), 2.f, -1.f));
    EXPECT_EQ(box.min, Pos(0.f, 0.f, -1.f));
    EXPECT_EQ(box.max, Pos(1.f, 2.f, 1.f));
}

TEST(BoundingBox, UnionWithBoxes) {
    BoundingBox<Pos> box;
    box.include(BoundingBox<Pos>());
    EXPECT_TRUE(box.isEmpty());
    box.include(BoundingBox<Pos>(Pos(0.f), Pos(1.f)));
    box.include(BoundingBox<Pos>());  // an empty box adds nothing
    box.include(BoundingBox<Pos>(Pos(-1.f, 0.5f, 0.5f), Pos(0.f, 3.f, 0.5f)));
    EXPECT_EQ(box, BoundingBox<Pos>(Pos(-1.f, 0.f, 0.f), Pos(1.f, 3.f, 1.f)));
    EXPECT_FLOAT_EQ(box.surfaceArea(), 2.f * (2.f * 3.f + 3.f * 1.f + 1.f * 2.f));
}

TEST(BoundingBox, EmptyWhenInvertedOnAnyAxis) {
    const BoundingBox<Pos> cases[] = {
        {Pos(0.f, 0.f, 2.f), Pos(1.f, 1.f, 1.f)},
        {Pos(0.f, 2.f, 0.f), Pos(1.f, 1.f, 1.f)},
        {Pos(2.f, 0.f, 0.f), Pos(1.f, 1.f, 1.f)},
    };
    for (const auto& box : cases) EXPECT_TRUE(box.isEmpty());
}

}  // namespace

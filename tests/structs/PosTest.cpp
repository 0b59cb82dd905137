#include <gtest/gtest.h>

#include <type_traits>

#include "structs/Pos.h"

namespace {

// Points and directions are distinct: differences of points are directions, points move by
// directions, and neither converts to the other implicitly.
static_assert(std::is_same_v<decltype(Pos() - Pos()), Dir>);
static_assert(std::is_same_v<decltype(Pos() + Dir()), Pos>);
static_assert(std::is_same_v<decltype(Dir() + Pos()), Pos>);
static_assert(std::is_same_v<decltype(Pos() - Dir()), Pos>);
static_assert(std::is_same_v<decltype(Dir() - Dir()), Dir>);
static_assert(std::is_same_v<decltype(Pos() * 0.5f), Pos>);
static_assert(!std::is_convertible_v<Pos, Dir> && !std::is_convertible_v<Dir, Pos>);

TEST(Pos, PointsAndDirectionsCombine) {
    const Pos p(1.f, 2.f, 3.f), q(4.f, 6.f, 3.f);
    const Dir d = q - p;
    EXPECT_EQ(d, Dir(3.f, 4.f, 0.f));
    EXPECT_EQ(p + d, q);
    EXPECT_EQ(q - d, p);
    Pos r = p;
    r += d;
    EXPECT_EQ(r, q);
    r -= d;
    EXPECT_EQ(r, p);
    EXPECT_EQ(Dir(p), Dir(1.f, 2.f, 3.f));
    EXPECT_EQ(Pos(d), Pos(3.f, 4.f, 0.f));
    // Barycentric interpolation stays in points.
    EXPECT_EQ(p * 0.5f + q * 0.5f, Pos(2.5f, 4.f, 3.f));
}

TEST(Pos, Constants) {
    EXPECT_EQ(Pos::ZERO, Pos(0.f, 0.f, 0.f));
    EXPECT_EQ(Pos::ONES, Pos(1.f, 1.f, 1.f));
    EXPECT_EQ(Pos::NEGATIVE_ONES, Pos(-1.f, -1.f, -1.f));
    EXPECT_EQ(Dir::ZERO, Dir(0.f, 0.f, 0.f));
    EXPECT_EQ(Dir::ONES, Dir(1.f, 1.f, 1.f));
    EXPECT_EQ(Dir::NEGATIVE_ONES, Dir(-1.f, -1.f, -1.f));
    EXPECT_EQ(Dir::UNIT_X, Dir(1.f, 0.f, 0.f));
    EXPECT_EQ(Dir::UNIT_Y, Dir(0.f, 1.f, 0.f));
    EXPECT_EQ(Dir::UNIT_Z, Dir(0.f, 0.f, 1.f));
}

}  // namespace

#include <gtest/gtest.h>

#include "misc/vfb/FontRenderer.h"

namespace {

constexpr float UNTOUCHED = -7.f;

TEST(FontRenderer, DrawsBlackInkOnWhiteWithinItsExtent) {
    FontRenderer font;
    Rarazo::Bitmap<float> target(200, 40, UNTOUCHED);
    const Pixel end = font.render("Rarazo 1,234", target, Pixel(10, 5));
    EXPECT_GT(end.x, 10 + 40);
    EXPECT_LT(end.x, 200);
    EXPECT_EQ(end.y, 5 + font.lineHeight());
    int ink = 0;
    for (int x = 0; x < target.width(); ++x) {
        for (int y = 0; y < target.height(); ++y) {
            const float v = target(x, y);
            const bool inside = x >= 10 && x < end.x && y >= 5 && y < end.y;
            if (!inside) {
                ASSERT_EQ(v, UNTOUCHED) << x << "," << y;
                continue;
            }
            ASSERT_GE(v, 0.f);
            ASSERT_LE(v, 1.f);
            ink += v < 0.5f;
        }
    }
    EXPECT_GT(ink, 30) << "glyphs leave dark pixels";
    EXPECT_EQ(target(10, 5), 1.f) << "the cell background is white";
}

TEST(FontRenderer, EmptyTextAndClipping) {
    FontRenderer font;
    Rarazo::Bitmap<float> target(30, 10, UNTOUCHED);
    EXPECT_EQ(font.render("", target, Pixel(3, 4)), Pixel(3, 4));
    for (int x = 0; x < 30; ++x) {
        for (int y = 0; y < 10; ++y) ASSERT_EQ(target(x, y), UNTOUCHED);
    }
    // Text far wider than the room to the right is cut at the target's edges.
    const Pixel end = font.render("a rather long caption", target, Pixel(20, 2));
    EXPECT_EQ(end, Pixel(30, 10));
    EXPECT_EQ(target(19, 5), UNTOUCHED);
    EXPECT_NE(target(29, 9), UNTOUCHED);
}

}  // namespace

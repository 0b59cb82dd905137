#include <gtest/gtest.h>

#include <cstdint>

#include "core/Exception.h"
#include "structs/colors/XYZ.h"
#include "utils/adt/Bitmap.h"

namespace {

bool isAligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

Rarazo::Bitmap<int> numbered(int width, int height) {
    Rarazo::Bitmap<int> b(width, height);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) b(x, y) = 100 * x + y;
    }
    return b;
}

TEST(Bitmap, StoresColumnsContiguously) {
    const Rarazo::Bitmap<int> b = numbered(3, 2);
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.height(), 2);
    ASSERT_EQ(b.count(), 6u);
    const int expected[] = {0, 1, 100, 101, 200, 201};  // element (x, y) at x * height + y
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.data()[i], expected[i]);
}

TEST(Bitmap, ElementsStartValueInitialisedAndAligned) {
    const Rarazo::Bitmap<XYZ> colors(5, 3);
    EXPECT_TRUE(isAligned16(colors.data()));
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 3; ++y) EXPECT_TRUE(colors(x, y).isBlack());
    }
    const Rarazo::Bitmap<unsigned char> bytes(7, 1, 9);
    EXPECT_TRUE(isAligned16(bytes.data()));
    EXPECT_EQ(bytes(6, 0), 9);
}

TEST(Bitmap, CopyAssignmentReallocatesOnlyWhenTheCountChanges) {
    struct Case {
        int width, height;
        bool keepsBlock;
    };
    // The target is 3 x 4.
    const Case cases[] = {{3, 4, true}, {6, 2, true}, {12, 1, true}, {3, 5, false}, {1, 1, false}};
    for (const Case& c : cases) {
        Rarazo::Bitmap<int> target = numbered(3, 4);
        const int* block = target.data();
        const Rarazo::Bitmap<int> source = numbered(c.width, c.height);
        target = source;
        EXPECT_EQ(target.data() == block, c.keepsBlock) << c.width << "x" << c.height;
        EXPECT_EQ(target.width(), c.width);
        EXPECT_EQ(target.height(), c.height);
        for (int x = 0; x < c.width; ++x) {
            for (int y = 0; y < c.height; ++y) EXPECT_EQ(target(x, y), 100 * x + y);
        }
        EXPECT_NE(target.data(), source.data());
    }
}

TEST(Bitmap, SelfAssignmentIsRefusedAndChangesNothing) {
    Rarazo::Bitmap<int> b = numbered(4, 3);
    const int* block = b.data();
    Rarazo::Bitmap<int>& alias = b;
    try {
        b = alias;
        FAIL() << "self-assignment accepted";
    } catch (const Exception::TODO& e) {
        EXPECT_EQ(e.getMessage(), "STOP@utils/adt/Bitmap(61)");
    }
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.width(), 4);
    EXPECT_EQ(b.height(), 3);
    EXPECT_EQ(b(3, 2), 302);
}

TEST(Bitmap, CopyAndMoveConstruction) {
    Rarazo::Bitmap<int> a = numbered(2, 5);
    Rarazo::Bitmap<int> copy(a);
    EXPECT_NE(copy.data(), a.data());
    EXPECT_EQ(copy(1, 4), 104);
    const int* block = a.data();
    Rarazo::Bitmap<int> moved(std::move(a));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    Rarazo::Bitmap<int> empty;
    empty = moved;  // from nothing to 10 elements
    EXPECT_EQ(empty(1, 3), 103);
}

}  // namespace

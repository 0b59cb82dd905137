#include <gtest/gtest.h>

#include "structs/Bucket.h"

namespace {

TEST(Bucket, EndIsExclusiveAndInvertedBucketsAreEmpty) {
    struct Case {
        Bucket bucket;
        int width, height;
        long long area;
    };
    const Case cases[] = {
        {Bucket(0, 0, 640, 480), 640, 480, 307200},
        {Bucket(10, 20, 11, 21), 1, 1, 1},
        {Bucket(5, 5, 5, 9), 0, 4, 0},
        {Bucket(9, 0, 5, 3), 0, 3, 0},
        {Bucket(0, 0, 100000, 100000), 100000, 100000, 10000000000LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bucket.width(), c.width);
        EXPECT_EQ(c.bucket.height(), c.height);
        EXPECT_EQ(c.bucket.area(), c.area);
        EXPECT_EQ(c.bucket.isEmpty(), c.area == 0);
    }
    const Bucket b(10, 20, 12, 23);
    EXPECT_TRUE(b.contains(Pixel(10, 20)));
    EXPECT_TRUE(b.contains(Pixel(11, 22)));
    EXPECT_FALSE(b.contains(Pixel(12, 22)));
    EXPECT_FALSE(b.contains(Pixel(11, 23)));
    EXPECT_FALSE(b.contains(Pixel(9, 21)));
}

}  // namespace

#include "components/particles/SplatSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "structs/colors/ColorTransform.h"
#include "tests/support/RenderFixture.h"

namespace {

using SplatSumsTest = RenderFixture;

// Sums over a region away from the image's corner: what lands in the region is summed per pixel
// (a position anywhere inside a pixel counts for it), the rest is dropped, and publishing writes
// scaled sums over the region only.
TEST_F(SplatSumsTest, SumsInsideTheRegionDropTheRestAndPublishScaled) {
    begin();
    const Bucket region(2, 3, 6, 7);
    SplatSums sums;
    sums.reset(region);
    const XYZ white(1.f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Splat {
        Vector2 at;
        XYZ value;
    };
    const Splat splats[] = {
        {Vector2(2.f, 3.f), white},          // the region's first pixel
        {Vector2(2.99f, 3.5f), white},       // the same pixel
        {Vector2(5.5f, 6.9f), white * 4.f},  // the last pixel
        {Vector2(1.99f, 3.f), white},        // left of the region
        {Vector2(6.f, 6.f), white},          // right of it: the end is exclusive
        {Vector2(3.f, 7.f), white},          // below it
        {Vector2(nan, 4.f), white},          // not a position
        {Vector2(3.f, 4.f), XYZ(nan)},       // not a value
        {Vector2(-1e30f, 1e30f), white},     // far outside
    };
    for (const Splat& s : splats) sums.add(s.at, s.value);
    sums.addAlpha(Vector2(2.5f, 3.5f), 1.f);
    sums.addAlpha(Vector2(4.f, 4.f), nan);

    SplatSums more;
    more.reset(region);
    more.add(Vector2(2.f, 3.f), white);
    sums.accumulate(more);

    sums.publish(frameBuffer, 0.5);
    const Rgb unit = xyzToRgb(white);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const Rgb v = frameBuffer.linearValue(FrameBuffer::BEAUTY, x, y);
            const float expected = x == 2 && y == 3 ? 1.5f : x == 5 && y == 6 ? 2.f : 0.f;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(v[c], expected * unit[c], 1e-5f) << x << ", " << y;
            }
            const float alpha = frameBuffer.linearValue(FrameBuffer::ALPHA, x, y)[0];
            EXPECT_FLOAT_EQ(alpha, x == 2 && y == 3 ? 0.5f : 0.f) << x << ", " << y;
        }
    }
}

}  // namespace

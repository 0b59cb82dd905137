#include <gtest/gtest.h>

#include "scene/lights/EnviroFrame.h"

namespace {

void expectSame(const Dir& a, const Dir& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

// For every up axis: a right-handed frame whose zenith is that axis, the identity for +Z, and
// conversions that are exact inverses of each other.
TEST(EnviroFrameTest, EveryAxisGivesARightHandedExactFrame) {
    const Dir axes[] = {Dir(1.f, 0.f, 0.f),  Dir(0.f, 1.f, 0.f),  Dir(0.f, 0.f, 1.f),
                        Dir(-1.f, 0.f, 0.f), Dir(0.f, -1.f, 0.f), Dir(0.f, 0.f, -1.f)};
    const Dir d = normalize(Dir(0.3f, -0.7f, 0.2f));
    for (const Dir& up : axes) {
        SCOPED_TRACE(testing::Message() << up.x << "," << up.y << "," << up.z);
        const EnviroFrame frame = EnviroFrame::withUp(up);
        EXPECT_EQ(frame.isTurned(), !(up.z > 0.f));
        expectSame(cross(frame.xAxis(), frame.yAxis()), up);
        expectSame(frame.toWorld(Dir::UNIT_Z), up);
        expectSame(frame.toLocal(up), Dir::UNIT_Z);
        expectSame(frame.toWorld(frame.toLocal(d)), d);
        expectSame(frame.toLocal(frame.toWorld(d)), d);
    }
    expectSame(EnviroFrame().toLocal(d), d);
    // A Y-up model faces +Z: the environment's forward axis looks away from that front.
    expectSame(EnviroFrame::withUp(Dir(0.f, 1.f, 0.f)).yAxis(), Dir(0.f, 0.f, -1.f));
}

}  // namespace

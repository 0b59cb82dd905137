#include "host/BumpMap.h"

#include <gtest/gtest.h>

#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/SceneInstance.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/ShadeContext.h"

namespace {

constexpr int SIZE = 8;
constexpr float SCALE = 0.2f;

// Heights that grow linearly along u (or v): the texel at column x holds x / SIZE, so the
// bilinear lookup reproduces u exactly away from the last column.
Rarazo::Bitmap<XYZ> ramp(bool alongV) {
    Rarazo::Bitmap<XYZ> b(SIZE, SIZE);
    for (int x = 0; x < SIZE; ++x) {
        for (int y = 0; y < SIZE; ++y) {
            // Row 0 is the top of the image, v = 1.
            b(x, y) = XYZ(alongV ? 1.f - float(y) / SIZE : float(x) / SIZE);
        }
    }
    return b;
}

struct BumpCase {
    const char* name;
    bool alongV;
    bool swapUv;     ///< u runs along y: the parameterisation is mirrored
    bool scaled;     ///< an instance scales the triangle by 2
    Dir expected;
};

TEST(BumpMapTest, OffsetIsTheSlopeOfTheHeightField) {
    // The triangle (0,0,0), (2,0,0), (0,2,0) in z = 0, u along x and v along y; a height h = s u
    // makes the surface z = s x / 2, whose normal is (-s/2, 0, 1): the offset is (-s/2, 0, 0).
    const BumpCase cases[] = {
        {"ramp along u", false, false, false, Dir(-SCALE / 2, 0, 0)},
        {"ramp along v", true, false, false, Dir(0, -SCALE / 2, 0)},
        {"mirrored mapping", false, true, false, Dir(0, -SCALE / 2, 0)},
        {"instance scaled by 2", false, false, true, Dir(-SCALE / 4, 0, 0)},
    };
    for (const BumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneGeometryGroup group;
        group.vertices = {Pos(0, 0, 0), Pos(2, 0, 0), Pos(0, 2, 0)};
        group.normals = {Dir(0, 0, 1)};
        group.mapCoords = {Pos(0, 0, 0), c.swapUv ? Pos(0, 1, 0) : Pos(1, 0, 0),
                           c.swapUv ? Pos(1, 0, 0) : Pos(0, 1, 0)};
        const Triangle triangle(0, 1, 2, 0, 0, 0, 0, 1, 2, false, false, false);
        SceneInstance instance;
        instance.tm = AffineTm(2, 0, 0, 5, 0, 2, 0, 0, 0, 0, 2, 0);

        Rarazo::ShadeContext ctx;
        ctx.primitive = &triangle;
        ctx.group = &group;
        ctx.instance = c.scaled ? &instance : nullptr;
        ctx.hit.shadingNormal = Dir(0, 0, 1);
        ctx.hit.setWeights(0.25f, 0.4f);  // (u, v) = (0.4, 0.35) or swapped

        const BumpMap map(ramp(c.alongV), SCALE);
        const Dir offset = map.evalBump(ctx);
        EXPECT_NEAR(offset.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(offset.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(offset.z, c.expected.z, 1e-5f);
    }
}

TEST(BumpMapTest, HitsWithoutAParameterisationAreNotBumped) {
    SceneGeometryGroup group;
    group.vertices = {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)};
    group.normals = {Dir(0, 0, 1)};
    const BumpMap map(ramp(false), SCALE);
    const int none = int(Triangle::INDEX_MASK);
    const Triangle unmapped(0, 1, 2, 0, 0, 0, none, none, none, false, false, false);
    const Triangle mapped(0, 1, 2, 0, 0, 0, 0, 1, 2, false, false, false);
    const Sphere sphere(AffineTm::IDENTITY);

    Rarazo::ShadeContext ctx;
    ctx.group = &group;
    ctx.hit.shadingNormal = Dir(0, 0, 1);
    ctx.hit.setWeights(0.3f, 0.3f);
    ctx.primitive = &mapped;
    EXPECT_EQ(map.evalBump(ctx), Dir::ZERO) << "the group has no mapping coordinates";
    group.mapCoords = {Pos(0, 0, 0), Pos(0, 0, 0), Pos(0, 0, 0)};
    EXPECT_EQ(map.evalBump(ctx), Dir::ZERO) << "degenerate mapping";
    ctx.primitive = &unmapped;
    EXPECT_EQ(map.evalBump(ctx), Dir::ZERO) << "corners without mapping coordinates";
    ctx.primitive = &sphere;
    EXPECT_EQ(map.evalBump(ctx), Dir::ZERO) << "not a triangle";
}

}  // namespace

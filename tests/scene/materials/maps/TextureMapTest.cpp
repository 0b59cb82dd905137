#include "scene/materials/maps/TextureMap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/materials/ShadeContext.h"

namespace {

// A 4 x 2 texture whose texel (x, y) holds (x, y, 10).
TextureMap ramp() {
    Rarazo::Bitmap<XYZ> b(4, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) b(x, y) = XYZ(float(x), float(y), 10.f);
    return TextureMap(b, 0);
}

}  // namespace

TEST(TextureMapTest, LookupWrapsTilesAndClampsTheNeighbourAtTheBorder) {
    const TextureMap map = ramp();
    struct Case {
        float u, v;
        XYZ expected;
    } cases[] = {
        {0.f, 0.f, XYZ(0.f, 0.f, 10.f)},
        {1.f, 0.f, XYZ(0.f, 0.f, 10.f)},          // u = 1 wraps to the first column
        {2.25f, -0.5f, XYZ(1.f, 1.f, 10.f)},      // tiling in both directions
        {0.125f, 0.f, XYZ(0.5f, 0.f, 10.f)},      // halfway between columns 0 and 1
        {0.875f, 0.75f, XYZ(3.f, 1.f, 10.f)},     // last column blends with itself, not column 0
        {0.9999999f, 0.f, XYZ(3.f, 0.f, 10.f)},   // rounding up to the width stays inside
    };
    for (const Case& c : cases) {
        const XYZ got = map.lookup(c.u, c.v);
        EXPECT_NEAR(got.x, c.expected.x, 1e-4f) << c.u << ", " << c.v;
        EXPECT_NEAR(got.y, c.expected.y, 1e-4f) << c.u << ", " << c.v;
        EXPECT_FLOAT_EQ(got.z, 10.f);
    }
}

TEST(TextureMapTest, UnfilteredLookupTakesTheTexelHoldingThePoint) {
    TextureMap map = ramp();
    map.setFiltering(false);
    struct Case {
        float u, v;
        XYZ expected;
    } cases[] = {
        {0.125f, 0.f, XYZ(0.f, 0.f, 10.f)},   // bilinear would give 0.5
        {0.49f, 0.74f, XYZ(1.f, 1.f, 10.f)},  // bilinear would give (1.96, 0.48)
        {0.9999999f, 0.99f, XYZ(3.f, 1.f, 10.f)},
    };
    for (const Case& c : cases) {
        const XYZ got = map.lookup(c.u, c.v);
        EXPECT_EQ(got.x, c.expected.x) << c.u << ", " << c.v;
        EXPECT_EQ(got.y, c.expected.y) << c.u << ", " << c.v;
    }
    map.setFiltering(true);
    EXPECT_NEAR(map.lookup(0.125f, 0.f).x, 0.5f, 1e-4f);
}

TEST(TextureMapTest, MappingCoordinatesComeFromTheGroupWithTheChannelOffsetClamped) {
    SceneGeometryGroup group;
    group.mapCoords.push(Pos(0.f, 1.f, 0.f));     // channel 0 corners
    group.mapCoords.push(Pos(0.5f, 1.f, 0.f));
    group.mapCoords.push(Pos(0.f, 0.5f, 0.f));
    group.mapCoords.push(Pos(0.25f, 1.f, 0.f));   // what channel 1 of corner 2 reads
    Rarazo::ShadeContext ctx;
    ctx.group = &group;
    ctx.hit.mapIndex[0] = 0;
    ctx.hit.mapIndex[1] = 1;
    ctx.hit.mapIndex[2] = 2;
    ctx.hit.setWeights(1.f, 0.f);  // exactly at corner 0: (0, 1) -> v flipped to 0
    const TextureMap channel0 = ramp();
    EXPECT_FLOAT_EQ(channel0.evalColor(ctx).x, 0.f);
    EXPECT_FLOAT_EQ(channel0.evalColor(ctx).y, 0.f);

    ctx.hit.setWeights(0.f, 0.f);  // at corner 2; channel 3 would read past the end: clamps to 3
    Rarazo::Bitmap<XYZ> b(4, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) b(x, y) = XYZ(float(x), float(y), 10.f);
    const TextureMap channel3(b, 3);
    EXPECT_FLOAT_EQ(channel3.evalColor(ctx).x, 1.f);  // u = 0.25 -> column 1
    EXPECT_FLOAT_EQ(channel3.evalScalar(ctx), (1.f + 0.f + 10.f) / 3.f);
}

TEST(TextureMapTest, WithoutMappingCoordinatesTheBarycentricsAreUsed) {
    SceneGeometryGroup group;
    Rarazo::ShadeContext ctx;
    ctx.group = &group;
    ctx.hit.mapIndex[0] = 0xFFFFFFFFu;
    ctx.hit.setWeights(0.f, 0.5f);  // u = w1 = 0.5, v = 1 - w2 = 0.5
    const XYZ c = ramp().evalColor(ctx);
    EXPECT_FLOAT_EQ(c.x, 2.f);
    EXPECT_FLOAT_EQ(c.y, 1.f);
}

TEST(TextureMapTest, EnvironmentLookupUsesLongitudeAndColatitude) {
    Rarazo::ShadeContext ctx;  // no group: an environment lookup
    // The environment images' layout: +X is a quarter turn right of the centre column (+Y),
    // u = 0.75; on the equator v = 0.5.
    ctx.d = Dir(1.f, 0.f, 0.f);
    const XYZ c = ramp().evalColor(ctx);
    EXPECT_NEAR(c.x, 3.f, 1e-4f);
    EXPECT_NEAR(c.y, 1.f, 1e-4f);
}

TEST(TextureMapTest, EmptyBitmapAndNanCoordinatesStayInside) {
    const TextureMap empty(Rarazo::Bitmap<XYZ>(), 0);
    EXPECT_TRUE(empty.lookup(0.5f, 0.5f).isBlack());
    const XYZ c = ramp().lookup(std::nanf(""), INFINITY);
    EXPECT_FLOAT_EQ(c.x, 0.f);
    EXPECT_FLOAT_EQ(c.y, 0.f);
}

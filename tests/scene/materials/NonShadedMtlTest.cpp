#include <gtest/gtest.h>

#include "scene/materials/NonShadedMtl.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/NoBsdf.h"
#include "scene/materials/maps/TextureMap.h"

namespace {

const ColorOrMap<XYZ> WHITE(XYZ(1.f));

NonShadedMtl withFlags(const bool (&f)[5], bool noAlpha = false) {
    return NonShadedMtl(3, WHITE, WHITE, f[0], f[1], f[2], f[3], f[4], noAlpha);
}

}  // namespace

// Constructor flags a0..a4 land in mask bits 0, 1, 3, 2, 4.
TEST(NonShadedMtlTest, VisibilityFlagsArePackedInTheirBitOrder) {
    struct Case {
        bool flags[5];
        int mask;
    } cases[] = {
        {{false, false, false, false, false}, 0b00000},
        {{true, false, false, false, false}, 0b00001},
        {{false, true, false, false, false}, 0b00010},
        {{false, false, true, false, false}, 0b01000},
        {{false, false, false, true, false}, 0b00100},
        {{false, false, false, false, true}, 0b10000},
        {{true, true, true, true, true}, 0b11111},
    };
    for (const Case& c : cases) EXPECT_EQ(withFlags(c.flags).visibilityMask, c.mask);
}

// It adds its colour (the constant, or premul + amount x map) to the emission and one to the alpha
// unless told not to; it scatters nothing and shades itself.
TEST(NonShadedMtlTest, ShadesItsColourAndAlpha) {
    const bool all[5] = {true, true, true, true, true};
    const NonShadedMtl plain = withFlags(all);
    EXPECT_TRUE(plain.hasCustomShade);
    EXPECT_NE(dynamic_cast<const NoBsdf*>(plain.getBsdf()), nullptr);
    EXPECT_EQ(plain.alphaContribution, 1.f);
    EXPECT_EQ(withFlags(all, true).alphaContribution, 0.f);

    TextureMap map(Rarazo::Bitmap<XYZ>(1, 1, XYZ(0.5f, 1.f, 2.f)), 0);
    const NonShadedMtl mapped(4, ColorOrMap<XYZ>(XYZ(1.f), 0.25f, &map), WHITE, true, true, true,
                              true, true, true);
    Rarazo::ShadeContext ctx;
    Rarazo::ShadeResult result;
    mapped.customShade(ctx, result);
    mapped.customShade(ctx, result);
    // 0.75 + 0.25 map, twice.
    EXPECT_NEAR(result.emission.x, 2.f * (0.75f + 0.125f), 1e-6f);
    EXPECT_NEAR(result.emission.z, 2.f * (0.75f + 0.5f), 1e-6f);
    EXPECT_EQ(result.transparency, 0.f);
    plain.customShade(ctx, result);
    EXPECT_EQ(result.transparency, 1.f);

    EXPECT_EQ(mapped.mapsCount(), 6);
    EXPECT_EQ(mapped.getMap(5), &map);
    EXPECT_EQ(mapped.getMap(0), nullptr);  // the opacity has no map
}

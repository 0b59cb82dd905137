#include <gtest/gtest.h>

#include <cmath>

#include "scene/materials/ShadeContext.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "scene/materials/maps/SkyMap.h"
#include "scene/materials/maps/TextureMap.h"
#include "structs/colors/ColorTransform.h"
#include "tests/support/TodoMessage.h"

namespace {

Scene::Sun sun() {
    Scene::Sun s;
    s.direction = normalize(Dir(0.5f, 0.2f, 0.6f));
    s.color = XYZ(1.f);
    return s;
}

// Every model: an environment lookup (no hit) is the sky's colour for the ray's direction, in XYZ.
TEST(SkyMap, EnvironmentLookupIsTheSkyRadianceInXyz) {
    for (int model = 0; model < 3; ++model) {
        SkyParams p;
        p.model = model;
        const SkyMap map(p, sun());
        SkyModel reference;
        reference.init(p, sun());
        for (const Dir& d : {Dir(0.f, 0.f, 1.f), normalize(Dir(0.5f, 0.2f, 0.61f)),
                             normalize(Dir(-1.f, 0.3f, 0.1f)), normalize(Dir(0.f, 1.f, -0.5f))}) {
            Rarazo::ShadeContext ctx;
            ctx.d = d;
            const XYZ expected = rgbToXyz(reference.color(d));
            const XYZ c = map.evalColor(ctx);
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c[k], expected[k]) << model;
            EXPECT_EQ(map.radiance(d), c);
            EXPECT_FLOAT_EQ(map.evalScalar(ctx), (c.x + c.y + c.z) / 3.f);
        }
    }
}

TEST(SkyMap, HasNoBump) {
    const SkyMap map(SkyParams{}, sun());
    Rarazo::ShadeContext ctx;
    EXPECT_EQ(todoMessage([&] { map.evalBump(ctx); }), "STOP@scene/materials/maps/SkyMap(20)");
}

// The picture uses TextureMap's latitude-longitude convention: read back through a TextureMap at
// a texel's centre direction it gives that direction's sky.
TEST(SkyMap, PictureIsALatLongMapOfTheSky) {
    SkyParams p;
    p.model = 2;
    const SkyMap map(p, sun());
    Rarazo::Bitmap<XYZ> picture;
    map.getBitmap(picture);
    ASSERT_EQ(picture.width(), SkyMap::PICTURE_WIDTH);
    ASSERT_EQ(picture.height(), SkyMap::PICTURE_HEIGHT);
    TextureMap texture(picture, 0);
    texture.setFiltering(false);
    struct Texel {
        int i, j;
    };
    for (const Texel t : {Texel{0, 0}, Texel{5, 10}, Texel{40, 12}, Texel{63, 31}, Texel{20, 25}}) {
        const Dir d = EnvironmentMap::direction(
            Vector2((t.i + 0.5f) / SkyMap::PICTURE_WIDTH, (t.j + 0.5f) / SkyMap::PICTURE_HEIGHT),
            0.f);
        Rarazo::ShadeContext ctx;
        ctx.d = d;
        const XYZ expected = map.radiance(d);
        EXPECT_EQ(picture(t.i, t.j), expected) << t.i << "," << t.j;
        EXPECT_EQ(texture.evalColor(ctx), expected) << t.i << "," << t.j;
    }
}

}  // namespace

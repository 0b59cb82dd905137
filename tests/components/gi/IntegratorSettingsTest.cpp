// Settings that change what a camera sample sees: the shutter interval, the background override,
// unlit shading, solid alpha and the minimum depth of Russian roulette. Each is rendered with and
// without the setting on a scene where the two must differ.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/gi/Integrator.h"
#include "scene/materials/maps/TextureMap.h"
#include "tests/support/RenderFixture.h"

namespace {

class IntegratorSettingsTest : public RenderFixture {
protected:
    void setBool(int id, bool value) { settings.set(id, PropertyValue::ofBool(value)); }
    void setVec3(int id, float x, float y, float z) {
        settings.set(id, PropertyValue::ofVec3(x, y, z));
    }

    float alpha(int x, int y) { return frameBuffer.linearValue(FrameBuffer::ALPHA, x, y).r; }

    /// A quad at depth z that fills the default camera's view.
    void addWall(float z, std::uint32_t material) {
        addQuad(Pos(-9.f, -9.f, z), Pos(9.f, -9.f, z), Pos(9.f, 9.f, z), Pos(-9.f, 9.f, z),
                material);
    }

    /// A perfect mirror reflecting `amount` of white at normal incidence (Fresnel index 100).
    std::uint32_t addMirror(float amount) {
        NativeMtlData data;
        data.reflect.setValue(XYZ(amount));
        data.reflectFresnel.setValue(99.f);
        return addMaterial(data);
    }

    /// Clear glass of index 1: rays pass straight through as refracted rays.
    std::uint32_t addClearGlass() {
        NativeMtlData data;
        data.refract.setValue(XYZ::WHITE);
        return addMaterial(data);
    }
};

// A sphere moves from the ray through pixel (1, 4) at shutter time 0 to the ray through pixel
// (6, 4) at time 1 (the default camera sees 0.546 units per pixel at depth 4). Over the whole
// shutter it covers each of the two pixel centres part of the time; a short shutter at either
// end freezes it over one of them.
TEST_F(IntegratorSettingsTest, ShutterOffsetAndDurationChooseTheInstantsSeen) {
    struct Case {
        const char* name;
        float offset, duration;
        bool atStart, atEnd;  ///< whether the sphere always covers the start / end pixel
    };
    const Case cases[] = {
        {"whole shutter", 0.5f, 1.f, false, false},
        {"opening instant", 0.f, 0.001f, true, false},
        {"closing instant", 1.f, 0.001f, false, true},
        {"closing end, held at the last instant", 1.f, 0.2f, false, true},
    };
    const float reach = 1.366f;
    addSphere(Pos(0.f, 0.f, -4.f), 0.7f, addDiffuse(XYZ(0.5f)));
    const Matrix33 identity(Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1));
    instance->tm = AffineTm(identity, Dir(-reach, 0, 0));
    instance->tms.push(AffineTm(identity, Dir(-reach, 0, 0)));
    instance->tms.push(AffineTm(identity, Dir(reach, 0, 0)));
    instance->tmCount = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFloat(PropertyId::MB_OFFSET, c.offset);
        setFloat(PropertyId::MB_DURATION, c.duration);
        begin();
        renderPixel(1, 4, 64);
        renderPixel(6, 4, 64);
        const float start = alpha(1, 4), end = alpha(6, 4);
        if (c.atStart || c.atEnd) {
            EXPECT_EQ(start, c.atStart ? 1.f : 0.f);
            EXPECT_EQ(end, c.atEnd ? 1.f : 0.f);
        } else {
            EXPECT_GT(start, 0.05f);
            EXPECT_LT(start, 0.95f);
            EXPECT_GT(end, 0.05f);
            EXPECT_LT(end, 0.95f);
        }
        endRender();
    }
}

// Each override replaces the background of its own view only: the camera's rays (empty scene),
// rays of a perfect mirror, rays through clear glass. The environment is black, so a pixel is
// lit exactly when its view's override applies.
TEST_F(IntegratorSettingsTest, BackgroundOverrideReplacesTheBackgroundOfItsViewOnly) {
    enum Surface { NOTHING, MIRROR, GLASS };
    struct Override {
        const char* name;
        int use, color;
        Surface shows;
    };
    const Override overrides[] = {
        {"direct", PropertyId::SCENE_BG_OVER_USE_DIRECT, PropertyId::SCENE_BG_OVER_DIRECT, NOTHING},
        {"reflect", PropertyId::SCENE_BG_OVER_USE_REFLECT, PropertyId::SCENE_BG_OVER_REFLECT,
         MIRROR},
        {"refract", PropertyId::SCENE_BG_OVER_USE_REFRACT, PropertyId::SCENE_BG_OVER_REFRACT,
         GLASS},
    };
    const char* surfaceNames[] = {"nothing", "mirror", "glass"};
    for (const Surface surface : {NOTHING, MIRROR, GLASS}) {
        for (const Override& o : overrides) {
            for (const bool use : {false, true}) {
                SCOPED_TRACE(std::string(surfaceNames[surface]) + " / " + o.name +
                             (use ? " on" : " off"));
                clearScene();
                if (surface == MIRROR) addWall(-4.f, addMirror(1.f));
                if (surface == GLASS) addWall(-4.f, addClearGlass());
                for (const Override& other : overrides) {
                    setBool(other.use, false);
                    setVec3(other.color, 0.f, 0.f, 0.f);
                }
                setBool(o.use, use);
                setVec3(o.color, 0.25f, 0.5f, 0.75f);
                begin();
                const Rgb pixel = renderPixel(4, 4, 4);
                if (use && surface == o.shows) {
                    // The mirror reflects 96 %, the glass passes all; the colour stays.
                    const float scale = pixel.b / 0.75f;
                    EXPECT_GT(scale, 0.9f);
                    EXPECT_LT(scale, 1.0001f);
                    EXPECT_NEAR(pixel.r, 0.25f * scale, 1e-4f);
                    EXPECT_NEAR(pixel.g, 0.5f * scale, 1e-4f);
                    EXPECT_NEAR(pixel.b, 0.75f * scale, 1e-4f);
                } else {
                    EXPECT_EQ(pixel.r + pixel.g + pixel.b, 0.f);
                }
                endRender();
            }
        }
    }
}

// Unlit shading shows a surface's BSDF colour, whatever lights the scene holds.
TEST_F(IntegratorSettingsTest, ShadingOffShowsTheSurfaceColourUnlit) {
    const XYZ albedo(0.5f);
    addWall(-4.f, addDiffuse(albedo));
    addPointLight(Pos(0.f, 0.f, -1.f), XYZ(3.f));
    const Rgb unlit = xyzToRgb(albedo);
    for (const bool shading : {true, false}) {
        SCOPED_TRACE(shading ? "shaded" : "unshaded");
        settings.set(PropertyId::DO_SHADING, PropertyValue::ofBool(shading));
        begin();
        const Rgb pixel = renderPixel(4, 4, 4);
        for (int c = 0; c < 3; ++c) {
            if (shading) {
                EXPECT_GT(std::fabs(pixel[c] - unlit[c]), 0.01f) << "channel " << c;
            } else {
                EXPECT_NEAR(pixel[c], unlit[c], 1e-5f) << "channel " << c;
            }
        }
        endRender();
    }
}

// The background is transparent unless every sample is to count as solid.
TEST_F(IntegratorSettingsTest, AlphaAlwaysSolidMakesTheBackgroundOpaque) {
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "transparent");
        setBool(PropertyId::ALPHA_ALWAYS_SOLID, solid);
        begin();
        renderPixel(4, 4, 2);
        EXPECT_EQ(alpha(4, 4), solid ? 1.f : 0.f);
        endRender();
    }
}

// A weak mirror (reflectance about 0.05, one path sample) is continued by Russian roulette: a
// sample sees either nothing or the environment at 1/n times the weight. Below the minimum depth
// every sample sees the reflection at its true weight, so the estimate has no spread at all.
TEST_F(IntegratorSettingsTest, MinimumDepthKeepsRussianRouletteAwayFromShallowVertices) {
    scene.environment = ColorOrMap<XYZ>(XYZ(1.f));
    setInt(PropertyId::PATHTRACING_SAMPLES, 1);
    addWall(-4.f, addMirror(0.05f));
    for (const int minDepth : {0, 1}) {
        SCOPED_TRACE("raycaster.minDepth " + std::to_string(minDepth));
        setInt(PropertyId::RAYCASTER_MIN_DEPTH, minDepth);
        begin();
        const Estimate e = estimatePixel(4, 4, 256);
        EXPECT_GT(e.mean.g, 0.01f);
        if (minDepth == 0) {
            EXPECT_GT(e.standardError.g, 0.1f * e.mean.g);
        } else {
            EXPECT_LT(e.standardError.g, 1e-6f);
        }
        endRender();
    }
}

// The session tells the scene's texture maps whether to filter before anything is shaded.
TEST_F(IntegratorSettingsTest, TextureFilteringFollowsTheSetting) {
    Rarazo::Bitmap<XYZ> texels(2, 1);
    texels(0, 0) = XYZ::BLACK;
    texels(1, 0) = XYZ::WHITE;
    auto* map = new TextureMap(texels, 0);  // the scene owns it
    scene.maps.push(map);
    for (const bool filter : {true, false}) {
        SCOPED_TRACE(filter ? "filtered" : "nearest texel");
        setBool(PropertyId::TEXTURES_FILTER, filter);
        begin();
        // Inside texel 0, 0.4 of the way to texel 1's centre.
        EXPECT_NEAR(map->lookup(0.2f, 0.5f).y, filter ? 0.4f : 0.f, 1e-5f);
        endRender();
    }
}

}  // namespace

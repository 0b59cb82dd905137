#include "scene/materials/NativeMtl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/Exception.h"
#include "misc/io/FileWriter.h"
#include "scene/materials/NonShadedMtl.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "scene/materials/bsdf/NoBsdf.h"
#include "structs/colors/ColorTransform.h"
#include "tests/support/ExactText.h"
#include "scene/materials/maps/TextureMap.h"
#include "tests/misc/io/ScratchDir.h"
#include "structs/colors/ColorTransform.h"
#include "tests/support/TodoMessage.h"

namespace {

std::unique_ptr<NativeMtl> make(const NativeMtlData& data) {
    return std::unique_ptr<NativeMtl>(
        static_cast<NativeMtl*>(data.createMtl(nullptr, 7)));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(NativeMtlTest, VisibilityBooleansArePackedInTheirBitOrder) {
    struct Case {
        bool b[5];
        int mask;
    } cases[] = {
        {{true, true, true, true, true}, 0b11111},
        {{true, false, false, false, false}, 0b00010},  // b0 -> bit 1
        {{false, true, false, false, false}, 0b01000},  // b1 -> bit 3
        {{false, false, true, false, false}, 0b00100},  // b2 -> bit 2
        {{false, false, false, true, false}, 0b00001},  // b3 -> bit 0
        {{false, false, false, false, true}, 0b10000},  // b4 -> bit 4
    };
    for (const Case& c : cases) {
        NativeMtlData data;
        for (int i = 0; i < 5; ++i) data.visibility[i] = c.b[i];
        EXPECT_EQ(make(data)->visibilityMask, c.mask);
    }
    const ColorOrMap<XYZ> white(XYZ(1.f));
    // NonShadedMtl: a0 -> bit 0, a1 -> bit 1, a2 -> bit 3, a3 -> bit 2, a4 -> bit 4.
    EXPECT_EQ(NonShadedMtl(1, white, white, false, false, true, false, false, false).visibilityMask,
              0b01000);
    EXPECT_EQ(NonShadedMtl(1, white, white, false, false, false, true, false, false).visibilityMask,
              0b00100);
    EXPECT_EQ(NonShadedMtl(1, white, white, true, true, false, false, true, true).alphaContribution,
              0.f);
}

TEST(NativeMtlTest, EmissionTypeFollowsEmissionAndOpacity) {
    TextureMap map(Rarazo::Bitmap<XYZ>(1, 1, XYZ(1.f)), 0);
    struct Case {
        ColorOrMap<XYZ> emission, opacity;
        Abstract::EmissionType expected;
    } cases[] = {
        {ColorOrMap<XYZ>(XYZ::BLACK), ColorOrMap<XYZ>(XYZ::WHITE), Abstract::EmissionType::NONE},
        {ColorOrMap<XYZ>(XYZ(1.f)), ColorOrMap<XYZ>(XYZ::WHITE), Abstract::EmissionType::UNIFORM},
        {ColorOrMap<XYZ>(XYZ(1.f), 1.f, &map), ColorOrMap<XYZ>(XYZ::WHITE),
         Abstract::EmissionType::TEXTURED},
        {ColorOrMap<XYZ>(XYZ(1.f)), ColorOrMap<XYZ>(XYZ(0.5f), 1.f, &map),
         Abstract::EmissionType::TEXTURED},
        {ColorOrMap<XYZ>(XYZ::BLACK), ColorOrMap<XYZ>(XYZ(0.5f), 1.f, &map),
         Abstract::EmissionType::NONE},  // black emission, mapped opacity
        {ColorOrMap<XYZ>(XYZ(1.f)), ColorOrMap<XYZ>(XYZ::BLACK), Abstract::EmissionType::NONE},
    };
    for (const Case& c : cases) {
        NativeMtlData data;
        data.emission = c.emission;
        data.opacity = c.opacity;
        EXPECT_EQ(make(data)->emissionType(), c.expected);
    }
}

TEST(NativeMtlTest, BsdfFollowsTheLayersTheLobeTypeAndTheAnisotropy) {
    NativeMtlData diffuseOnly;
    diffuseOnly.diffuse.setValue(XYZ(0.5f));
    EXPECT_NE(dynamic_cast<const LambertBrdf*>(make(diffuseOnly)->getBsdf()), nullptr);

    struct Case {
        int brdfType;
        float anisotropy;
        bool anisotropic;
        bool (*is)(const Abstract::Bsdf*);
    } cases[] = {
        {0, 0.9f, true, [](const Abstract::Bsdf* b) { return !!dynamic_cast<const ModularBsdf<PhongLobe>*>(b); }},
        {1, 0.5f, false, [](const Abstract::Bsdf* b) { return !!dynamic_cast<const ModularBsdf<IsoWardLobe>*>(b); }},
        {1, 0.5001f, true, [](const Abstract::Bsdf* b) { return !!dynamic_cast<const ModularBsdf<WardLobe>*>(b); }},
        {2, 0.50009f, false, [](const Abstract::Bsdf* b) { return !!dynamic_cast<const ModularBsdf<IsoAshikhminLobe>*>(b); }},
        {2, 0.2f, true, [](const Abstract::Bsdf* b) { return !!dynamic_cast<const ModularBsdf<AshikhminLobe>*>(b); }},
        {3, 0.5f, false, [](const Abstract::Bsdf* b) { return !!dynamic_cast<const ModularBsdf<FakeIsoWardLobe>*>(b); }},
        {3, 1.f, true, [](const Abstract::Bsdf* b) { return !!dynamic_cast<const ModularBsdf<FakeWardLobe>*>(b); }},
    };
    for (const Case& c : cases) {
        NativeMtlData data;
        data.reflect.setValue(XYZ(1.f));
        data.brdfType = c.brdfType;
        data.anisotropy.setValue(c.anisotropy);
        auto material = make(data);
        EXPECT_EQ(material->anisotropic, c.anisotropic) << c.brdfType << " " << c.anisotropy;
        EXPECT_TRUE(c.is(material->getBsdf())) << c.brdfType << " " << c.anisotropy;
    }
    // Without a reflection the anisotropy does not matter.
    NativeMtlData glass;
    glass.refract.setValue(XYZ(1.f));
    glass.anisotropy.setValue(0.9f);
    EXPECT_FALSE(make(glass)->anisotropic);
}

TEST(NativeMtlTest, UnknownLobeTypeThrowsAndLeaksNothing) {
    NativeMtlData data;
    data.reflect.setValue(XYZ(1.f));
    data.twosidedGlass = true;  // the thin-glass map is allocated before the BSDF choice
    data.brdfType = 4;
    EXPECT_EQ(todoMessage([&] { make(data); }), "STOP@scene/materials/NativeMtl(96)");
    data.anisotropy.setValue(0.2f);
    EXPECT_EQ(todoMessage([&] { make(data); }), "STOP@scene/materials/NativeMtl(79)");
}

TEST(NativeMtlTest, MapSlotsNameEveryParameterThenTheBaseSlots) {
    TextureMap maps[17] = {
#define M TextureMap(Rarazo::Bitmap<XYZ>(1, 1), 0)
        M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M
#undef M
    };
    NativeMtlData data;
    data.diffuse.map = &maps[0];
    data.reflect.map = &maps[1];
    data.refract.map = &maps[2];
    data.translucency.map = &maps[3];
    data.reflectGlossiness.map = &maps[4];
    data.anisotropyRotation.map = &maps[5];
    data.anisotropy.map = &maps[6];
    data.reflectFresnel.map = &maps[7];
    data.refractGlossiness.map = &maps[8];
    data.refractIor.map = &maps[9];
    data.emission.map = &maps[10];
    data.bumpMap = &maps[11];
    data.opacity.map = &maps[12];
    for (int i = 0; i < 4; ++i) data.extraSlots[i].color.map = &maps[13 + i];
    auto material = make(data);
    EXPECT_EQ(material->mapsCount(), 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(material->getMap(i), &maps[i]) << "slot " << i;
}

TEST(NativeMtlTest, TwosidedGlassOpacityShowsTheTransmittedColour) {
    NativeMtlData data;
    data.refract.setValue(XYZ(0.8f, 0.6f, 0.4f));
    data.twosidedGlass = true;
    auto material = make(data);
    ASSERT_TRUE(material->opacity.hasMap());
    Rarazo::ShadeContext ctx;
    ctx.N = Dir(0, 0, 1);
    ctx.d = Dir(0, 0, -1);
    // No reflection (reflectFresnel 0 gives F = 0): the pane transmits the refraction colour.
    const XYZ opacity = material->opacity.eval(ctx);
    EXPECT_NEAR(opacity.x, 0.2f, 1e-6f);
    EXPECT_NEAR(opacity.y, 0.4f, 1e-6f);
    EXPECT_NEAR(opacity.z, 0.6f, 1e-6f);
}

TEST(NativeMtlTest, ExportWritesTheMaterialLinesInOrder) {
    ScratchDir dir;
    NativeMtlData data;
    data.diffuse.setValue(rgbToXyz(Rgb(0.5f, 0.25f, 0.125f)));
    data.refractIor.setValue(0.5f);
    data.twosidedGlass = true;
    data.roundedCorners = 0.25f;
    data.brdfType = NativeMtlData::WARD;
    data.anisotropy.setValue(0.7f);
    data.anisotropyRotation.setValue(0.125f);
    data.directionality = 2.f;
    auto material = make(data);
    const std::string path = dir.path("scene.mtl");
    {
        FileWriter out(path);
        material->exportMtl(path, out);
        out.close();
    }
    std::istringstream lines(readFile(path));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_GE(got.size(), 18u);
    EXPECT_EQ(got[0], "Ka 0 0 0");
    const Rgb kd = xyzToRgb(rgbToXyz(Rgb(0.5f, 0.25f, 0.125f)));
    EXPECT_EQ(got[1], "Kd " + exactText(kd.r, kd.g, kd.b));
    EXPECT_EQ(got[4], "Ns 1.0000001e+07") << "glossiness 1 is the largest Phong exponent, 1 + 1e7";
    EXPECT_EQ(got[5], "Ni 1.5");
    EXPECT_EQ(got[6], "#RARAZO reflectFresnel 1");
    EXPECT_EQ(got[10], "#RARAZO roundedCorners 0.25");
    EXPECT_EQ(got[13], "#RARAZO twosidedGlass");
    // After the lines of the format, what they cannot carry: the lobe, the anisotropy, the
    // emission profile, then the exact values of those that went through RGB or a formula.
    EXPECT_EQ(got[14], "#RARAZO brdfType 1");
    EXPECT_EQ(got[15], "#RARAZO anisotropy 0.7");
    EXPECT_EQ(got[16], "#RARAZO anisotropyRotation 0.125");
    EXPECT_EQ(got[17], "#RARAZO directionality 2");
    for (std::size_t i = 18; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rfind("#RARAZO exact ", 0), 0u) << got[i];
    }
    EXPECT_NE(std::find(got.begin(), got.end(), "#RARAZO exact reflectGlossiness 1"), got.end())
        << "the largest exponent reads back as a glossiness just below 1";
}

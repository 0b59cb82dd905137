#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "components/renderPasses/PassColors.h"
#include "host/BumpMap.h"
#include "host/MtlReader.h"
#include "misc/io/ImageFiles.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/bsdf/PhongLobe.h"
#include "structs/colors/ColorTransform.h"
#include "tests/host/SceneReaderFixture.h"

namespace {

struct MtlCase {
    const char* name;
    std::string block;  ///< statements after "newmtl a"
    std::size_t warnings;
    std::function<void(const NativeMtlData&)> check;
};

using MtlReaderTest = SceneReaderFixture;

TEST_F(MtlReaderTest, MapsStatementsToTheNativeMaterial) {
    saveExr(Rarazo::Bitmap<XYZ>(2, 2, XYZ(0.5f)), dir.path("tex.exr"));
    const MtlCase cases[] = {
        {"a reflection without Ni gets Fresnel index 1.5", "Ks 0.5 0.5 0.5\n", 0,
         [](const NativeMtlData& d) {
             EXPECT_FLOAT_EQ(d.reflectFresnel.value, 0.5f);
             EXPECT_FLOAT_EQ(d.refractIor.value, 0.f);
         }},
        {"Ni gives the Fresnel index and the refraction index", "Ni 1.8\nKs 1 1 1\n", 0,
         [](const NativeMtlData& d) {
             EXPECT_NEAR(d.reflectFresnel.value, 0.8f, 1e-6f);
             EXPECT_NEAR(d.refractIor.value, 0.8f, 1e-6f);
         }},
        {"the engine's Fresnel line wins", "Ks 1 1 1\n#RARAZO reflectFresnel 1.25\nNi 2\n", 0,
         [](const NativeMtlData& d) { EXPECT_FLOAT_EQ(d.reflectFresnel.value, 0.25f); }},
        {"no reflection, no Fresnel", "Kd 1 1 1\nNi 1.5\n", 0,
         [](const NativeMtlData& d) { EXPECT_FLOAT_EQ(d.reflectFresnel.value, 0.f); }},
        {"Ni below 1 counts as 1", "Ni 0\n", 1,
         [](const NativeMtlData& d) { EXPECT_FLOAT_EQ(d.refractIor.value, 0.f); }},
        {"d is the opacity", "d 0.25\n", 0,
         [](const NativeMtlData& d) { EXPECT_EQ(d.opacity.value, XYZ(0.25f)); }},
        {"Tr is one minus the opacity", "Tr 0.25\n", 0,
         [](const NativeMtlData& d) { EXPECT_EQ(d.opacity.value, XYZ(0.75f)); }},
        {"one value is grey; reflectances keep white neutral", "Kd 0.5\n", 0,
         [](const NativeMtlData& d) {
             EXPECT_NEAR(d.diffuse.value.x, 0.5f, 1e-5f);
             EXPECT_NEAR(d.diffuse.value.y, 0.5f, 1e-5f);
             EXPECT_NEAR(d.diffuse.value.z, 0.5f, 1e-5f);
         }},
        {"Ke is radiance", "Ke 1 2 3\n", 0,
         [](const NativeMtlData& d) {
             const Rgb rgb = xyzToRgb(d.emission.value);
             EXPECT_NEAR(rgb.r, 1.f, 1e-4f);
             EXPECT_NEAR(rgb.b, 3.f, 1e-4f);
         }},
        {"lobe extensions", "#RARAZO brdfType 0\n#RARAZO directionality 2\n", 0,
         [](const NativeMtlData& d) {
             EXPECT_EQ(d.brdfType, NativeMtlData::PHONG);
             EXPECT_FLOAT_EQ(d.directionality, 2.f);
         }},
        {"maps, with unsupported options skipped", "map_Kd -s 2 2 1 -o 0.5 0.5 tex.exr\n", 2,
         [](const NativeMtlData& d) {
             EXPECT_NE(d.diffuse.map, nullptr);
             EXPECT_FLOAT_EQ(d.diffuse.amount, 1.f);
         }},
        {"one map serves several parameters", "map_Ks tex.exr\n#RARAZO map_refract tex.exr\n", 0,
         [](const NativeMtlData& d) {
             EXPECT_NE(d.reflect.map, nullptr);
             EXPECT_EQ(d.reflect.map, d.refract.map);
         }},
        {"bump map with its scale", "map_bump -bm 0.05 tex.exr\n", 0,
         [](const NativeMtlData& d) {
             const auto* bump = dynamic_cast<const BumpMap*>(d.bumpMap);
             ASSERT_NE(bump, nullptr);
             EXPECT_FLOAT_EQ(bump->getScale(), 0.05f);
         }},
        {"opacity map", "map_d tex.exr\n", 0,
         [](const NativeMtlData& d) { EXPECT_NE(d.opacity.map, nullptr); }},
        {"ambient, illumination model and filter are ignored silently", "Ka 1 1 1\nillum 2\nTf 1 1 1\n",
         0, [](const NativeMtlData&) {}},
        {"unknown statements warn once", "Pr 0.5\nPr 0.2\n", 1, [](const NativeMtlData&) {}},
    };
    for (const MtlCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene fresh;
        const SceneReader::Result result = readObj(fresh, "", "newmtl a\n" + c.block);
        EXPECT_EQ(result.warnings.size(), c.warnings)
            << (result.warnings.empty() ? "" : result.warnings.back());
        ASSERT_EQ(fresh.materials.size(), 1);
        const auto* m = dynamic_cast<const NativeMtl*>(fresh.materials[0]);
        ASSERT_NE(m, nullptr);
        c.check(m->data);
    }
}

// "Ns" is the engine's own exponent of the glossiness, printed with six digits by the export.
TEST_F(MtlReaderTest, PhongExponentInvertsTheGlossinessMapping) {
    for (const float glossiness : {0.f, 0.25f, 0.5f, 0.9f, 0.999f, 1.f}) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", PhongLobe::glossinessToExponent(1.f - glossiness));
        const float back = MtlReader::glossinessFromExponent(std::strtof(text, nullptr));
        EXPECT_NEAR(back, glossiness, 1e-4f) << "Ns " << text;
    }
    EXPECT_EQ(MtlReader::glossinessFromExponent(0.f), 0.f);
    EXPECT_EQ(MtlReader::glossinessFromExponent(-3.f), 0.f);
    EXPECT_LT(MtlReader::glossinessFromExponent(1e30f), 1.00001f);
}

}  // namespace

#include "scene/materials/LayeredMtl.h"

#include <gtest/gtest.h>

#include "scene/materials/ShadeContext.h"
#include "core/Exception.h"

namespace {

class PlainMtl : public Abstract::Material {
public:
    PlainMtl() : Material(0) {}
    void exportMtl(const std::string&, FileWriter&) const override {}
};

}  // namespace

TEST(LayeredMtlTest, LayersCoverWhatLiesBelowThem) {
    const PlainMtl base, a, b;
    struct Case {
        float bottom, top;
        float expected[3];  // base, bottom layer, top layer
    } cases[] = {
        {0.f, 0.f, {1.f, 0.f, 0.f}},
        {0.5f, 0.f, {0.5f, 0.5f, 0.f}},
        {0.5f, 0.5f, {0.25f, 0.25f, 0.5f}},
        {0.3f, 1.f, {0.f, 0.f, 1.f}},     // a full top layer hides everything below
        {2.f, -1.f, {0.f, 1.f, 0.f}},     // amounts are clamped to [0, 1]
    };
    for (const Case& c : cases) {
        LayeredMtl layered(&base);
        layered.addLayer(&a, ColorOrMap<float>(c.bottom));
        layered.addLayer(&b, ColorOrMap<float>(c.top));
        float w[3];
        layered.weights(Rarazo::ShadeContext(), w);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(w[i], c.expected[i]) << c.bottom << " " << c.top;
        EXPECT_FLOAT_EQ(w[0] + w[1] + w[2], 1.f);
    }
}

TEST(LayeredMtlTest, SubMaterialsAreTheBaseThenTheLayers) {
    PlainMtl base, a;
    base.visibilityMask = 0b10101;
    base.opacity = ColorOrMap<XYZ>(XYZ(0.5f));
    LayeredMtl layered(&base);
    layered.addLayer(&a, ColorOrMap<float>(0.5f));
    EXPECT_TRUE(layered.hasCustomShade);
    EXPECT_EQ(layered.visibilityMask, 0b10101);
    EXPECT_FLOAT_EQ(layered.opacity.value.y, 0.5f);
    EXPECT_EQ(layered.subMaterialsCount(), 2);
    EXPECT_EQ(layered.getSubMaterial(0), &base);
    EXPECT_EQ(layered.getSubMaterial(1), &a);
    EXPECT_THROW(layered.getSubMaterial(2), Exception::Abstract);
}

#include "scene/materials/LayeredMtl.h"

#include <gtest/gtest.h>

#include "core/Exception.h"
#include "scene/materials/ShadeContext.h"
#include "tests/support/RenderFixture.h"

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

namespace {

class LayeredMtlRenderTest : public RenderFixture {};

}  // namespace

// A layer of amount 0 takes no share, so the layered material renders exactly as its base alone,
// its coverage included: a clear glass sheet shows the empty background through its refraction,
// and that see-through share reaches alpha once, as for the glass alone. Counted twice it would
// push alpha below zero.
TEST_F(LayeredMtlRenderTest, AnEmptyLayerLeavesTheBaseAsItIs) {
    NativeMtlData glass;
    glass.diffuse.setValue(XYZ::BLACK);
    glass.refract.setValue(XYZ(0.8f));
    glass.refractIor = ColorOrMap<float>(0.5f);
    const std::uint32_t baseIndex = addMaterial(glass);
    const std::uint32_t coatIndex = addDiffuse(XYZ(0.9f));
    auto layered = std::make_unique<LayeredMtl>(instance->materials[int(baseIndex)]);
    layered->addLayer(instance->materials[int(coatIndex)], ColorOrMap<float>(0.f));
    instance->materials.push(layered.get());
    const auto layeredIndex = std::uint32_t(instance->materials.size() - 1);
    scene.materials.push(layered.release());
    addPointLight(Pos(0, 0, 0), XYZ(4.f));

    struct Seen {
        Rgb beauty;
        float alpha;
    };
    addQuad(Pos(-4, -4, -4), Pos(4, -4, -4), Pos(4, 4, -4), Pos(-4, 4, -4), baseIndex);
    auto render = [&](std::uint32_t material) {
        for (Abstract::Primitive* p : group->primitives) p->materialIndex = material;
        begin();
        const Rgb beauty = renderPixel(SIZE / 2, SIZE / 2, 16);
        const Seen seen{beauty, frameBuffer.linearValue(FrameBuffer::ALPHA, SIZE / 2, SIZE / 2).r};
        endRender();
        return seen;
    };
    const Seen base = render(baseIndex);
    const Seen layeredSeen = render(layeredIndex);
    EXPECT_GT(base.alpha, 0.f);
    EXPECT_LT(base.alpha, 0.9f);  // partly see-through
    EXPECT_NEAR(layeredSeen.alpha, base.alpha, 1e-6f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(layeredSeen.beauty[c], base.beauty[c], 1e-5f) << c;
}

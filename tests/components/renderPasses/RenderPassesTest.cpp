#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/renderPasses/RenderPasses.h"
#include "core/ComponentsFactory.h"
#include "host/SettingsStore.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/FileWriter.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/NonShadedMtl.h"
#include "scene/materials/ShadeContext.h"
#include "structs/colors/ColorTransform.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/TodoMessage.h"

namespace {

/// Every pass class a scene file can name, with its channel layout.
struct PassClass {
    const char* name;
    std::uint8_t type;
    bool filtered, colorMapped;
};

constexpr std::uint8_t RGB = RenderChannel::RGB;
constexpr std::uint8_t MONO = RenderChannel::MONO;

const PassClass SCENE_FILE_CLASSES[] = {
    {"ShadingNormalPass", RGB, false, false},  {"GeometryNormalPass", RGB, false, false},
    {"DotProductPass", RGB, false, false},     {"WireColorPass", RGB, false, false},
    {"DiffuseColorPass", RGB, false, false},   {"ReflectColorPass", RGB, false, false},
    {"RefractColorPass", RGB, false, false},   {"TranslucencyColorPass", RGB, false, false},
    {"OpacityColorPass", RGB, false, false},   {"PrimitiveCoordinatesPass", RGB, false, false},
    {"UvwCoordinatesPass", RGB, false, false}, {"PrimitiveIdPass", RGB, false, false},
    {"MaterialIdPass", RGB, false, false},     {"ObjectIdPass", RGB, false, false},
    {"InstanceIdPass", RGB, false, false},     {"VelocityPass", RGB, false, false},
    {"ZDepthPass", MONO, false, false},        {"NormalsDiscrepancyPass", MONO, false, false},
    {"DebugPass", RGB, false, false},          {"DirectLightingPass", RGB, true, true},
    {"ShadowsLightingPass", RGB, true, true},  {"EmissionLightingPass", RGB, true, true},
    {"GiDiffusePass", RGB, true, true},        {"GiTranslucencyPass", RGB, true, true},
    {"GiReflectPass", RGB, true, true},        {"GiRefractPass", RGB, true, true},
    {"WorldZPass", MONO, false, false},        {"WorldPositionPass", RGB, false, false},
    {"AlphaPass", MONO, true, false},
};

/// The parameters a scene-file line of `className` needs.
std::string parametersOf(const std::string& className) {
    if (className == "ZDepthPass") return " 0 100";
    if (className == "UvwCoordinatesPass") return " 1";
    return "";
}

Abstract::RenderPass* parse(const std::string& line) {
    std::stringstream in(line);
    return renderPassFromScn(in);
}

class PlainMtl : public Abstract::Material {
public:
    explicit PlainMtl(unsigned id) : Material(id) {}
    void exportMtl(const std::string&, FileWriter&) const override {}
};

void expectRgbNear(const Rgb& actual, const Rgb& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

class RenderPassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::init();
        settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(4));
        settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(2));
        settings.set(PropertyId::IMAGE_REGION_END_X, PropertyValue::ofInt(4));
        settings.set(PropertyId::IMAGE_REGION_END_Y, PropertyValue::ofInt(2));
        settings.set(PropertyId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue::ofInt(1));
        settings.set(PropertyId::IMAGE_FILTER, PropertyValue::ofInt(0));

        // Mapping coordinates 0..3 of one channel, distinguishable per component.
        for (int i = 0; i < 4; ++i) {
            group.mapCoords.push(Pos(float(i), 10.f * float(i), 100.f * float(i)));
        }
        triangle = new Triangle(0, 1, 2, 0, 1, 2, 0, 1, 2, false, false, false);
        group.primitives.push(triangle);
        group.wireColor = Rgb(0.1f, 0.2f, 0.3f);
        group.id = 7;
        group.handle = 42;

        hit.primitive = triangle;
        hit.material = &material;
        hit.group = &group;
        hit.hit.position = Pos(1.f, 2.f, 6.f);
        hit.hit.setT(5.f);
        hit.hit.shadingNormal = Dir(0.f, 0.f, 1.f);
        hit.hit.geometricNormal = Dir(0.f, 0.6f, 0.8f);
        hit.hit.setWeights(0.5f, 0.3f);
        hit.hit.mapIndex[0] = 0;
        hit.hit.mapIndex[1] = 1;
        hit.hit.mapIndex[2] = 2;
        hit.N = Dir(0.f, 0.f, 1.f);
        hit.origin = Pos(1.f, 2.f, 1.f);  // 5 units from the hit
        hit.d = Dir(0.f, 0.6f, -0.8f);
        hit.transparency = XYZ(0.25f);
    }

    /// Frame buffer channels for `passes`, cleared.
    void initFb(Rarazo::Stack<Abstract::RenderPass*>& passes) {
        fb.initFb(&settings, passes, ComponentsFactory::createImageFilter(settings));
        fb.clear(Bucket(0, 0, 4, 2));
    }

    /// Pixel (x, y) of `pass`'s channel as a linear value (MONO in every component).
    Rgb read(const Abstract::RenderPass& pass, int x = 1, int y = 0) const {
        return pass.channelType == RenderChannel::RGB ? fb.linearValue(pass.channelIndex, x, y)
                                                      : fb.channelValue(pass.channelIndex, x, y);
    }
    float weight(const Abstract::RenderPass& pass, int x = 1, int y = 0) const {
        const RenderChannel& channel = fb.channels[pass.channelIndex];
        return channel.weights.data()[channel.pixelBase(x, y)];
    }

    /// The value one sample of `ctx` and `result` at pixel (1, 0) leaves in `pass`'s channel.
    Rgb sample(Abstract::RenderPass& pass, const Rarazo::ShadeContext& ctx,
               const Rarazo::ShadeResult& result = {}) {
        Rarazo::Stack<Abstract::RenderPass*> passes{&pass};
        initFb(passes);
        pass.accumulatePass(Vector2(1.5f, 0.5f), ctx, result, &fb);
        return read(pass);
    }

    /// The text `passes` write as their scene-file lines, in order.
    std::string linesOf(const std::vector<const Abstract::RenderPass*>& passes) const {
        const std::string path = scratch.path("passes.scn");
        {
            FileWriter out(path);
            for (const Abstract::RenderPass* pass : passes) pass->writeLine(out);
            out.close();
        }
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string lineOf(const Abstract::RenderPass& pass) const { return linesOf({&pass}); }

    ScratchDir scratch;
    SettingsStore settings;
    FrameBuffer fb;
    SceneGeometryGroup group;
    Triangle* triangle = nullptr;  // owned by group
    PlainMtl material{3};
    Rarazo::ShadeContext hit;
};

// Every class a scene file names is read back with its channel layout and writes the same line.
TEST_F(RenderPassesTest, SceneFileClassesRoundTrip) {
    std::vector<std::unique_ptr<Abstract::RenderPass>> owned;
    std::vector<const Abstract::RenderPass*> passes;
    std::string lines;
    for (const PassClass& c : SCENE_FILE_CLASSES) {
        const std::string tokens = std::string(c.name) + " myPass" + parametersOf(c.name);
        lines += "renderPass " + tokens + "\n";
        owned.emplace_back(parse(tokens));
        const Abstract::RenderPass* pass = owned.back().get();
        passes.push_back(pass);
        ASSERT_NE(pass, nullptr) << c.name;
        EXPECT_EQ(pass->name, "myPass") << c.name;
        EXPECT_EQ(pass->channelType, c.type) << c.name;
        EXPECT_EQ(pass->filtered, c.filtered) << c.name;
        EXPECT_EQ(pass->colorMapped, c.colorMapped) << c.name;
        EXPECT_TRUE(pass->hasWeights) << c.name;
        EXPECT_EQ(pass->channelIndex, -1) << c.name;
    }
    EXPECT_EQ(linesOf(passes), lines);
}

TEST_F(RenderPassesTest, UnreadableClassesThrowTheirLocations) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"RgbMaskPass m", "STOP@components/renderPasses/RenderPasses(248)"},
        {"MonoMaskPass m", "STOP@components/renderPasses/RenderPasses(251)"},
        {"NoSuchPass m", "STOP@components/renderPasses/RenderPasses(260)"},
        {"zdepthpass depth 0 100", "STOP@components/renderPasses/RenderPasses(260)"},
        {"", "STOP@components/renderPasses/RenderPasses(260)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(todoMessage([&] { delete parse(c.line); }), c.message) << c.line;
    }
}

// The depth scene-file line: 1 at the camera, 0 from distance 100 on, and written back as read.
TEST_F(RenderPassesTest, ZDepthLineRoundTrips) {
    const std::unique_ptr<Abstract::RenderPass> pass(parse("ZDepthPass depth 0 100"));
    ASSERT_EQ(pass->channelType, RenderChannel::MONO);
    const auto& depth = dynamic_cast<const ZDepthPass&>(*pass);
    EXPECT_EQ(depth.min, 0.f);
    EXPECT_FLOAT_EQ(depth.invRange, 0.01f);
    EXPECT_EQ(lineOf(*pass), "renderPass ZDepthPass depth 0 100\n");
    // Numbers are C-formatted "%g": shortest form, no locale decimal comma.
    const std::unique_ptr<Abstract::RenderPass> other(parse("ZDepthPass far -2.5 1e3"));
    EXPECT_EQ(lineOf(*other), "renderPass ZDepthPass far -2.5 1000\n");

    const struct {
        float distance, expected;
    } cases[] = {{0.f, 1.f}, {25.f, 0.75f}, {100.f, 0.f}, {250.f, 0.f}};
    for (const auto& c : cases) {
        Rarazo::ShadeContext ctx = hit;
        ctx.origin = Pos(1.f, 2.f, 6.f - c.distance);
        EXPECT_NEAR(sample(*pass, ctx).r, c.expected, 1e-6f) << c.distance;
    }
}

TEST_F(RenderPassesTest, ZDepthNarrowRangesStayFinite) {
    const struct {
        float min, max, invRange;
    } cases[] = {
        {3.f, 3.f, -10000.f},      // empty range counts as negative
        {3.f, 3.00005f, 10000.f},  // widened, keeping its sign
        {3.f, 2.99995f, -10000.f},
        {-2.f, 2.f, 0.25f},
    };
    for (const auto& c : cases) {
        const ZDepthPass pass("z", c.min, c.max);
        EXPECT_NEAR(pass.invRange, c.invRange, std::fabs(c.invRange) * 1e-4f) << c.max;
        EXPECT_EQ(pass.depth(c.min), 1.f) << c.max;
    }
    // min = max: a hit at distance min (the fixture's hit is 5 units away) gives 1.
    ZDepthPass flat("z", 5.f, 5.f);
    EXPECT_EQ(sample(flat, hit).r, 1.f);
}

TEST_F(RenderPassesTest, MissingParametersFailTheStream) {
    std::stringstream in("ZDepthPass depth 7");
    const std::unique_ptr<Abstract::RenderPass> pass(renderPassFromScn(in));
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(dynamic_cast<const ZDepthPass&>(*pass).min, 7.f);

    std::stringstream uvw("UvwCoordinatesPass uv x");
    const std::unique_ptr<Abstract::RenderPass> uvwPass(renderPassFromScn(uvw));
    EXPECT_TRUE(uvw.fail());
    EXPECT_EQ(dynamic_cast<const UvwCoordinatesPass&>(*uvwPass).mapChannel, 0);
}

// A camera ray that escaped: black (0) everywhere except the world position, which adds no
// sample, and the alpha, which shows the sample's coverage.
TEST_F(RenderPassesTest, EscapedRayIsBlackInEveryPass) {
    std::vector<std::unique_ptr<Abstract::RenderPass>> owned;
    Rarazo::Stack<Abstract::RenderPass*> passes;
    for (const PassClass& c : SCENE_FILE_CLASSES) {
        owned.emplace_back(parse(std::string(c.name) + " p" + parametersOf(c.name)));
        passes.push(owned.back().get());
    }
    RenderPassMask all;
    all.materialId = 3;
    owned.emplace_back(new RgbMaskPass("rgb", all, all, all));
    passes.push(owned.back().get());
    owned.emplace_back(new MonoMaskPass("mono", all));
    passes.push(owned.back().get());
    initFb(passes);

    Rarazo::ShadeContext none;
    none.material = &material;  // a stale material must not count without a primitive
    none.group = &group;
    Rarazo::ShadeResult result;
    result.transparency = 0.25f;
    for (Abstract::RenderPass* pass : passes) {
        pass->accumulatePass(Vector2(1.5f, 0.5f), none, result, &fb);
    }

    for (const auto& pass : owned) {
        const std::string& cls = typeid(*pass).name();
        const bool addsNothing = dynamic_cast<const WorldPositionPass*>(pass.get()) ||
                                 dynamic_cast<const VelocityPass*>(pass.get());
        EXPECT_EQ(weight(*pass), addsNothing ? 0.f : 1.f) << cls;
        const float expected = dynamic_cast<const AlphaPass*>(pass.get()) ? 0.75f : 0.f;
        const Rgb v = read(*pass);
        EXPECT_EQ(v.r, expected) << cls;
        EXPECT_EQ(v.g, expected) << cls;
        EXPECT_EQ(v.b, expected) << cls;
    }
}

// What each pass shows for the hit of the fixture.
TEST_F(RenderPassesTest, HitValues) {
    hit.bsdf.weights.diffuse = XYZ::WHITE;
    hit.bsdf.weights.reflect = XYZ(0.5f);
    hit.bsdf.weights.refract = XYZ(0.25f);
    hit.bsdf.weights.translucency = XYZ::BLACK;
    Rarazo::ShadeResult result;
    const Rgb rgbOf[] = {Rgb(0.1f, 0.2f, 0.3f), Rgb(0.2f, 0.3f, 0.4f), Rgb(0.3f, 0.4f, 0.5f),
                         Rgb(0.4f, 0.5f, 0.6f), Rgb(0.5f, 0.6f, 0.7f), Rgb(0.6f, 0.7f, 0.8f),
                         Rgb(0.7f, 0.8f, 0.9f)};
    result.shadows = rgbToXyz(rgbOf[0]);
    result.transparency = 0.4f;  // must not leak into the shadows pass
    result.direct = rgbToXyz(rgbOf[1]);
    result.emission = rgbToXyz(rgbOf[2]);
    for (int i = 0; i < 4; ++i) result.gi[i] = rgbToXyz(rgbOf[3 + i]);

    const float w2 = 1.f - 0.5f - 0.3f;
    const struct {
        const char* line;
        Rgb expected;
        float tolerance;
    } cases[] = {
        {"ShadingNormalPass p", Rgb(0.5f, 0.5f, 1.f), 1e-6f},
        {"GeometryNormalPass p", Rgb(0.5f, 0.8f, 0.9f), 1e-6f},
        {"DotProductPass p", Rgb(0.8f), 1e-6f},  // front face: -N.d
        {"WireColorPass p", Rgb(0.1f, 0.2f, 0.3f), 0.f},
        // Reflectances: white reflectance is RGB white (to the precision of the matrix).
        {"DiffuseColorPass p", Rgb(1.f), 2e-3f},
        {"ReflectColorPass p", Rgb(0.5f), 1e-3f},
        {"RefractColorPass p", Rgb(0.25f), 1e-3f},
        {"TranslucencyColorPass p", Rgb(0.f), 0.f},
        {"OpacityColorPass p", Rgb(0.75f), 2e-3f},
        {"PrimitiveCoordinatesPass p", Rgb(0.5f, 0.3f, w2), 1e-6f},
        {"PrimitiveIdPass p", PassColors::idColor(triangle), 0.f},
        {"MaterialIdPass p", PassColors::idColor(&material), 0.f},
        {"ObjectIdPass p", PassColors::idColor(&group), 0.f},
        {"InstanceIdPass p", Rgb(0.f), 0.f},  // no instance
        {"ZDepthPass p 1 11", Rgb(0.6f), 1e-6f},
        {"NormalsDiscrepancyPass p", Rgb(0.2f), 1e-6f},
        {"DebugPass p", Rgb(0.5f, 1.f, 0.5f), 0.f},
        {"WorldZPass p", Rgb(5.f), 0.f},
        {"WorldPositionPass p", Rgb(1.f, 2.f, 6.f), 0.f},
        {"ShadowsLightingPass p", rgbOf[0], 1e-5f},
        {"DirectLightingPass p", rgbOf[1], 1e-5f},
        {"EmissionLightingPass p", rgbOf[2], 1e-5f},
        {"GiDiffusePass p", rgbOf[3], 1e-5f},
        {"GiTranslucencyPass p", rgbOf[4], 1e-5f},
        {"GiReflectPass p", rgbOf[5], 1e-5f},
        {"GiRefractPass p", rgbOf[6], 1e-5f},
        {"AlphaPass p", Rgb(0.6f), 1e-6f},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<Abstract::RenderPass> pass(parse(c.line));
        expectRgbNear(sample(*pass, hit, result), c.expected, c.tolerance, c.line);
    }
}

TEST_F(RenderPassesTest, DotProductBackFaceIsRedScaledByNDotD) {
    DotProductPass pass("dot");
    const struct {
        Dir d;
        Rgb expected;
    } cases[] = {
        {Dir(0.f, 0.6f, 0.8f), Rgb(0.8f, 0.f, 0.f)},  // back face: N.d = 0.8
        {Dir(0.f, -1.f, 0.f), Rgb(0.f)},              // grazing: c = 0 is grey 0
        {Dir(0.f, 0.f, -1.f), Rgb(1.f)},              // head-on
    };
    for (const auto& c : cases) {
        Rarazo::ShadeContext ctx = hit;
        ctx.d = c.d;
        expectRgbNear(sample(pass, ctx), c.expected, 1e-6f, "dot");
    }
}

// Two samples in one pixel of an unfiltered pass keep their unweighted mean.
TEST_F(RenderPassesTest, UnfilteredPassesAverageTheirSamples) {
    WorldZPass pass("z");
    Rarazo::Stack<Abstract::RenderPass*> passes{&pass};
    initFb(passes);
    EXPECT_EQ(pass.channelIndex, 2);
    Rarazo::ShadeContext ctx = hit;
    ctx.hit.setT(2.f);
    pass.accumulatePass(Vector2(1.1f, 0.2f), ctx, {}, &fb);
    ctx.hit.setT(4.f);
    pass.accumulatePass(Vector2(1.9f, 0.8f), ctx, {}, &fb);
    EXPECT_EQ(read(pass).r, 3.f);
    EXPECT_EQ(weight(pass), 2.f);
    EXPECT_EQ(weight(pass, 0, 0), 0.f);
}

TEST_F(RenderPassesTest, IdColorsAreFnv1aOfTheAddress) {
    const void* object = reinterpret_cast<const void*>(std::uintptr_t(0x0123456789ABCDEFull));
    // FNV-1a 64 of the bytes EF CD AB 89 67 45 23 01.
    EXPECT_EQ(PassColors::addressHash(object), 0x37eb3f3347761c55ull);
    expectRgbNear(PassColors::idColor(object), Rgb(0x55 / 255.f, 0x1c / 255.f, 0x76 / 255.f), 1e-7f,
                  "id");
    EXPECT_EQ(PassColors::idColor(nullptr), Rgb::BLACK);

    // Neighbouring objects get clearly different colours (fixed addresses: for a few in ten
    // thousand neighbouring pairs the colours happen to lie close).
    const auto at = [](std::uintptr_t address) { return reinterpret_cast<const void*>(address); };
    const Rgb a = PassColors::idColor(at(0x7ffd5a3c1e40)), b = PassColors::idColor(at(0x7ffd5a3c1e44));
    EXPECT_GT(std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b), 0.05f);
}

TEST_F(RenderPassesTest, UvwCoordinatesClampToTheLastMappingCoordinate) {
    const float w0 = 0.5f, w1 = 0.3f, w2 = 0.2f;
    // Coordinate i is (i, 10 i, 100 i).
    auto uvw = [](float i0, float i1, float i2, float a, float b, float c) {
        const float s = a * i0 + b * i1 + c * i2;
        return Rgb(s, 10.f * s, 100.f * s);
    };
    const struct {
        int channel;
        std::uint32_t index0;
        int coordinates;
        Rgb expected;
    } cases[] = {
        {0, 0, 4, uvw(0, 1, 2, w0, w1, w2)},
        {1, 0, 4, uvw(1, 2, 3, w0, w1, w2)},
        {2, 0, 4, uvw(2, 3, 3, w0, w1, w2)},   // corner 2 clamped
        {50, 0, 4, uvw(3, 3, 3, w0, w1, w2)},  // all clamped
        {-5, 0, 4, uvw(0, 0, 0, w0, w1, w2)},  // never below the first
        {0, 0x7FFFFFFFu, 4, Rgb(w0, w1, w2)},  // no mapping: barycentrics
        {0, 0xFFFFFFFFu, 4, Rgb(w0, w1, w2)},
        {1, 0, 0, Rgb(w0, w1, w2)},  // group without coordinates
    };
    for (const auto& c : cases) {
        group.mapCoords.resize(c.coordinates);
        Rarazo::ShadeContext ctx = hit;
        ctx.hit.mapIndex[0] = c.index0;
        UvwCoordinatesPass pass("uvw", c.channel);
        expectRgbNear(sample(pass, ctx), c.expected, 1e-4f, "uvw");
    }
}

TEST_F(RenderPassesTest, MasksSelectByMaterialObjectOrHandle) {
    auto mask = [](unsigned materialId, unsigned objectId,
                   std::initializer_list<std::uint64_t> handles) {
        RenderPassMask m;
        m.materialId = materialId;
        m.objectId = objectId;
        for (std::uint64_t h : handles) m.handles.push(h);
        return m;
    };
    const unsigned NO = RenderPassMask::NO_ID;
    const struct {
        RenderPassMask mask;
        float expected;
    } cases[] = {
        {RenderPassMask(), 0.f}, {mask(3, NO, {}), 1.f},        // material id
        {mask(4, NO, {}), 0.f},  {mask(NO, 7, {}), 1.f},        // object id
        {mask(NO, 8, {9}), 0.f}, {mask(NO, NO, {5, 42}), 1.f},  // handle
    };
    for (const auto& c : cases) {
        MonoMaskPass pass("m", c.mask);
        EXPECT_EQ(sample(pass, hit).r, c.expected);
    }
    RgbMaskPass rgb("rgb", mask(3, NO, {}), mask(NO, 8, {}), mask(NO, NO, {42}));
    EXPECT_EQ(sample(rgb, hit), Rgb(1.f, 0.f, 1.f));
    EXPECT_EQ(lineOf(rgb), "renderPass RgbMaskPass rgb\n");
}

TEST_F(RenderPassesTest, DebugPassClassifiesTheHit) {
    NativeMtlData glossy;
    glossy.reflect.setValue(XYZ(0.5f));
    NativeMtl lambert(nullptr, 1, XYZ(0.5f));
    NativeMtl modular(nullptr, 2, glossy);
    NativeMtlData seeThrough;
    seeThrough.opacity.setValue(XYZ(1.f, 0.5f, 1.f));
    NativeMtl translucent(nullptr, 3, seeThrough);
    const ColorOrMap<XYZ> white(XYZ::WHITE);
    NonShadedMtl nonShaded(4, white, white, true, true, true, true, true, false);
    PlainMtl noShadows(5);
    noShadows.visibilityMask = 0;
    Sphere sphere{AffineTm()};

    const struct {
        const char* what;
        const Abstract::Primitive* primitive;
        const Abstract::Material* material;
        Rgb expected;
    } cases[] = {
        {"lambert", triangle, &lambert, Rgb(0.f, 0.f, 0.f)},
        {"glossy", triangle, &modular, Rgb(0.f, 1.f, 0.f)},
        {"partly transparent", triangle, &translucent, Rgb(0.5f, 0.f, 0.f)},
        {"lambert on a sphere", &sphere, &lambert, Rgb(0.f, 0.f, 0.5f)},
        {"non-shaded", triangle, &nonShaded, Rgb(0.f, 0.f, 0.5f)},
        {"no shadows, no bsdf", &sphere, &noShadows, Rgb(1.f, 1.f, 1.f)},
    };
    for (const auto& c : cases) {
        Rarazo::ShadeContext ctx = hit;
        ctx.primitive = c.primitive;
        ctx.material = c.material;
        DebugPass pass("debug");
        expectRgbNear(sample(pass, ctx), c.expected, 0.f, c.what);
    }
}

}  // namespace

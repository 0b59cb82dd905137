#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "components/samplers/MultiplyWithCarryRandom.h"
#include "scene/materials/Fresnel.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "scene/materials/bsdf/NativeLayers.h"
#include "scene/materials/bsdf/NoBsdf.h"
#include "scene/materials/bsdf/PathMedia.h"
#include "tests/scene/materials/bsdf/BsdfTestSupport.h"

// The per-hit set-up of the native material: media along the path, Fresnel, energy conservation
// between the layers, thin glass, and the tangent frame.

namespace {

using BsdfTest::atAngle;

// A constant scalar or colour map.
class ConstantMap : public Abstract::Map {
public:
    explicit ConstantMap(float v) : v(v) {}
    XYZ evalColor(const Rarazo::ShadeContext&) const override { return XYZ(v); }
    float evalScalar(const Rarazo::ShadeContext&) const override { return v; }
    Dir evalBump(const Rarazo::ShadeContext&) const override { return Dir::ZERO; }
    void getBitmap(Rarazo::Bitmap<XYZ>&) const override {}

private:
    float v;
};

// A hit on the xy plane seen from direction `incidence` degrees off +z (from behind when the
// normals are flipped by the caller).
Rarazo::ShadeContext hitAt(float incidence) {
    Rarazo::ShadeContext ctx;
    ctx.N = Dir::UNIT_Z;
    ctx.hit.shadingNormal = Dir::UNIT_Z;
    ctx.hit.geometricNormal = Dir::UNIT_Z;
    ctx.d = -atAngle(incidence);
    return ctx;
}

NativeMtlData glass(float reflect, float refract, float ior) {
    NativeMtlData d;
    d.reflect.setValue(XYZ(reflect));
    d.refract.setValue(XYZ(refract));
    d.refractIor.setValue(ior - 1.f);
    d.reflectFresnel.setValue(ior - 1.f);
    d.attenuation = XYZ(0.1f, 0.2f, 0.3f);
    return d;
}

void expectGrey(const XYZ& c, float v, float tolerance = 1e-6f) {
    EXPECT_NEAR(c.x, v, tolerance);
    EXPECT_NEAR(c.y, v, tolerance);
    EXPECT_NEAR(c.z, v, tolerance);
}

// Random parameters (colours beyond white, glossiness and indices outside their ranges, thin
// glass, hits from either side): every weight is finite and non-negative, the four never sum
// above white, roughnesses stay in [0, 1].
TEST(NativeLayersTest, WeightsNeverExceedWhite) {
    MultiplyWithCarryRandom rng(2024);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * rng.nextFloat(); };
    auto color = [&] { return XYZ(uniform(0, 1.4f), uniform(0, 1.4f), uniform(-0.1f, 1.2f)); };
    NativeMtl material(nullptr, 1, XYZ::BLACK);
    for (int i = 0; i < 2000; ++i) {
        NativeMtlData d;
        d.diffuse.setValue(color());
        d.reflect.setValue(color());
        d.translucency.setValue(color());
        if (i % 3) d.refract.setValue(color());
        d.reflectGlossiness.setValue(uniform(-0.3f, 1.3f));
        d.refractGlossiness.setValue(uniform(-0.3f, 1.3f));
        d.reflectFresnel.setValue(uniform(-2.f, 2.f));
        d.refractIor.setValue(uniform(-1.5f, 2.f));
        d.twosidedGlass = i % 4 == 0;
        Rarazo::ShadeContext ctx = hitAt(uniform(0.f, 180.f));
        ctx.hit.geometricNormal = normalize(Dir(uniform(-0.3f, 0.3f), 0.f, 1.f));
        NativeLayers::prepare(d, &material, ctx);
        const BsdfComponents& w = ctx.bsdf.weights;
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(w[k].isFinite());
            ASSERT_GE(w[k].minComponent(), 0.f) << "case " << i << " component " << k;
        }
        ASSERT_LE(w.sum().maxComponent(), 1.f + 1e-5f) << "case " << i;
        if (d.twosidedGlass) {
            ASSERT_TRUE(w.refract.isBlack());
        }
        ASSERT_GE(ctx.bsdf.reflectRoughness, 0.f);
        ASSERT_LE(ctx.bsdf.reflectRoughness, 1.f);
        ASSERT_GE(ctx.bsdf.refractRoughness, 0.f);
        ASSERT_LE(ctx.bsdf.refractRoughness, 1.f);
        ASSERT_TRUE(std::isfinite(ctx.bsdf.refractExponent));
    }
}

TEST(NativeLayersTest, FresnelSplitsReflectionAndRefraction) {
    NativeMtl material(nullptr, 1, XYZ::BLACK);
    // Equal indices on both sides: no reflection at all, the refraction keeps its colour.
    NativeMtlData d = glass(1.f, 0.7f, 1.f);
    d.diffuse.setValue(XYZ(0.5f));
    Rarazo::ShadeContext ctx = hitAt(30);
    NativeLayers::prepare(d, &material, ctx);
    expectGrey(ctx.bsdf.weights.reflect, 0.f);
    expectGrey(ctx.bsdf.weights.refract, 0.7f);
    expectGrey(ctx.bsdf.weights.diffuse, 0.3f);  // what is left of white

    // Glass of index 1.5 at normal incidence reflects 4%; the layers below share the rest.
    d = glass(1.f, 1.f, 1.5f);
    d.diffuse.setValue(XYZ(1.f));
    ctx = hitAt(0);
    NativeLayers::prepare(d, &material, ctx);
    expectGrey(ctx.bsdf.weights.reflect, 0.04f, 1e-5f);
    expectGrey(ctx.bsdf.weights.refract, 0.96f, 1e-5f);
    expectGrey(ctx.bsdf.weights.diffuse, 0.f, 1e-5f);
    const MediumRecord& inside = ctx.bsdf.nextMedium;
    EXPECT_EQ(inside.material, &material);
    EXPECT_FLOAT_EQ(inside.ior, 1.5f);
    EXPECT_FLOAT_EQ(inside.attenuation[2], 0.3f);
    EXPECT_EQ(ctx.bsdf.currentMedium.material, nullptr);
    EXPECT_NEAR(ctx.bsdf.refractExponent, 1.f + PhongLobe::MAX_PHONG_EXPONENT, 20.f);

    // A Fresnel index of zero or below falls back to the refraction index.
    d.reflectFresnel.setValue(-1.f);
    ctx = hitAt(0);
    NativeLayers::prepare(d, &material, ctx);
    expectGrey(ctx.bsdf.weights.reflect, 0.04f, 1e-5f);

    // Without refraction the Fresnel term is air against reflectFresnel + 1, and the media pass
    // through unchanged.
    NativeMtlData opaque;
    opaque.reflect.setValue(XYZ(1.f));
    opaque.reflectFresnel.setValue(0.5f);
    opaque.diffuse.setValue(XYZ(0.8f));
    ctx = hitAt(60);
    NativeLayers::prepare(opaque, &material, ctx);
    const float f = Fresnel::dielectric(0.5f, 1.f, 1.5f);
    expectGrey(ctx.bsdf.weights.reflect, f, 1e-6f);
    expectGrey(ctx.bsdf.weights.diffuse, std::min(0.8f, 1.f - f), 1e-6f);
    EXPECT_EQ(ctx.bsdf.refractRoughness, 0.f);
    EXPECT_EQ(ctx.bsdf.nextMedium.material, nullptr);
}

// A ray inside the glass meeting its surface beyond the critical angle: everything that would
// refract is reflected; when the reflection alone takes all of white the other layers are black.
TEST(NativeLayersTest, TotalInternalReflectionMovesRefractionIntoReflection) {
    NativeMtl material(nullptr, 1, XYZ::BLACK);
    NativeMtlData d = glass(0.5f, 0.5f, 1.5f);
    d.diffuse.setValue(XYZ(0.9f));
    Rarazo::ShadeContext entering = hitAt(20);
    NativeLayers::prepare(d, &material, entering);
    // The refracted ray goes down through the slab and meets its lower face at 60 degrees; the
    // normals face the ray.
    Rarazo::ShadeContext leaving = hitAt(60);
    leaving.parent = &entering;
    NativeLayers::prepare(d, &material, leaving);
    EXPECT_EQ(leaving.bsdf.currentMedium.material, &material);
    EXPECT_FLOAT_EQ(leaving.bsdf.currentMedium.ior, 1.5f);
    EXPECT_EQ(leaving.bsdf.nextMedium.material, nullptr);
    expectGrey(leaving.bsdf.weights.refract, 0.f);
    expectGrey(leaving.bsdf.weights.reflect, 1.f, 1e-6f);  // R F + T' with F = 1
    expectGrey(leaving.bsdf.weights.diffuse, 0.f, 1e-6f);

    // Below the critical angle the same face refracts.
    Rarazo::ShadeContext through = hitAt(20);
    through.parent = &entering;
    NativeLayers::prepare(d, &material, through);
    EXPECT_GT(through.bsdf.weights.refract.y, 0.4f);
}

TEST(NativeLayersTest, SeenFromBehindLosesDiffuseAndReflection) {
    NativeMtl material(nullptr, 1, XYZ::BLACK);
    NativeMtlData d;
    d.diffuse.setValue(XYZ(0.4f));
    d.reflect.setValue(XYZ(1.f));
    d.reflectFresnel.setValue(0.5f);
    d.translucency.setValue(XYZ(0.3f));
    for (int which = 0; which < 2; ++which) {
        Rarazo::ShadeContext ctx = hitAt(30);
        if (which == 0) ctx.hit.geometricNormal = -Dir::UNIT_Z;  // behind the geometric normal
        if (which == 1) ctx.N = -Dir::UNIT_Z;                    // behind the shading normal
        NativeLayers::prepare(d, &material, ctx);
        expectGrey(ctx.bsdf.weights.diffuse, 0.f);
        expectGrey(ctx.bsdf.weights.reflect, 0.f);
        // Behind the geometric normal only, the Fresnel cosine is still that of the shading
        // normal and translucency keeps its share; behind the shading normal the cosine is
        // clamped to grazing, where the (dropped) reflection takes everything.
        if (which == 0) {
            EXPECT_GT(ctx.bsdf.weights.translucency.y, 0.29f);
        }
    }
}

// Thin glass renders its transmission through the opacity: no refraction weight, the other
// layers scaled up so that their sum is what all four summed to.
TEST(NativeLayersTest, TwosidedGlassFoldsRefractionIntoTheOtherLayers) {
    NativeMtl material(nullptr, 1, XYZ::BLACK);
    NativeMtlData d = glass(0.5f, 0.6f, 1.5f);
    d.diffuse.setValue(XYZ(0.2f, 0.1f, 0.3f));
    d.translucency.setValue(XYZ(0.1f));
    Rarazo::ShadeContext plain = hitAt(40);
    NativeLayers::prepare(d, &material, plain);
    d.twosidedGlass = true;
    Rarazo::ShadeContext thin = hitAt(40);
    NativeLayers::prepare(d, &material, thin);
    EXPECT_TRUE(thin.bsdf.weights.refract.isBlack());
    const XYZ before = plain.bsdf.weights.sum(), after = thin.bsdf.weights.sum();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 1e-6f);
    const BsdfComponents& p = plain.bsdf.weights;
    const XYZ k = before / (p.diffuse + p.translucency + p.reflect);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(thin.bsdf.weights.reflect[i], p.reflect[i] * k[i], 1e-6f);
        EXPECT_NEAR(thin.bsdf.weights.diffuse[i], p.diffuse[i] * k[i], 1e-6f);
    }
}

// Media along a path: air -> water (entering) -> glass inside the water (entering) -> a bounce
// inside the glass -> the glass surface again (leaving, back into water).
TEST(PathMediaTest, NestedMediaAlongThePath) {
    NativeMtl water(nullptr, 1, XYZ::BLACK), glassMtl(nullptr, 2, XYZ::BLACK);
    const NativeMtlData waterData = glass(0.f, 1.f, 1.33f);
    const NativeMtlData glassData = glass(0.f, 1.f, 1.5f);
    const Dir down = normalize(Dir(0.1f, 0.f, -1.f));
    const Dir up = normalize(Dir(0.1f, 0.f, 1.f));

    Rarazo::ShadeContext a = hitAt(0);  // camera ray hits the water
    a.d = down;
    NativeLayers::prepare(waterData, &water, a);
    EXPECT_EQ(a.bsdf.currentMedium.material, nullptr);
    EXPECT_EQ(a.bsdf.nextMedium.material, &water);

    Rarazo::ShadeContext b = hitAt(0);  // refracted on, hits the glass inside the water
    b.parent = &a;
    b.d = down;
    NativeLayers::prepare(glassData, &glassMtl, b);
    EXPECT_EQ(b.bsdf.currentMedium.material, &water);
    EXPECT_EQ(b.bsdf.nextMedium.material, &glassMtl);

    Rarazo::ShadeContext c = hitAt(0);  // inside the glass, a thin translucent speck
    c.parent = &b;
    c.d = down;
    NativeMtlData speck;
    speck.diffuse.setValue(XYZ(0.5f));
    NativeLayers::prepare(speck, &water /* any non-refracting material */, c);
    EXPECT_EQ(c.bsdf.currentMedium.material, &glassMtl);
    EXPECT_EQ(c.bsdf.nextMedium.material, &glassMtl);

    Rarazo::ShadeContext e = hitAt(0);  // goes on and meets the glass surface from inside
    e.parent = &c;
    e.d = down;
    // The ray crossed c's surface (it goes down through it), whose media are both glass.
    NativeLayers::prepare(glassData, &glassMtl, e);
    EXPECT_EQ(e.bsdf.currentMedium.material, &glassMtl);
    EXPECT_EQ(e.bsdf.nextMedium.material, &water);
    EXPECT_FLOAT_EQ(e.bsdf.nextMedium.ior, 1.33f);

    // A reflected ray stays in the parent's medium.
    Rarazo::ShadeContext r = hitAt(0);
    r.parent = &a;
    r.d = up;
    EXPECT_EQ(PathMedia::incoming(r).material, nullptr);
    // Without a parent: the outer medium.
    EXPECT_EQ(PathMedia::incoming(hitAt(0)).ior, 1.f);
}

// The full prepare of the BSDFs a NativeMtl builds.
TEST(NativeLayersTest, PrepareOfTheNativeBsdfs) {
    NativeMtlData d;
    d.diffuse.setValue(XYZ(0.5f));
    d.reflect.setValue(XYZ(1.f));
    d.reflectFresnel.setValue(0.5f);
    d.reflectGlossiness.setValue(0.4f);
    d.anisotropy.setValue(0.8f);
    d.brdfType = NativeMtlData::WARD;
    NativeMtl ward(nullptr, 1, d);
    ASSERT_NE(dynamic_cast<const ModularBsdf<WardLobe>*>(ward.getBsdf()), nullptr);
    Rarazo::ShadeContext ctx = hitAt(30);
    ward.getBsdf()->prepare(ctx);
    float ax, ay;
    WardLobe::alphas(0.6f, 0.8f, ax, ay);
    EXPECT_FLOAT_EQ(ctx.bsdf.reflectExponent, ax);
    EXPECT_FLOAT_EQ(ctx.bsdf.reflectExponent2, ay);
    EXPECT_NEAR(ctx.bsdf.reflectRoughness, 0.6f, 1e-6f);
    EXPECT_TRUE(ctx.bsdf.emission.isBlack());
    EXPECT_NEAR(dot(ctx.bsdf.u, ctx.bsdf.v), 0.f, 1e-6f);
    EXPECT_NEAR(dot(cross(ctx.bsdf.u, ctx.bsdf.v), ctx.bsdf.n), 1.f, 1e-6f);

    d.brdfType = NativeMtlData::PHONG;
    NativeMtl phong(nullptr, 2, d);
    phong.getBsdf()->prepare(ctx);
    EXPECT_FLOAT_EQ(ctx.bsdf.reflectExponent, PhongLobe::glossinessToExponent(0.6f));

    // Lambert: the diffuse colour on the front, black behind; nothing else.
    NativeMtl lambert(nullptr, 3, XYZ(0.3f, 0.4f, 1.5f));
    ASSERT_NE(dynamic_cast<const LambertBrdf*>(lambert.getBsdf()), nullptr);
    ctx = hitAt(10);
    lambert.getBsdf()->prepare(ctx);
    EXPECT_EQ(ctx.bsdf.weights.diffuse, XYZ(0.3f, 0.4f, 1.f));
    EXPECT_TRUE(ctx.bsdf.weights.reflect.isBlack());
    EXPECT_EQ(ctx.bsdf.reflectRoughness, 1.f);
    ctx.hit.geometricNormal = -Dir::UNIT_Z;
    lambert.getBsdf()->prepare(ctx);
    EXPECT_TRUE(ctx.bsdf.weights.diffuse.isBlack());

    NoBsdf none;
    ctx = hitAt(10);
    none.prepare(ctx);
    EXPECT_TRUE(ctx.bsdf.weights.sum().isBlack());
}

// prepare of every BSDF a NativeMtl can own, on hits with a zero, NaN or tangent shading normal,
// a zero geometric normal or a zero ray direction, then eval and sample on the block: nothing
// non-finite, no negative weight, a unit frame normal.
TEST(NativeLayersTest, DegenerateHitsGiveFiniteBlocks) {
    const float nan = std::nanf("");
    std::vector<std::unique_ptr<NativeMtl>> materials;
    materials.push_back(std::make_unique<NativeMtl>(nullptr, 1, XYZ(0.5f)));  // Lambert
    for (int type = 0; type < 4; ++type) {
        for (float anisotropy : {0.5f, 0.8f}) {
            NativeMtlData d = glass(0.6f, 0.5f, 1.5f);
            d.diffuse.setValue(XYZ(0.3f));
            d.translucency.setValue(XYZ(0.1f));
            d.reflectGlossiness.setValue(0.4f);
            d.refractGlossiness.setValue(0.3f);
            d.anisotropy.setValue(anisotropy);
            d.brdfType = type;
            d.twosidedGlass = anisotropy > 0.5f;
            materials.push_back(std::make_unique<NativeMtl>(nullptr, 2, d));
        }
    }
    struct Hit {
        const char* name;
        Dir n, ng, d;
    } hits[] = {
        {"zero shading normal", Dir::ZERO, Dir::UNIT_Z, -Dir::UNIT_Z},
        {"NaN shading normal", Dir(nan, nan, nan), Dir::UNIT_Z, -Dir::UNIT_Z},
        {"zero geometric normal", Dir::UNIT_Z, Dir::ZERO, -atAngle(30)},
        {"zero direction", Dir::UNIT_Z, Dir::UNIT_Z, Dir::ZERO},
        {"tangent ray", Dir::UNIT_Z, Dir::UNIT_Z, Dir::UNIT_X},
        {"opposed normals", Dir::UNIT_Z, -Dir::UNIT_Z, -atAngle(10)},
    };
    BsdfTest::CountingSampler sampler(3);
    MultiplyWithCarryRandom rng(4);
    for (const auto& material : materials) {
        for (const Hit& h : hits) {
            SCOPED_TRACE(h.name);
            Rarazo::ShadeContext ctx;
            ctx.N = h.n;
            ctx.hit.shadingNormal = h.n;
            ctx.hit.geometricNormal = h.ng;
            ctx.d = h.d;
            material->getBsdf()->prepare(ctx);
            const Rarazo::BsdfBlock& b = ctx.bsdf;
            ASSERT_NEAR(length(b.n), 1.f, 1e-5f);
            for (int k = 0; k < 4; ++k) {
                ASSERT_TRUE(b.weights[k].isFinite());
                ASSERT_GE(b.weights[k].minComponent(), 0.f);
            }
            ASSERT_TRUE(std::isfinite(b.reflectExponent) && std::isfinite(b.reflectExponent2) &&
                        std::isfinite(b.refractExponent));
            Vector2 u[8];
            fillUniform2D(rng, 8, u);
            Dir wi[8];
            BsdfComponents v[8];
            float p[8];
            const Dir wo = -ctx.d;
            material->getBsdf()->sample(b, wo, sampler, u, 8, wi, v, p);
            for (int i = 0; i < 8; ++i) {
                ASSERT_TRUE(wi[i].isFinite());
                ASSERT_TRUE(v[i].sum().isFinite());
                ASSERT_TRUE(std::isfinite(p[i]) && p[i] >= 0.f);
            }
        }
    }
}

// The frame about the normal, rotated by the anisotropy rotation (constant or mapped) only when
// the material is anisotropic.
TEST(NativeMtlFrameTest, TangentFrameRotation) {
    const Dir n = normalize(Dir(0.3f, -0.2f, 0.9f));
    Rarazo::ShadeContext ctx = hitAt(0);
    Dir u0, v0;
    BsdfMath::frame(n, u0, v0);

    NativeMtlData d;
    d.reflect.setValue(XYZ(1.f));
    d.anisotropyRotation.setValue(0.125f);  // 45 degrees
    NativeMtl iso(nullptr, 1, d);
    Dir u, v;
    iso.tangentFrame(ctx, n, u, v);
    EXPECT_NEAR(dot(u, u0), 1.f, 1e-6f);

    d.anisotropy.setValue(0.7f);
    NativeMtl aniso(nullptr, 2, d);
    ASSERT_TRUE(aniso.anisotropic);
    aniso.tangentFrame(ctx, n, u, v);
    const float c = std::sqrt(0.5f);
    EXPECT_NEAR(dot(u, u0), c, 1e-5f);
    EXPECT_NEAR(dot(u, v0), c, 1e-5f);
    EXPECT_NEAR(dot(v, n), 0.f, 1e-6f);
    EXPECT_NEAR(dot(cross(u, v), n), 1.f, 1e-5f);

    ConstantMap quarter(0.25f);  // 90 degrees through the map, amount 1
    d.anisotropyRotation = ColorOrMap<float>(0.f, 1.f, &quarter);
    NativeMtl mapped(nullptr, 3, d);
    mapped.tangentFrame(ctx, n, u, v);
    EXPECT_NEAR(dot(u, v0), 1.f, 1e-5f);
    EXPECT_NEAR(dot(v, -u0), 1.f, 1e-5f);

    // Normals along z use the x axis as auxiliary axis.
    BsdfMath::frame(Dir::UNIT_Z, u, v);
    EXPECT_NEAR(length(u), 1.f, 1e-6f);
    EXPECT_NEAR(dot(cross(u, v), Dir::UNIT_Z), 1.f, 1e-6f);
}

}  // namespace

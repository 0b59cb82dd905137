#include "scene/materials/bsdf/NativeLayers.h"

#include <algorithm>

#include "scene/materials/Fresnel.h"
#include "scene/materials/NativeMtlData.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/PathMedia.h"
#include "scene/materials/bsdf/PhongLobe.h"

namespace NativeLayers {

void prepare(const NativeMtlData& data, const Abstract::Material* self, Rarazo::ShadeContext& ctx) {
    Rarazo::BsdfBlock& b = ctx.bsdf;
    b.emission = XYZ::BLACK;
    b.n = BsdfMath::unitOr(ctx.N, BsdfMath::unitOr(ctx.Ng(), Dir::UNIT_Z));
    b.currentMedium = PathMedia::incoming(ctx);

    // Media and the indices of the Fresnel term. The Fresnel index of an entering ray is the
    // material's own `reflectFresnel` + 1 unless that is not positive; a leaving ray sees the
    // medium it returns to.
    const float fresnelIor = data.reflectFresnel.eval(ctx) + 1.f;
    float eta1 = 1.f, eta2 = fresnelIor;
    if (!data.refract.isAbsent()) {
        if (self && b.currentMedium.material == self) {
            b.nextMedium = PathMedia::outside(ctx, self);
            eta2 = b.nextMedium.ior;
        } else {
            MediumRecord inside;
            inside.material = self;
            inside.attenuation[0] = data.attenuation.x;
            inside.attenuation[1] = data.attenuation.y;
            inside.attenuation[2] = data.attenuation.z;
            inside.ior = data.refractIor.eval(ctx) + 1.f;
            b.nextMedium = inside;
            if (!(fresnelIor > 0.f)) eta2 = inside.ior;
        }
        eta1 = b.currentMedium.ior;
        b.refractRoughness = std::clamp(1.f - data.refractGlossiness.eval(ctx), 0.f, 1.f);
    } else {
        b.nextMedium = b.currentMedium;
        b.refractRoughness = 0.f;
    }
    b.reflectRoughness = std::clamp(1.f - data.reflectGlossiness.eval(ctx), 0.f, 1.f);

    const float cosTheta = std::clamp(-dot(b.n, ctx.d), 0.0001f, 1.f);
    const float f = Fresnel::dielectric(cosTheta, std::max(eta1, MIN_IOR), std::max(eta2, MIN_IOR));

    // Energy conservation from the top layer down: the Fresnel-weighted reflection takes its
    // share first, refraction, translucency and diffuse get what is left of white in turn.
    const XYZ black = XYZ::BLACK, white = XYZ::WHITE;
    const XYZ t = max(data.refract.eval(ctx), black);
    const XYZ d = max(data.diffuse.eval(ctx), black);
    const XYZ l = max(data.translucency.eval(ctx), black);
    XYZ rf = min(f * max(data.reflect.eval(ctx), black), white);
    XYZ tc = min(t + rf, white) - rf;
    const XYZ lc = min(l + rf + tc, white) - (rf + tc);
    XYZ dc = min(d + rf + tc + lc, white) - (rf + tc + lc);
    if (f > 0.999f) {  // total internal reflection: what would refract is reflected
        rf += tc;
        tc = black;
    }
    if (dot(ctx.Ng(), ctx.d) > 0.f || dot(b.n, ctx.d) > 0.f) {  // seen from behind
        dc = black;
        rf = black;
    }
    XYZ lcScaled = lc;
    if (data.twosidedGlass) {
        // Thin glass renders its transmission through the opacity; the other layers are scaled
        // up to keep the surface's total.
        const XYZ s = dc + lc + rf;
        XYZ k;
        for (int i = 0; i < 3; ++i) k[i] = (s[i] + tc[i]) / std::max(s[i], 1e-6f);
        dc *= k;
        lcScaled = lc * k;
        rf *= k;
        tc = black;
    }
    b.weights.diffuse = dc;
    b.weights.translucency = lcScaled;
    b.weights.reflect = rf;
    b.weights.refract = tc;
    b.refractExponent = PhongLobe::glossinessToExponent(b.refractRoughness);
}

}  // namespace NativeLayers

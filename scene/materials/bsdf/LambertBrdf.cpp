#include "scene/materials/bsdf/LambertBrdf.h"

#include <algorithm>

#include "scene/materials/NativeMtl.h"
#include "scene/materials/SampleSource.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/PathMedia.h"

namespace {
constexpr float MIN_SAMPLED_COS = 0.001f;
}

LambertBrdf::LambertBrdf(const NativeMtl* material) : material(material) {}

void LambertBrdf::prepare(Rarazo::ShadeContext& ctx) const {
    Rarazo::BsdfBlock& b = ctx.bsdf;
    b.emission = XYZ::BLACK;
    b.n = BsdfMath::unitOr(ctx.N, BsdfMath::unitOr(ctx.Ng(), Dir::UNIT_Z));
    material->tangentFrame(ctx, b.n, b.u, b.v);
    PathMedia::passThrough(ctx);
    b.reflectRoughness = b.refractRoughness = 1.f;
    b.reflectExponent = b.reflectExponent2 = b.refractExponent = 1.f;
    b.weights = BsdfComponents{};
    if (dot(ctx.Ng(), ctx.d) < 0.f) {
        b.weights.diffuse = min(max(material->data.diffuse.eval(ctx), XYZ::BLACK), XYZ::WHITE);
    }
}

void LambertBrdf::eval(const Rarazo::BsdfBlock& block, const Dir&, const Dir* wi, int n,
                       BsdfComponents* values, float* pdfs) const {
    const XYZ value = block.weights.diffuse * INV_PI;
    for (int i = 0; i < n; ++i) {
        values[i] = BsdfComponents{};
        const float c = dot(block.n, wi[i]);
        if (c > 0.f) {
            values[i].diffuse = value;
            pdfs[i] = c * INV_PI;
        } else {
            pdfs[i] = 0.f;
        }
    }
}

void LambertBrdf::sample(const Rarazo::BsdfBlock& block, const Dir&,
                         Abstract::SampleSource& sampler, const Vector2* u, int n, Dir* wiOut,
                         BsdfComponents* values, float* pdfs) const {
    const XYZ value = block.weights.diffuse * INV_PI;
    for (int i = 0; i < n; ++i) {
        Vector2 s = u[i];
        Dir w;
        float c = 0.f;
        for (int attempt = 0;; ++attempt) {
            w = Warps::cosineWeighted(block.u, block.v, block.n, s.x, s.y);
            c = dot(block.n, w);
            if (c > MIN_SAMPLED_COS || attempt == MAX_RETRIES) break;
            sampler.getSamples2D(RETRY_DIMENSION, 1, &s);
        }
        values[i] = BsdfComponents{};
        if (c > MIN_SAMPLED_COS) {
            wiOut[i] = w;
            values[i].diffuse = value;
            pdfs[i] = c * INV_PI;
        } else {
            wiOut[i] = block.n;
            pdfs[i] = 0.f;
        }
    }
}

int LambertBrdf::sampleSpecular(const Rarazo::BsdfBlock&, const Dir&, float, Dir&, XYZ&,
                                float&) const {
    return 0;
}

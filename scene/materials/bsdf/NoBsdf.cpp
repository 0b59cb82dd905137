#include "scene/materials/bsdf/NoBsdf.h"

#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/PathMedia.h"

void NoBsdf::prepare(Rarazo::ShadeContext& ctx) const {
    Rarazo::BsdfBlock& b = ctx.bsdf;
    b.weights = BsdfComponents{};
    b.emission = XYZ::BLACK;
    b.n = BsdfMath::unitOr(ctx.N, BsdfMath::unitOr(ctx.Ng(), Dir::UNIT_Z));
    BsdfMath::frame(b.n, b.u, b.v);
    b.reflectRoughness = b.refractRoughness = 1.f;
    PathMedia::passThrough(ctx);
}

void NoBsdf::eval(const Rarazo::BsdfBlock&, const Dir&, const Dir*, int n, BsdfComponents* values,
                  float* pdfs) const {
    for (int i = 0; i < n; ++i) {
        values[i] = BsdfComponents{};
        pdfs[i] = 0.f;
    }
}

void NoBsdf::sample(const Rarazo::BsdfBlock& block, const Dir&, Abstract::SampleSource&,
                    const Vector2*, int n, Dir* wiOut, BsdfComponents* values, float* pdfs) const {
    for (int i = 0; i < n; ++i) {
        wiOut[i] = block.n;
        values[i] = BsdfComponents{};
        pdfs[i] = 0.f;
    }
}

int NoBsdf::sampleSpecular(const Rarazo::BsdfBlock&, const Dir&, float, Dir&, XYZ&, float&) const {
    return 0;
}

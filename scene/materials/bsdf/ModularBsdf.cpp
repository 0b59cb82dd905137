#include "scene/materials/bsdf/ModularBsdf.h"

#include <algorithm>
#include <cmath>

#include "core/Exception.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/SampleSource.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/NativeLayers.h"

namespace {

using Rarazo::BsdfBlock;

/// Below this roughness a reflection or refraction is perfectly specular: it takes no part in
/// eval and sample, only in sampleSpecular.
constexpr float SPECULAR_ROUGHNESS = 1e-6f;
/// Smallest total component weight eval and sample act on.
constexpr float MIN_TOTAL_WEIGHT = 1e-6f;
/// Smallest total specular weight sampleSpecular acts on.
constexpr float MIN_SPECULAR_WEIGHT = 5e-8f;
/// |cos| a sampled direction needs on its side of the surface to be kept.
constexpr float MIN_SAMPLED_COS = 0.001f;
/// Values and pdfs below this are not added.
constexpr float MIN_CONTRIBUTION = 1e-6f;

enum Component { DIFFUSE, TRANSLUCENCY, REFLECT, REFRACT };

/// The non-specular components of a block and the probabilities of choosing them, in proportion
/// to the mean of their weights.
struct Mixture {
    XYZ color[4];
    float probability[4];
    float cumulative[4];
    float total;

    explicit Mixture(const BsdfBlock& b) {
        color[DIFFUSE] = b.weights.diffuse;
        color[TRANSLUCENCY] = b.weights.translucency;
        color[REFLECT] = b.reflectRoughness >= SPECULAR_ROUGHNESS ? b.weights.reflect : XYZ::BLACK;
        color[REFRACT] = b.refractRoughness >= SPECULAR_ROUGHNESS ? b.weights.refract : XYZ::BLACK;
        float sum = 0.f;
        for (int i = 0; i < 4; ++i) {
            sum += std::fmax(color[i].average(), 0.f);  // NaN counts as 0
            cumulative[i] = sum;
        }
        total = sum;
        const float inv = valid() ? 1.f / total : 0.f;
        for (int i = 0; i < 4; ++i) {
            probability[i] = (cumulative[i] - (i ? cumulative[i - 1] : 0.f)) * inv;
        }
    }

    bool valid() const { return total >= MIN_TOTAL_WEIGHT; }

    /// The component whose share of [0, total) holds u * total, and u rescaled to [0, 1) within
    /// that share. Rounding at the top end (and a NaN u) falls to the last component present.
    int choose(float u, float& rescaled) const {
        const float x = u * total;
        float lower = 0.f;
        for (int i = 0; i < 4; ++i) {
            if (x < cumulative[i]) {
                rescaled =
                    std::clamp((x - lower) / (cumulative[i] - lower), 0.f, BsdfMath::ONE_MINUS_EPS);
                return i;
            }
            lower = cumulative[i];
        }
        rescaled = BsdfMath::ONE_MINUS_EPS;
        int last = REFRACT;
        while (last > DIFFUSE && !(probability[last] > 0.f)) --last;
        return last;
    }
};

/// eta_1 / eta_2 of the block's media.
float relativeIor(const BsdfBlock& b) {
    return std::max(b.currentMedium.ior, NativeLayers::MIN_IOR) /
           std::max(b.nextMedium.ior, NativeLayers::MIN_IOR);
}

/// The glossy refraction lobe for one wo: a cosine-power lobe with the refraction exponent m about
/// the refracted direction t (the mirror direction under total internal reflection),
/// pdf = (m + 1)/(2 pi) cos^m and value s (m + 1)/(2 pi) cos^m / max(g4 cos_o, |cos_i|), the
/// Ashikhmin-shaped denominator that keeps f |cos_i| <= pdf; s = eta^2 scales the radiance of a
/// true refraction unless the block suppresses it.
struct RefractionLobe {
    Dir t, u, v;
    float exponent = 1.f, norm = 0.f, invExponent1 = 0.5f, scale = 1.f, g4CosO = 0.f;

    RefractionLobe() = default;
    RefractionLobe(const BsdfBlock& b, const Dir& wo) {
        const float eta = relativeIor(b);
        const bool refracted = BsdfMath::refract(wo, b.n, eta, t);
        t = BsdfMath::unitOr(t, -b.n);
        BsdfMath::frame(t, u, v);
        exponent = std::fmax(b.refractExponent, 0.f);
        norm = (exponent + 1.f) * INV_TWO_PI;
        invExponent1 = 1.f / (exponent + 1.f);
        scale = refracted && !b.noEtaSquared ? eta * eta : 1.f;
        g4CosO = BsdfMath::g4(b.refractRoughness) * dot(b.n, wo);
    }
};

/// Everything eval needs of one block and wo, shared by eval and sample.
template <class Lobe>
struct Evaluator {
    const BsdfBlock& b;
    const Mixture mix;
    const bool glossy, refracting;
    typename Lobe::State lobe{};
    RefractionLobe refraction;

    // The lobes are set up whenever `choose` can pick them, eval adds them above a probability of
    // 1e-6.
    Evaluator(const BsdfBlock& b, const Dir& wo)
        : b(b),
          mix(b),
          glossy(mix.valid() && mix.probability[REFLECT] > MIN_CONTRIBUTION),
          refracting(mix.valid() && mix.probability[REFRACT] > MIN_CONTRIBUTION) {
        if (mix.probability[REFLECT] > 0.f) lobe = Lobe::begin(b, wo);
        if (mix.probability[REFRACT] > 0.f) refraction = RefractionLobe(b, wo);
    }

    void eval(const Dir& wo, const Dir* wi, int n, BsdfComponents* values, float* pdfs) const {
        for (int i = 0; i < n; ++i) {
            values[i] = BsdfComponents{};
            pdfs[i] = 0.f;
        }
        if (!mix.valid()) return;
        const XYZ diffuse = mix.color[DIFFUSE] * INV_PI;
        const XYZ translucency = mix.color[TRANSLUCENCY] * INV_PI;
        const float pdfDiffuse = mix.probability[DIFFUSE] * INV_PI;
        const float pdfTranslucency = mix.probability[TRANSLUCENCY] * INV_PI;
        const float pReflect = mix.probability[REFLECT];
        const float pdfRefract = mix.probability[REFRACT] * refraction.norm;
        const float valueRefract = refraction.scale * refraction.norm;
        for (int i = 0; i < n; ++i) {
            BsdfComponents& v = values[i];
            const float c = dot(b.n, wi[i]);
            float pdf = 0.f;
            if (c > 1e-6f) {
                v.diffuse = diffuse;
                pdf = c * pdfDiffuse;
                float f, p;
                if (glossy && Lobe::eval(lobe, b, wo, wi[i], c, f, p) &&
                    p * pReflect > MIN_CONTRIBUTION) {
                    v.reflect = mix.color[REFLECT] * f;
                    pdf += p * pReflect;
                }
            } else if (c < -1e-6f) {
                v.translucency = translucency;
                pdf = -c * pdfTranslucency;
                if (refracting) {
                    const float e = BsdfMath::powUnit(std::fmin(dot(wi[i], refraction.t), 1.f),
                                                      refraction.exponent);
                    const float p = pdfRefract * e;
                    if (e > MIN_CONTRIBUTION && p > MIN_CONTRIBUTION) {
                        v.refract = mix.color[REFRACT] *
                                    (valueRefract * e / std::fmax(refraction.g4CosO, -c));
                        pdf += p;
                    }
                }
            }
            pdfs[i] = pdf;
        }
    }

    /// A direction of `component` for the 2D point (u1, u2); no side test.
    Dir draw(int component, const Dir& wo, float u1, float u2) const {
        switch (component) {
            case DIFFUSE: return Warps::cosineWeighted(b.u, b.v, b.n, u1, u2);
            case TRANSLUCENCY: return Warps::cosineWeighted(b.u, b.v, -b.n, u1, u2);
            case REFLECT: return Lobe::sample(lobe, b, wo, u1, u2);
            case REFRACT:
                return Warps::powerCosine(refraction.u, refraction.v, refraction.t,
                                             refraction.invExponent1, u1, u2);
            default: Exception::todoAt("scene/materials/bsdf/ModularBsdf", 336);
        }
    }

    /// Reflected components must leave above the surface, transmitted ones below it. NaN
    /// directions fail both tests.
    static bool onItsSide(int component, float cosI) {
        return component == DIFFUSE || component == REFLECT ? cosI > MIN_SAMPLED_COS
                                                            : cosI < -MIN_SAMPLED_COS;
    }

    /// Whether a draw of `component` on the wrong side is redrawn rather than given up. A redrawn
    /// direction follows pdf / A, A being the share of first draws kept, yet is reported with the
    /// pdf, so its estimate f |cos| / pdf gains 1 / A. The cosine-weighted lobes only miss the
    /// 0.001 limit with probability 1e-6 and keep their redraws; a glossy reflection or
    /// refraction lobe about a grazing axis can put half of its draws on the wrong side (A = 0.5
    /// would double the reflected energy), so such a draw is given up: zero value and pdf, which
    /// leaves the estimate unbiased because the kept draws have exactly the density eval reports.
    static bool redrawn(int component) { return component == DIFFUSE || component == TRANSLUCENCY; }
};

}  // namespace

template <class Lobe>
ModularBsdf<Lobe>::ModularBsdf(const NativeMtl* material) : material(material), native(material) {}

template <class Lobe>
void ModularBsdf<Lobe>::prepare(Rarazo::ShadeContext& ctx) const {
    NativeLayers::prepare(native->data, material, ctx);
    Rarazo::BsdfBlock& b = ctx.bsdf;
    native->tangentFrame(ctx, b.n, b.u, b.v);
    Lobe::setUp(native->data, ctx, b);
}

template <class Lobe>
void ModularBsdf<Lobe>::eval(const Rarazo::BsdfBlock& block, const Dir& wo, const Dir* wi, int n,
                             BsdfComponents* values, float* pdfs) const {
    Evaluator<Lobe>(block, wo).eval(wo, wi, n, values, pdfs);
}

template <class Lobe>
void ModularBsdf<Lobe>::sample(const Rarazo::BsdfBlock& block, const Dir& wo,
                               Abstract::SampleSource& sampler, const Vector2* u, int n, Dir* wiOut,
                               BsdfComponents* values, float* pdfs) const {
    const Evaluator<Lobe> evaluator(block, wo);
    if (!evaluator.mix.valid()) {
        for (int i = 0; i < n; ++i) {
            wiOut[i] = block.n;
            values[i] = BsdfComponents{};
            pdfs[i] = 0.f;
        }
        return;
    }
    // Directions are drawn and evaluated in chunks so that the given-up flags live on the stack.
    constexpr int CHUNK = 64;
    for (int start = 0; start < n; start += CHUNK) {
        const int count = std::min(CHUNK, n - start);
        bool givenUp[CHUNK];
        for (int j = 0; j < count; ++j) {
            Vector2 s = u[start + j];
            Dir w;
            bool kept = false;
            for (int attempt = 0;; ++attempt) {
                float u1;
                const int component = evaluator.mix.choose(s.x, u1);
                w = evaluator.draw(component, wo, u1, s.y);
                kept = Evaluator<Lobe>::onItsSide(component, dot(block.n, w));
                if (kept || attempt == MAX_RETRIES || !Evaluator<Lobe>::redrawn(component)) break;
                sampler.getSamples2D(RETRY_DIMENSION, 1, &s);
            }
            wiOut[start + j] = w.isFinite() ? w : block.n;
            givenUp[j] = !kept;
        }
        evaluator.eval(wo, wiOut + start, count, values + start, pdfs + start);
        for (int j = 0; j < count; ++j) {
            if (givenUp[j]) {
                values[start + j] = BsdfComponents{};
                pdfs[start + j] = 0.f;
            }
        }
    }
}

template <class Lobe>
int ModularBsdf<Lobe>::sampleSpecular(const Rarazo::BsdfBlock& block, const Dir& wo, float u,
                                      Dir& wiOut, XYZ& weight, float& probability) const {
    const XYZ reflect =
        block.reflectRoughness < SPECULAR_ROUGHNESS ? block.weights.reflect : XYZ::BLACK;
    const XYZ refract =
        block.refractRoughness < SPECULAR_ROUGHNESS ? block.weights.refract : XYZ::BLACK;
    const float wReflect = std::fmax(reflect.average(), 0.f);
    const float wRefract = std::fmax(refract.average(), 0.f);
    const float total = wReflect + wRefract;
    if (!(total >= MIN_SPECULAR_WEIGHT)) return 0;
    const float x = u * total;
    const int index = wReflect > 0.f && (x < wReflect || !(wRefract > 0.f)) ? 0 : 1;
    switch (index) {
        case 0:
            wiOut = BsdfMath::mirror(wo, block.n);
            probability = wReflect / total;
            weight = reflect / probability;
            return 1;
        case 1: {
            const float eta = relativeIor(block);
            const bool refracted = BsdfMath::refract(wo, block.n, eta, wiOut);
            probability = wRefract / total;
            // Radiance is compressed by eta^2 across the boundary, not on a total reflection.
            const float scale = refracted && !block.noEtaSquared ? eta * eta : 1.f;
            weight = refract * (scale / probability);
            return 1;
        }
        default: Exception::todoAt("scene/materials/bsdf/ModularBsdf", 395);
    }
}

template class ModularBsdf<PhongLobe>;
template class ModularBsdf<WardLobe>;
template class ModularBsdf<IsoWardLobe>;
template class ModularBsdf<FakeWardLobe>;
template class ModularBsdf<FakeIsoWardLobe>;
template class ModularBsdf<AshikhminLobe>;
template class ModularBsdf<IsoAshikhminLobe>;

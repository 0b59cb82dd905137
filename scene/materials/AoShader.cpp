#include "scene/materials/AoShader.h"

#include <algorithm>
#include <cmath>

#include "core/StatCounters.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/materials/SampleSource.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/ShadingHost.h"
#include "scene/materials/bsdf/AbstractBsdf.h"
#include "utils/Warps.h"

namespace {
constexpr int MAX_REDRAWS = 20;
}  // namespace

int AoShader::rayCount(float multiplier) const {
    return std::max(4, int(float(samples) * multiplier));
}

float AoShader::eval(const Rarazo::ShadeContext& ctx, float maxDistance) const {
    const Abstract::ShadingHost& session = *ctx.session;
    const float distance = std::max(maxDistance, session.sceneSize() * 10.f * 8.5e-7f);
    if (ctx.sampleMultiplier < 0.05f) return 0.f;
    const int n = rayCount(ctx.sampleMultiplier);
    const Dir normal = invert ? -ctx.N : ctx.N;
    const Dir ng = invert ? -ctx.Ng() : ctx.Ng();
    Dir u, v;
    Warps::frameAbout(normal, u, v);
    const float exponent = 1.f / (spread + 1.f);

    float transmitted = 0.f;
    int traced = 0;
    for (int i = 0; i < n; ++i) {
        Dir w;
        bool above = false;
        for (int attempt = 0; attempt <= MAX_REDRAWS && !above; ++attempt) {
            Vector2 s;
            ctx.sampler->getSamples2D(Abstract::Bsdf::RETRY_DIMENSION, 1, &s);
            w = Warps::powerCosine(u, v, normal, exponent, s.x, s.y);
            above = dot(w, normal) > 1e-6f && dot(w, ng) > 1e-6f;
        }
        if (!above) continue;  // counts as occluded: no direction above both normals exists here
        LimitedRay ray;
        ray.origin = ctx.position();
        ray.direction = w;
        ray.tMin = session.rayEpsilon();
        ray.tMax = distance * 0.9999f;
        transmitted += session.transmittance(ctx.time, ray).average();
        ++traced;
    }
    globalCounters.add(ctx.threadIndex, STAT_RAYS, std::uint64_t(traced));
    globalCounters.add(ctx.threadIndex, STAT_SHADOW_RAYS, std::uint64_t(traced));
    const float occlusion = std::clamp(1.f - transmitted / float(n), 0.f, 1.f);
    return std::pow(occlusion, contrast);
}

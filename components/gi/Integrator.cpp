#include "components/gi/Integrator.h"

#include <cmath>

#include "components/AbstractCamera.h"
#include "components/AbstractPixelSampler.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "scene/geometry/RayHit.h"
#include "scene/geometry/primitives/LimitedRay.h"
#include "scene/materials/ShadeContext.h"
#include "structs/colors/ColorTransform.h"

namespace {
constexpr int LENS_DIMENSION = 2;
constexpr int TIME_DIMENSION = 4;
}  // namespace

void Integrator::renderSample(const RenderSession& session, int thread,
                              Abstract::PixelSampler& sampler, const Vector2& position) {
    float time;
    Vector2 lens;
    sampler.getSamples1D(TIME_DIMENSION, 1, &time);
    sampler.getSamples2D(LENS_DIMENSION, 1, &lens);
    XYZ weight;
    LimitedRay ray;
    session.camera->generateRays(&time, &position, &lens, 1, &weight, &ray);
    globalStats.add(thread, STAT_RAYS, 1);
    globalStats.add(thread, STAT_SAMPLES, 1);

    Rarazo::ShadeContext ctx;
    ctx.sampler = &sampler;
    ctx.time = time;
    ctx.threadIndex = thread;
    ctx.session = &session;
    ctx.origin = ray.origin;
    ctx.d = ray.direction;
    Rarazo::ShadeResult result;
    RayHit hit;
    if (session.intersect(time, ray, hit)) {
        ctx.primitive = hit.primitive;
        ctx.group = hit.group;
        ctx.instance = hit.instance;
        ctx.hit = session.worldHit(time, hit);
        ctx.N = ctx.hit.shadingNormal;
        // Headlight shading until the materials are lit: the cosine to the viewer.
        result.direct = XYZ(std::fabs(dot(ctx.N, ctx.d)));
        result.setTransparency(0.f);
    } else {
        result.setTransparency(1.f);
    }

    FrameBuffer& fb = *session.frameBuffer;
    fb.accumulate(FrameBuffer::BEAUTY, position, xyzToRgb(result.total() * weight));
    fb.accumulate(FrameBuffer::ALPHA, position, 1.f - result.transparency());
    for (int i = 0; i < session.renderPasses.size(); ++i) {
        session.renderPasses[i]->accumulatePass(position, ctx, result, &fb);
    }
}

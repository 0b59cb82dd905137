#include <algorithm>
#include <cmath>

#include "components/gi/vpl/VplGiSolver.h"
#include "components/particles/LightPath.h"

using Rarazo::ShadeContext;

VplGiSolver::VplHandler::VplHandler(VplGiSolver& owner, const Job& job, int thread)
    : owner(owner),
      job(job),
      session(job.view()),
      thread(thread),
      path(std::size_t(std::max(job.maxDepth(), 0)) + 1) {}

void VplGiSolver::VplHandler::store(const ShadeContext& ctx, const XYZ& beta,
                                    std::int64_t particle) {
    Vpl y;
    y.hit = ctx.hit;
    y.d = ctx.d;
    y.power = beta;
    y.primitive = ctx.primitive;
    y.material = ctx.material;
    y.group = ctx.group;
    y.instance = ctx.instance;
    y.time = ctx.time;
    y.path = std::uint32_t(particle);
    if (!(y.weight() > 0.f) || !std::isfinite(y.weight())) return;
    owner.threadList(thread).push_back(y);
}

void VplGiSolver::VplHandler::trace(std::int64_t particle) {
    random.seed(job.particleSeed(particle));
    LightPath::Start start;
    if (!LightPath::start(session, random, start)) return;
    struct Leaving {
        VplHandler& handler;
        std::int64_t particle;
        void arrived(const ShadeContext&, const XYZ&) {}
        void scatters(const ShadeContext& ctx, const XYZ& beta, float, float scatteredWeight) {
            if (scatteredWeight > 0.f) handler.store(ctx, beta, particle);
        }
    } leaving{*this, particle};
    LightPath::walk(session, random, path, job.maxDepth(), thread, start, leaving);
}

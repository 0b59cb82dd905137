#include "components/gi/photonMap/PhotonHandler.h"

#include <algorithm>
#include <cmath>

#include "components/gi/photonMap/PhotonMap.h"
#include "components/particles/LightPath.h"

using Rarazo::ShadeContext;

template <class Map>
PhotonHandler<Map>::PhotonHandler(Map& owner, const Job& job, int thread)
    : owner(owner),
      job(job),
      session(job.view()),
      thread(thread),
      path(std::size_t(std::max(job.maxDepth(), 0)) + 1) {}

template <class Map>
void PhotonHandler<Map>::trace(std::int64_t particle) {
    random.seed(job.particleSeed(particle));
    owner.beginPath(thread, particle);
    LightPath::Start start;
    if (!LightPath::start(session, random, start)) return;
    // Point lights' direct light is added exactly by vertex shading.
    const bool storeFirst = owner.storesDirect() && !start.point;
    struct Storing {
        Map& owner;
        int thread;
        bool storeFirst;
        void arrived(const ShadeContext&, const XYZ&) {}
        void scatters(const ShadeContext& ctx, const XYZ& beta, float, float scatteredWeight) {
            const float cosWoG = std::fabs(dot(ctx.wo(), ctx.hit.geometricNormal));
            if (!(scatteredWeight > 0.f) || !(ctx.depth > 1 || storeFirst) || !(cosWoG > 1e-6f))
                return;
            Photon stored;
            stored.direction = ctx.d;
            stored.power = beta * (std::fabs(dot(ctx.wo(), ctx.N)) / cosWoG);
            stored.position = ctx.position();
            owner.store(thread, stored);
        }
    } storing{owner, thread, storeFirst};
    LightPath::walk(session, random, path, job.maxDepth(), thread, start, storing);
}

template class PhotonHandler<PhotonMap>;

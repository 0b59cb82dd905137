#pragma once

#include <cstdint>
#include <vector>

#include "components/particles/ParticleTracer.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/SimplePixelSampler.h"
#include "scene/materials/ShadeContext.h"
#include "structs/Bucket.h"

class HdCacheGiSolver;

namespace Abstract {
class Camera;
}

/// One thread's camera paths of the HD cache precomputation. Particle i leaves the camera through
/// a random point of pixel i mod n of the render region and follows one sampled direction per
/// vertex (the BSDF's specular or scattered part, chosen by their weights, with Russian roulette
/// by the BSDF's albedo); at each of its first MAX_DEPTH vertices it asks the cache for the
/// vertex and creates a record where none is near enough, so that the records lie where the
/// image's paths will look for them. Each particle draws from its own generator
/// (ParticleTracer::particleSeed).
class HdPrecompHandler {
public:
    using Job = ParticleTracer<HdCacheGiSolver, HdPrecompHandler>;
    /// Vertices per path; records are never created deeper.
    static constexpr int MAX_DEPTH = 10;

    HdPrecompHandler(HdCacheGiSolver& owner, const Job& job, int thread);

    void trace(std::int64_t particle);

private:
    /// The first vertex of `particle`'s path; false when its ray leaves the scene.
    bool traceCameraRay(std::int64_t particle, Rarazo::ShadeContext& ctx);
    /// Asks the cache for the prepared vertex `ctx`, creating a record where it has none.
    void visit(Rarazo::ShadeContext& ctx);
    /// Samples the direction the path leaves `ctx` in and traces it into `next`; false when the
    /// path ends there.
    bool scatter(const Rarazo::ShadeContext& ctx, Rarazo::ShadeContext& next);

    HdCacheGiSolver& owner;
    const Job& job;
    const SessionView& session;
    const Abstract::Camera& camera;
    const int thread;
    const int depthLimit;
    const Bucket region;
    SimplePixelSampler<MultiplyWithCarryRandom> random;
    /// The vertices of the current path, by depth.
    std::vector<Rarazo::ShadeContext> path;
};

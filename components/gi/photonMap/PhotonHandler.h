#pragma once

#include <cstdint>
#include <vector>

#include "components/particles/ParticleTracer.h"
#include "components/samplers/MultiplyWithCarryRandom.h"
#include "components/samplers/SimplePixelSampler.h"
#include "scene/materials/ShadeContext.h"

/// One thread's photon paths for a map `Map` (PhotonMap): a path leaves a light chosen by
/// power, with the light's own emission sampling, and scatters by BSDF sampling (a perfectly
/// specular or a scattering direction, chosen by their weights, with the adjoint correction for
/// shading normals, Veach 1997, sec. 5.3) and Russian roulette (RussianRoulette) up to the
/// job's depth.
///
/// Storage: at every surface whose BSDF scatters light (anything but perfect mirrors and clear
/// glass) the photon is kept with the direction it arrived along, its position and its
/// throughput, scaled by |cos_s| / |cos_g| of the arriving direction so that the density of
/// photons per unit of geometric area becomes the irradiance the shading normal sees. Photons
/// at a path's first surface are kept only when the map stores direct light, and never for
/// point lights, whose direct light vertex shading adds exactly. Each path draws from its own
/// generator (ParticleTracer::particleSeed).
///
/// `Map` provides storesDirect(), beginPath(thread, particle) and store(thread, photon).
template <class Map>
class PhotonHandler {
public:
    using Job = ParticleTracer<Map, PhotonHandler<Map>>;

    PhotonHandler(Map& owner, const Job& job, int thread);

    void trace(std::int64_t particle);

private:
    Map& owner;
    const Job& job;
    const SessionView& session;
    const int thread;
    SimplePixelSampler<MultiplyWithCarryRandom> random;
    /// The vertices of the current path, each its successor's parent (the media it is in).
    std::vector<Rarazo::ShadeContext> path;
};

class PhotonMap;
extern template class PhotonHandler<PhotonMap>;

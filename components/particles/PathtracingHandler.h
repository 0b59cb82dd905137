#pragma once

#include <cstdint>

#include "components/particles/ParticleTracer.h"

class PathtracingRenderer;

/// One thread's camera paths for PathtracingRenderer: particle i is the next sample of pixel
/// entry i mod n of the renderer's shuffled pixel list, shaded by the integrator.
class PathtracingHandler {
public:
    using Job = ParticleTracer<PathtracingRenderer, PathtracingHandler>;

    PathtracingHandler(PathtracingRenderer& owner, const Job&, int thread)
        : owner(owner), thread(thread) {}

    void trace(std::int64_t particle);

private:
    PathtracingRenderer& owner;
    int thread;
};

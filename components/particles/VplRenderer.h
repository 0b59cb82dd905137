#pragma once

#include <atomic>
#include <cstdint>

#include "components/ImageRenderer.h"
#include "components/TimeBudget.h"
#include "structs/Bucket.h"

class VplGiSolver;

/// Progressive instant radiosity (`renderer` 5), with the VPL solver as the primary GI solver.
/// Each iteration is a pass: the solver replaces its VPLs with a set of gi.vpl.progressiveBatch
/// new light paths (a particle job), then every pixel of the region takes ppm.samplesPerIter more
/// camera samples (shaded by the integrator, so lit through the new VPLs), logged as
/// "Connecting VPLs (iteration N)". The frame buffer keeps each pixel's mean over all its
/// samples, so that the artefacts of one set (the splotches of its few VPLs) average out over
/// the iterations and the image converges to the clamped solution (the path tracer's image with
/// gi.vpl.clamping 0). progressive.maxPasses bounds the iterations (0: none),
/// progressive.timeLimit their time; an abort stops both stages between two samples.
///
/// Camera samples continue each pixel's stream of the session's random sampler, in the pixel
/// order of the progressive driver (doAa: anywhere in the pixel, else at its centre).
class VplRenderer final : public ImageRenderer {
public:
    /// Camera samples per grab of the camera stage.
    static constexpr std::int64_t CHUNK = 1000;

    /// `pool` null: the library's pool.
    explicit VplRenderer(SessionView* session, WorkerPool* pool = nullptr);

    /// Exception::IllegalSettings, before anything is drawn, when the primary GI solver is not
    /// the VPL solver.
    void render(const Bucket& region) override;
    /// The camera stage of an iteration.
    void run(int thread) override;

private:
    /// The VPL solver the camera samples are lit by.
    VplGiSolver& solver() const;
    /// The camera stage of iteration `index`; false when it was cut short.
    bool connect(int index);

    PixelPasses visits;
    std::int64_t samplesPerIteration = 1;
    TimeBudget budget;
    std::atomic<std::int64_t> samplesTaken{0};
};

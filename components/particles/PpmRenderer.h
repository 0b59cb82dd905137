#pragma once

#include <atomic>
#include <cstdint>

#include "components/ImageRenderer.h"
#include "components/TimeBudget.h"
#include "structs/Bucket.h"

class PhotonMapGiSolver;

/// Progressive photon mapping (`renderer` 6): Hachisuka, Ogaki and Jensen 2008, "Progressive
/// Photon Mapping", in the stochastic form of Hachisuka and Jensen 2009 ("Stochastic Progressive
/// Photon Mapping": every iteration a new camera sample per pixel, so that glossy surfaces,
/// depth of field and anti-aliasing converge too) and with the global radius schedule of Knaus
/// and Zwicker 2011, under which each iteration is an independent estimate and the image their
/// mean.
///
/// The renderer installs a PhotonMapGiSolver in progressive mode as the session's GI solver in
/// both roles. Iteration N first logs "Computing photon map (iteration N)" and traces a new map
/// of ppm.photonsPerIter paths, the search radius (in camera footprints at the shaded point)
/// starting at ppm.initialRadius and shrinking by sqrt((k + alpha) / (k + 1)) after iteration k
/// (alpha = ppm.alpha); then it logs "Path tracing (iteration N)" and gives every pixel of the
/// region one more camera sample, shaded by the integrator: mirrors and clear glass are
/// followed, every other surface reads the photons. The frame buffer's per-pixel means average
/// the iterations. A pass is an iteration; progressive.maxPasses bounds them (0: none) and
/// progressive.timeLimit their time; both stages stop between paths when the host aborts.
class PpmRenderer final : public ImageRenderer {
public:
    /// Camera samples per grab of the camera pass.
    static constexpr std::int64_t CAMERA_BATCH = 1000;

    /// `pool` null: the library's pool.
    explicit PpmRenderer(SessionView* session, WorkerPool* pool = nullptr);
    ~PpmRenderer() override;

    void render(const Bucket& region) override;
    /// The camera pass: one sample for each pixel entry grabbed.
    void run(int thread) override;
    /// The renderer prepares its own solver, pass by pass.
    bool usesGiSolvers() const override { return false; }

    /// The solver of the last render (owned by the session's lighting engine).
    const PhotonMapGiSolver* solver() const { return photonSolver; }

private:
    /// Runs the camera pass; false when it was cut short.
    bool cameraPass(WorkerPool& workerPool);

    PixelPasses visits;
    PhotonMapGiSolver* photonSolver = nullptr;
    std::atomic<std::int64_t> cameraSamples{0};
    TimeBudget budget;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "components/ImageRenderer.h"
#include "components/particles/LightTracerHandler.h"
#include "components/particles/SplatSums.h"
#include "structs/Bucket.h"
#include "structs/colors/Rgb.h"

/// Light tracing (`renderer` 1): particles leave the lights and are connected to the camera
/// (LightTracerHandler), on the particle-tracer job.
///
/// A pass is as many light paths as the region has pixels; progressive.maxPasses passes are
/// traced (unbounded when 0) within progressive.timeLimit. Each connection adds its
/// contribution to a per-pixel sum; a pixel shows its sum times P / N for P pixels in the image
/// and N paths traced so far, since the camera's importance is normalised over the whole film
/// and each pixel is the mean over its own part of it. The normalised sums replace the frame
/// buffer's beauty at every refresh (once a second) and at the end.
///
/// Light paths never reach what the camera sees beyond the scene, nor surfaces that shade
/// themselves without light (non-shaded materials). So particle i also traces one camera ray
/// through a random point of pixel i mod P: where it leaves the scene it adds the background
/// (the environment, or its replacement for camera rays), on a self-shading surface what that
/// surface shows, and it adds its coverage to the pixel's alpha. Each pixel gets N / P such rays,
/// so the same normalisation makes their sums means.
///
/// A share of the paths (SampleSubset i of N, `rendersSampleSubsets`) traces the particles
/// j N + i of the job over all shares, and `publish` also puts its exact sums into the frame
/// buffer's, each pixel weighted by the paths traced, with the film's pixel count as their scale
/// (FrameBuffer::exactScale): the shares then join into the bits of one render of all the paths.
class LightTracerRenderer final : public ImageRenderer {
public:
    /// `pool` null: the library's pool.
    explicit LightTracerRenderer(SessionView* session, WorkerPool* pool = nullptr);
    ~LightTracerRenderer() override;

    void render(const Bucket& region) override;
    /// The pool runs the particle job, not this.
    void run(int) override {}
    bool usesGiSolvers() const override { return false; }
    bool rendersSampleSubsets() const override { return true; }

    /// Adds `value` to the sum of the pixel holding image position `pixel`; positions outside
    /// the region and values that are not finite are dropped. Called by the handlers from every
    /// thread.
    void splat(const Vector2& pixel, const XYZ& value) { sums.add(pixel, value); }
    /// Adds the coverage `alpha` of a camera ray to the alpha sum of the pixel holding `pixel`.
    void addCoverage(const Vector2& pixel, float alpha) { sums.addAlpha(pixel, alpha); }
    /// The corner of the pixel particle `particle` traces its camera ray through.
    Vector2 cameraPixel(std::int64_t particle) const;
    /// The job's report after each batch: counts the paths and, on thread 0, refreshes the
    /// display and the progress once a second.
    void particlesTraced(int thread, std::int64_t n);
    bool stopRequested() const { return ImageRenderer::stopRequested(); }

    /// Writes the sums of the region, normalised, into the frame buffer's beauty, and an opaque
    /// alpha. Done by `render` once a second and at its end.
    void publish();

private:
    Bucket region;
    SplatSums sums;
    std::int64_t pixelCount = 0;
};

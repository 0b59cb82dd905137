#pragma once

#include <cstdint>

#include "components/ImageRenderer.h"
#include "components/particles/PathtracingHandler.h"
#include "structs/Bucket.h"

/// Path tracing on the particle-tracer job (`renderer` 4): the progressive driver's passes with
/// camera paths as the particles. Particle i samples entry i mod n of the region's pixels,
/// shuffled in blocks as the progressive driver does, so that pass k gives every pixel its k-th
/// sample; progressive.maxPasses passes (unbounded when 0) within progressive.timeLimit. Each
/// sample continues its pixel's stream, so the image is the progressive driver's for the same
/// seed and passes (bit for bit on one thread with an unfiltered frame buffer).
class PathtracingRenderer final : public ImageRenderer {
public:
    /// `pool` null: the library's pool.
    explicit PathtracingRenderer(SessionView* session, WorkerPool* pool = nullptr)
        : ImageRenderer(session, pool) {}

    void render(const Bucket& region) override;
    /// The pool runs the particle job, not this.
    void run(int) override {}

    /// Takes the next sample of pixel entry `entry` on render thread `thread`.
    void sample(int thread, std::size_t entry);
    /// The job's report after each batch: counts passes; thread 0 refreshes the display once a
    /// second.
    void particlesTraced(int thread, std::int64_t n);
    bool stopRequested() const { return ImageRenderer::stopRequested(); }

    std::size_t pixelCount() const { return visits.order.size(); }

private:
    PixelPasses visits;
};

#pragma once

#include "core/Object.h"
#include "misc/multithreading/Runnable.h"
#include "structs/Bucket.h"

class SessionView;

namespace Abstract {

/// Drives the image of a frame: which pixel is sampled next, on which thread, for how long.
class Renderer : public Polymorphic, private Noncopyable {
public:
    explicit Renderer(SessionView* session) : session(session) {}
    /// Renders `region` (pixels of the image, end exclusive) into the session's frame buffer.
    virtual void render(const Bucket& region) = 0;
    /// True when the renderer shades with the GI solvers, which must then be precomputed.
    virtual bool usesGiSolvers() const = 0;
    /// Flags for the light-distribution precomputation this renderer needs.
    virtual unsigned lightPrecomputationFlags() const = 0;
    /// True when the renderer can render a share of the samples (SampleSubset) that joins with
    /// the other shares into the image of all of them.
    virtual bool rendersSampleSubsets() const { return false; }

protected:
    SessionView* session;
};

}  // namespace Abstract

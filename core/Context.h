#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "structs/SampleSubset.h"
#include "utils/adt/PushOwned.h"
#include "utils/adt/Stack.h"

class Scene;
class FrameBuffer;
class InstancesBvh;

namespace Abstract {
class Settings;
class Logger;
class Visualizer;
class AccStructure;
class RenderPass;
}  // namespace Abstract

/// What a host hands the engine for a session. The host owns the record and everything it points
/// to, fills it before `beginSession` and keeps it alive until `endSession`.
struct Context {
    /// Set by the host (from any thread) to make the engine skip the remaining work; the engine
    /// only reads it. Atomic because rendering threads poll it while the host's thread sets it.
    std::atomic<bool> abort{false};
    Scene* scene = nullptr;
    Abstract::Settings* settings = nullptr;
    FrameBuffer* frameBuffer = nullptr;
    Abstract::Logger* logger = nullptr;
    Abstract::Visualizer* visualizer = nullptr;
    /// In and out: built by the engine when null at `beginSession`, else reused. Kept by the
    /// host so that a second session over the same scene does not build it again.
    Abstract::AccStructure* accStructure = nullptr;
    /// In and out likewise; stays null for scenes with one geometry group.
    InstancesBvh* instancesStructure = nullptr;
    /// Taken over by the session, which destroys the passes when it ends.
    Rarazo::Stack<Abstract::RenderPass*, int> renderPasses;
    /// Where an export-only frame writes the scene files.
    std::string exportPath;
    /// The share of every pixel's samples this host renders when a frame is rendered in parts
    /// (renderer 2 only); the frame buffer then keeps exact sums (FrameBuffer::keepExactSums) for
    /// the parts to be joined. Inactive by default: all samples.
    SampleSubset sampleSubset;
    /// Called on the host's thread between the passes of a share (`sampleSubset`), with the
    /// passes completed, while no render thread runs: every pixel has then taken that many
    /// samples of the share, and a checkpoint written from the frame buffer's exact sums and
    /// sample counts is complete. May be empty.
    std::function<void(std::uint64_t passes)> betweenPasses;

    /// Appends a render pass to `renderPasses` (and so hands it on to the session) and returns
    /// it. Nothing leaks should the list fail to grow.
    template <class T>
    T* push(std::unique_ptr<T> pass) {
        return Rarazo::pushOwned(renderPasses, std::move(pass));
    }

    bool aborted() const { return abort.load(std::memory_order_relaxed); }
};

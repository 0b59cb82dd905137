#pragma once

#include <atomic>
#include <functional>

class Scene;

namespace Abstract {
class Settings;
}

/// What a structure builder needs of the session that asks for the build: the settings it reads
/// (`bvh.*`, `buffer.updateInterval`, `accelerationStructure`, `embree.triangles`), where to
/// report progress and the flag that cancels it. The caller keeps everything it points to alive
/// for the build.
struct BuildContext {
    const Abstract::Settings* settings = nullptr;
    /// The scene whose groups are built, for what depends on their placements (null: unknown).
    const Scene* scene = nullptr;
    /// Receives the fraction done, 0 to 1 (may be empty).
    std::function<void(float)> progress;
    /// Set by the host to stop the build (null: never).
    const std::atomic<bool>* abort = nullptr;

    /// True once the host has asked to stop.
    bool aborted() const { return abort && abort->load(std::memory_order_relaxed); }
};

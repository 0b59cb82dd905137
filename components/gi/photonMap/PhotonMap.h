#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/gi/photonMap/Photon.h"
#include "components/gi/photonMap/PhotonTree.h"
#include "core/Object.h"
#include "utils/adt/Stack.h"

class SessionView;
class WorkerPool;

/// Photons traced from the lights and kept where they met scattering surfaces, with a
/// balanced k-d tree over their positions for k-nearest queries (PhotonTree).
///
/// The map is filled by a particle-tracer job of PhotonHandler<PhotonMap> on the render
/// threads. Each thread appends to a list of its own (no lock per photon) and notes which
/// batch of particles each stretch of its list came from; after the job the stretches are
/// joined in particle order, so that the map holds the same photons in the same order whatever
/// the thread count and timing, and a seed gives the same image.
///
/// Storage is bounded: before tracing, a path count whose photons could not fit in the
/// machine's memory even at one photon per path is refused (Exception::IllegalSettings naming
/// the setting); while tracing, the photons stored stop at `capacity` = the smaller of paths x
/// depth (a path stores at most one photon per bounce) and what half the memory holds. A job
/// that reaches it stops early and the map is normalised by the paths it did trace.
class PhotonMap : private Noncopyable {
public:
    /// Peak bytes per stored photon while the map is joined and built: the thread lists and the
    /// joined array, and the tree's node.
    static constexpr double BYTES_PER_PHOTON = 2.0 * sizeof(Photon) + sizeof(PhotonTree::Node);

    /// What one fill of the map traces.
    struct Request {
        std::int64_t paths = 0;   ///< photon paths emitted
        bool storeDirect = true;  ///< keep photons at the first surface a light reaches
        int depth = -1;           ///< bounces per path; below 1, raycaster.maxDepth
        /// The setting that asked for `paths`, named when the count is refused.
        const char* countSetting = "gi.photons.emitted";
    };

    explicit PhotonMap(const SessionView& session);
    ~PhotonMap();

    /// Replaces the photons with those of `request.paths` paths traced on `pool` (within
    /// `timeLimitMs`, 0: none) with particle seeds from `seed`, then builds the tree. Stops
    /// early when the host aborts (the map is then left empty).
    void trace(const Request& request, WorkerPool& pool, std::uint32_t seed,
               std::int64_t timeLimitMs = 0);
    /// Replaces the photons with `photons`, as if `paths` paths had been traced, and builds the
    /// tree over them on `threads` threads.
    void assign(Rarazo::Stack<Photon, int> photons, std::int64_t paths, int threads = 1);

    /// The at most `k` photons nearest to `p` within sqrt(maxDistanceSquared), as
    /// PhotonTree::findNearest reports them.
    int findNearest(const Pos& p, float maxDistanceSquared, int k,
                    PhotonTree::Neighbour* out) const {
        return PhotonTree::findNearest(tree, p, maxDistanceSquared, k, out);
    }
    const Photon& operator[](int i) const { return stored[i]; }
    const Rarazo::Stack<Photon, int>& photons() const { return stored; }
    int size() const { return stored.size(); }
    /// Paths emitted for the photons held (what their power is divided by).
    std::int64_t paths() const { return emitted; }
    /// True when the last fill stopped at its storage limit.
    bool truncated() const { return full.load(std::memory_order_relaxed); }
    std::size_t memoryBytes() const;

    /// The most photons a fill of `paths` paths of `depth` bounces may store with
    /// `availableBytes` of memory (0: unknown, no memory bound); Exception::IllegalSettings
    /// naming `setting` when not even one photon per path would fit.
    static std::int64_t capacity(std::int64_t paths, int depth, double availableBytes,
                                 const char* setting);

    // ---- The particle job's owner ----
    bool stopRequested() const;
    void particlesTraced(int thread, std::int64_t n);

    // ---- What the handlers call ----
    bool storesDirect() const { return storeDirect; }
    /// A handler on `thread` starts path `particle`.
    void beginPath(int thread, std::int64_t particle) {
        ThreadList& list = lists[std::size_t(thread)];
        if (!list.open) {
            list.segments.push_back(Segment{particle, list.photons.size(), 0});
            list.open = true;
        }
    }
    /// Keeps `photon`, found by a handler on `thread`; past the thread's share of the storage
    /// limit the photon is dropped and the job told to stop.
    void store(int thread, const Photon& photon) {
        ThreadList& list = lists[std::size_t(thread)];
        if (list.photons.size() >= list.quota) {
            full.store(true, std::memory_order_relaxed);
            return;
        }
        list.photons.push_back(photon);
    }

private:
    /// A stretch of a thread's list: the photons of one batch of particles, from `first` on.
    struct Segment {
        std::int64_t first;
        std::size_t begin, end;
    };
    /// One thread's photons, on cache lines of their own.
    struct alignas(64) ThreadList {
        std::vector<Photon> photons;
        std::vector<Segment> segments;
        std::size_t quota = 0;
        bool open = false;
    };

    /// Joins the thread lists in particle order into `stored`, releasing them.
    void join();

    const SessionView& session;
    Rarazo::Stack<Photon, int> stored;
    std::vector<PhotonTree::Node> tree;
    std::int64_t emitted = 0;
    bool storeDirect = true;
    std::vector<ThreadList> lists;
    std::atomic<std::int64_t> traced{0};
    std::atomic<bool> full{false};
    const WorkerPool* pool = nullptr;
};

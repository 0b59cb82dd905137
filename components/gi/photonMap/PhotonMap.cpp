#include "components/gi/photonMap/PhotonMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "api/AbstractLogger.h"
#include "components/SessionView.h"
#include "components/gi/photonMap/PhotonHandler.h"
#include "core/Exception.h"
#include "misc/multithreading/WorkerPool.h"
#include "misc/platform/Memory.h"

PhotonMap::PhotonMap(const SessionView& session) : session(session) {}

PhotonMap::~PhotonMap() = default;

std::int64_t PhotonMap::capacity(std::int64_t paths, int depth, double availableBytes,
                                 const char* setting) {
    double limit = double(PhotonTree::MAX_PHOTONS);
    if (availableBytes > 0.0) {
        const double needed = double(paths) * BYTES_PER_PHOTON;
        if (needed > availableBytes) {
            char text[300];
            std::snprintf(text, sizeof text,
                          "%s %lld asks for photon storage of at least %.1f GB (one photon per "
                          "path), more than this machine's %.1f GB of memory",
                          setting, static_cast<long long>(paths), needed / 1e9,
                          availableBytes / 1e9);
            throw Exception::IllegalSettings(text);
        }
        limit = std::min(limit, 0.5 * availableBytes / BYTES_PER_PHOTON);
    }
    const double bound = double(paths) * double(std::max(depth, 1));
    return std::int64_t(std::max(std::min(bound, limit), 1.0));
}

void PhotonMap::trace(const Request& request, WorkerPool& workers, std::uint32_t seed,
                      std::int64_t timeLimitMs) {
    using Job = ParticleTracer<PhotonMap, PhotonHandler<PhotonMap>>;
    stored = Rarazo::Stack<Photon, int>();
    std::vector<PhotonTree::Node>().swap(tree);
    emitted = 0;
    storeDirect = request.storeDirect;
    const int depth = request.depth >= 1 ? request.depth : session.maxDepth;
    const std::int64_t limit =
        capacity(request.paths, depth, Platform::physicalMemoryBytes(), request.countSetting);
    if (request.paths <= 0) return;

    const int threads = workers.size();
    lists.assign(std::size_t(threads), ThreadList());
    for (ThreadList& list : lists) list.quota = std::size_t(limit / threads);
    traced.store(0, std::memory_order_relaxed);
    full.store(false, std::memory_order_relaxed);
    pool = &workers;
    Job job(session, *this, depth, request.paths, seed);
    job.runOn(workers, timeLimitMs);
    pool = nullptr;
    if (session.aborted()) {
        lists.clear();
        return;
    }
    emitted = traced.load(std::memory_order_relaxed);
    if (full.load(std::memory_order_relaxed) && session.logger) {
        session.logger->log(std::string(request.countSetting) + ": the photon storage reached " +
                                "its limit of " + std::to_string(limit) + " photons after " +
                                std::to_string(emitted) + " of " + std::to_string(request.paths) +
                                " paths; the map keeps the photons of those paths",
                            LOG_ERROR);
    }
    join();
    PhotonTree::build(stored.data(), stored.size(), tree, threads);
}

void PhotonMap::join() {
    struct Piece {
        std::int64_t first;
        std::size_t list, begin, end;
    };
    std::vector<Piece> pieces;
    std::size_t total = 0;
    for (std::size_t t = 0; t < lists.size(); ++t) {
        for (const Segment& s : lists[t].segments) {
            pieces.push_back(Piece{s.first, t, s.begin, s.end});
            total += s.end - s.begin;
        }
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.first < b.first; });
    stored.reserve(int(total));
    for (const Piece& p : pieces) {
        const std::vector<Photon>& from = lists[p.list].photons;
        for (std::size_t i = p.begin; i < p.end; ++i) stored.push(from[i]);
    }
    lists.clear();
}

void PhotonMap::assign(Rarazo::Stack<Photon, int> photons, std::int64_t paths, int threads) {
    stored.swap(photons);
    emitted = paths;
    PhotonTree::build(stored.data(), stored.size(), tree, threads);
}

bool PhotonMap::stopRequested() const {
    return session.aborted() || full.load(std::memory_order_relaxed) || (pool && pool->halted());
}

void PhotonMap::particlesTraced(int thread, std::int64_t n) {
    ThreadList& list = lists[std::size_t(thread)];
    if (list.open) {
        list.segments.back().end = list.photons.size();
        list.open = false;
    }
    traced.fetch_add(n, std::memory_order_relaxed);
}

std::size_t PhotonMap::memoryBytes() const {
    return sizeof(*this) + std::size_t(stored.capacity()) * sizeof(Photon) +
           tree.capacity() * sizeof(PhotonTree::Node);
}

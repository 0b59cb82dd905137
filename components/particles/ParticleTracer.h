#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/SessionView.h"
#include "components/samplers/JenkinsMix.h"
#include "misc/multithreading/Runnable.h"
#include "misc/multithreading/WorkerPool.h"

/// The job every particle method runs on: `count` particles (paths started at the lights, or at
/// pixels) handed to the worker pool in batches of BATCH, each traced by the handler of the
/// thread that grabbed it.
///
/// `Owner` is what the handlers report to (a renderer or a solver). It provides
/// `bool stopRequested() const` (the host's abort, a failed thread) and
/// `void particlesTraced(int thread, std::int64_t n)`, called after every batch with the
/// particles of it that were traced. `Handler` is constructed as Handler(owner, job, thread),
/// one per pool thread, and provides `void trace(std::int64_t particle)`.
///
/// Each particle draws its numbers from its own generator, seeded by the job's seed and the
/// particle's index (`particleSeed`): the particles are the same whichever thread traces them
/// and in whatever order, so that a seed reproduces the image and disjoint index ranges give
/// independent samples.
template <class Owner, class Handler>
class ParticleTracer final : public Abstract::Runnable {
public:
    /// Particles per grab.
    static constexpr std::int64_t BATCH = 10000;
    /// The particle count that stands for "no limit".
    static constexpr std::int64_t UNBOUNDED = std::numeric_limits<std::int64_t>::max();

    /// `maxDepth` below 1 takes raycaster.maxDepth (the session's); `count` 0 is unbounded.
    ParticleTracer(const SessionView& session, Owner& owner, int maxDepth, std::int64_t count,
                   std::uint32_t seed)
        : session(session),
          owner(owner),
          depth(maxDepth >= 1 ? maxDepth : session.maxDepth),
          particles(count > 0 ? count : UNBOUNDED),
          jobSeed(seed) {}

    /// Runs the job on `pool` with numThreads threads, lowThreadPriority and a time limit of
    /// `timeLimitMs` (0: none); rethrows what a handler threw.
    void runOn(WorkerPool& pool, std::int64_t timeLimitMs) {
        this->pool = &pool;
        handlers.clear();
        handlers.reserve(std::size_t(pool.size()));
        for (int t = 0; t < pool.size(); ++t) handlers.emplace_back(owner, *this, t);
        WorkerPool::Job job;
        job.task = this;
        job.total = particles;
        job.chunk = BATCH;
        job.threads = session.settings->getInt(PropertyId::NUM_THREADS);
        job.timeLimitMs = timeLimitMs;
        job.lowPriority = session.settings->getBool(PropertyId::LOW_THREAD_PRIORITY);
        job.logger = session.logger;
        pool.run(job);
    }

    void run(int thread) override {
        Handler& handler = handlers[std::size_t(thread)];
        for (;;) {
            if (owner.stopRequested() || pool->timeUp()) return;
            const WorkerPool::Range range = pool->grab();
            if (range.isEmpty()) return;
            // A batch can take seconds: the limits are checked between particles too.
            std::int64_t i = range.begin;
            for (; i < range.end && !owner.stopRequested() && !pool->timeUp(); ++i) {
                handler.trace(i * stride + offset);
            }
            owner.particlesTraced(thread, i - range.begin);
        }
    }

    /// Makes the job's particle i the particle i `every` + `first` of all: a share of the
    /// particles (SampleSubset) traces its own of them, which join the other shares' into the
    /// particles of one job over all.
    void spread(std::int64_t every, std::int64_t first) {
        stride = every;
        offset = first;
    }

    /// The seed of the generator of particle `i`.
    std::uint32_t particleSeed(std::int64_t i) const {
        return jenkinsMix(jobSeed, std::uint32_t(i), std::uint32_t(std::uint64_t(i) >> 32));
    }

    const SessionView& view() const { return session; }
    int maxDepth() const { return depth; }
    std::int64_t count() const { return particles; }

private:
    const SessionView& session;
    Owner& owner;
    const int depth;
    const std::int64_t particles;
    const std::uint32_t jobSeed;
    WorkerPool* pool = nullptr;
    std::vector<Handler> handlers;
    std::int64_t stride = 1, offset = 0;
};

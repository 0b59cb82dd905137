#pragma once

#include <cstdint>

#include "misc/multithreading/Runnable.h"
#include "misc/multithreading/WorkerPool.h"

/// Calls body(i) for i = 0 .. count - 1 on the library's worker pool, `chunk` indices per grab,
/// and returns when all are done; on the calling thread when there is no pool or fewer indices
/// than one chunk. For set-up work between frames (building tables): the pool runs one job at a
/// time, so it must not be called from inside a render job. The first exception a body throws is
/// rethrown here.
template <class Body>
void parallelFor(std::int64_t count, std::int64_t chunk, Body body) {
    WorkerPool* pool = WorkerPool::instance.get();
    if (!pool || count <= chunk) {
        for (std::int64_t i = 0; i < count; ++i) body(i);
        return;
    }
    struct Task final : Abstract::Runnable {
        WorkerPool& pool;
        Body& body;
        Task(WorkerPool& pool, Body& body) : pool(pool), body(body) {}
        void run(int) override {
            for (;;) {
                const WorkerPool::Range range = pool.grab();
                if (range.isEmpty()) return;
                for (std::int64_t i = range.begin; i < range.end; ++i) body(i);
            }
        }
    } task(*pool, body);
    WorkerPool::Job job;
    job.task = &task;
    job.total = count;
    job.chunk = chunk;
    pool->run(job);
}

#pragma once

#include <chrono>
#include <cstdint>

#include "misc/multithreading/WorkerPool.h"

/// A render's time limit (progressive.timeLimit), counted from the start of the render, as the
/// renderers that run several jobs per pass hand what is left to each job.
class TimeBudget {
public:
    /// Starts counting `limitMs` (0: no limit) from now.
    void start(std::int64_t limitMs) {
        begin = WorkerPool::Clock::now();
        limit = limitMs;
    }
    /// Milliseconds left: 0 when there is no limit (a job's "none"), -1 when it is spent.
    std::int64_t left() const {
        if (limit <= 0) return 0;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(WorkerPool::Clock::now() - begin)
                .count();
        const std::int64_t rest = limit - std::int64_t(spent);
        return rest > 0 ? rest : -1;
    }
    WorkerPool::Clock::time_point started() const { return begin; }

private:
    WorkerPool::Clock::time_point begin;
    std::int64_t limit = 0;
};

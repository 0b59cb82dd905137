#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Object.h"
#include "misc/platform/Thread.h"

namespace Abstract {
class Logger;
class Runnable;
}  // namespace Abstract

/// The library's render threads: one per processor, created once and asleep between jobs. A job
/// runs one `Abstract::Runnable` on every participating thread at once; the task shares out its
/// work units itself by grabbing chunks of a shared atomic counter (`grab`), so that handing out
/// work takes one fetch-and-add per chunk and no lock.
///
/// Every worker runs with denormals flushed to zero and a 10 MiB stack. A task that throws on one
/// thread stops the others at their next grab (and at their next `halted` check); the job then
/// logs every failure and rethrows the first one on the thread that started the job, so a failed
/// frame is never taken for a finished one.
///
/// One job at a time: `run` serialises its callers and must not be called from inside a task.
class WorkerPool : private Noncopyable {
public:
    using Clock = std::chrono::steady_clock;

    /// Stack of every worker thread.
    static constexpr std::size_t STACK_BYTES = 0xA00000;

    /// What `run` is asked to do.
    struct Job {
        Abstract::Runnable* task = nullptr;
        /// Work units of the job; the task grabs them.
        std::int64_t total = 0;
        /// Units per grab (at least 1). A job of fewer units than one chunk runs on the calling
        /// thread as thread 0, without waking the pool.
        std::int64_t chunk = 1;
        /// Threads to use; 0 (or more than the pool has) means all.
        int threads = 0;
        /// Milliseconds after the start when `timeUp` turns true; 0 = no limit.
        std::int64_t timeLimitMs = 0;
        /// Run the workers at the lowest priority (best effort).
        bool lowPriority = false;
        /// Receives one error line per failed thread; may be null.
        Abstract::Logger* logger = nullptr;
    };

    /// A half-open range [begin, end) of work units; empty when the job has no more work.
    struct Range {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        bool isEmpty() const { return begin >= end; }
    };

    /// The library-wide pool, created by `RivavoDizo::initLib` and destroyed by `cleanupLib`.
    static std::unique_ptr<WorkerPool> instance;

    /// Starts `threadCount` workers (at least 1) and returns once every one of them is waiting
    /// for work. Grows the statistics to one block per worker when it has fewer.
    explicit WorkerPool(int threadCount);
    /// Stops and joins every worker. No job may be running.
    ~WorkerPool();

    int size() const { return int(slots.size()); }

    /// Runs `job.task->run(i)` on threads i = 0 .. n - 1, n = min(size, job.threads), and returns
    /// when all of them have returned. Rethrows the first exception a task threw, after logging
    /// every one through `job.logger`.
    void run(const Job& job);

    // Called by the running task, from any of its threads.

    /// The next chunk of work; empty once the total is reached or a thread of the job failed.
    Range grab();
    /// True once the job's time limit has passed.
    bool timeUp() const;
    /// True once a task of the current job has thrown: the others should stop.
    bool halted() const { return failed.load(std::memory_order_relaxed); }
    /// When the current job started.
    Clock::time_point startTime() const { return start; }

private:
    struct Slot {
        Abstract::Runnable* task = nullptr;
        bool lowPriority = false;
    };
    struct Failure {
        std::exception_ptr error;
        std::string message;
    };

    void work(int index);
    /// Runs the task on the calling thread as thread `index`, recording what it throws.
    void execute(Abstract::Runnable& task, int index);
    /// Logs the failures of the finished job and rethrows the first.
    void reportFailures(Abstract::Logger* logger);

    std::vector<Slot> slots;
    std::vector<Platform::Thread> threads;

    std::mutex jobLock;  ///< serialises `run`
    std::mutex lock;     ///< guards the slots, the generation, busy, started and quit
    std::condition_variable wake;
    std::condition_variable done;
    std::uint64_t generation = 0;  ///< counts the jobs handed to the threads
    int busy = 0;                  ///< participating threads still inside the task
    int started = 0;
    bool quit = false;

    // The current job; written before the threads are woken, read by them afterwards.
    std::int64_t total = 0;
    std::int64_t chunk = 1;
    std::int64_t timeLimitMs = 0;
    Clock::time_point start;
    std::atomic<std::uint64_t> counter{0};
    std::atomic<bool> failed{false};

    std::mutex failureLock;
    std::vector<Failure> failures;
};

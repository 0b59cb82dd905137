#include "misc/multithreading/WorkerPool.h"

#include <algorithm>

#include "api/AbstractLogger.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/multithreading/Runnable.h"
#include "misc/platform/Processor.h"

std::unique_ptr<WorkerPool> WorkerPool::instance;

WorkerPool::WorkerPool(int threadCount) : slots(std::size_t(std::max(threadCount, 1))) {
    // Render threads count into their own statistics block, indexed by the thread index.
    if (globalCounters.blockCount < size()) globalCounters.resize(size());
    threads.reserve(slots.size());
    try {
        for (int i = 0; i < size(); ++i) {
            threads.emplace_back([this, i] { work(i); }, STACK_BYTES);
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> guard(lock);
            quit = true;
        }
        wake.notify_all();
        threads.clear();  // joins the ones that started
        throw;
    }
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [this] { return started == size(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    wake.notify_all();
    threads.clear();  // joins every worker
}

void WorkerPool::work(int index) {
    Platform::flushDenormals();
    Platform::nameCurrentThread("rarazo-render");
    const int normalNiceness = Platform::currentThreadNiceness();
    bool lowered = false;

    std::unique_lock<std::mutex> guard(lock);
    std::uint64_t seen = generation;
    ++started;
    done.notify_all();
    for (;;) {
        wake.wait(guard, [&] { return quit || generation != seen; });
        if (quit) return;
        seen = generation;
        Abstract::Runnable* task = slots[std::size_t(index)].task;
        if (!task) continue;
        const bool low = slots[std::size_t(index)].lowPriority;
        guard.unlock();

        if (low != lowered &&
            Platform::setCurrentThreadNiceness(
                low ? std::max(normalNiceness, Platform::LOWEST_PRIORITY_NICENESS)
                    : normalNiceness)) {
            lowered = low;
        }
        execute(*task, index);

        guard.lock();
        if (--busy == 0) done.notify_all();
    }
}

void WorkerPool::execute(Abstract::Runnable& task, int index) {
    std::exception_ptr error;
    std::string message;
    try {
        task.run(index);
        return;
    } catch (const Exception::TODO& e) {
        error = std::current_exception();
        message = "Halt! Exceptiontime! TODOexception: please report to " + e.getMessage();
    } catch (const Exception::Abstract& e) {
        error = std::current_exception();
        message = "Exception: " + e.getMessage();
    } catch (const std::exception& e) {
        error = std::current_exception();
        message = std::string("STL Exception: ") + e.what();
    } catch (...) {
        error = std::current_exception();
        message = "Unknown exception";
    }
    failed.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(failureLock);
    failures.push_back({std::move(error), std::move(message)});
}

void WorkerPool::run(const Job& job) {
    if (!job.task) return;
    std::lock_guard<std::mutex> serial(jobLock);
    {
        std::lock_guard<std::mutex> guard(lock);
        total = std::max<std::int64_t>(job.total, 0);
        chunk = std::max<std::int64_t>(job.chunk, 1);
        timeLimitMs = std::max<std::int64_t>(job.timeLimitMs, 0);
        counter.store(0, std::memory_order_relaxed);
        failed.store(false, std::memory_order_relaxed);
        start = Clock::now();
    }
    {
        std::lock_guard<std::mutex> guard(failureLock);
        failures.clear();
    }

    if (total / chunk == 0) {
        // Less than one chunk of work: waking the pool would cost more than the work.
        execute(*job.task, 0);
    } else {
        const int n = job.threads <= 0 ? size() : std::min(size(), job.threads);
        std::unique_lock<std::mutex> guard(lock);
        for (int i = 0; i < size(); ++i) {
            slots[std::size_t(i)].task = i < n ? job.task : nullptr;
            slots[std::size_t(i)].lowPriority = job.lowPriority;
        }
        busy = n;
        ++generation;
        wake.notify_all();
        done.wait(guard, [this] { return busy == 0; });
        for (Slot& slot : slots) slot.task = nullptr;
    }
    reportFailures(job.logger);
}

void WorkerPool::reportFailures(Abstract::Logger* logger) {
    std::vector<Failure> list;
    {
        std::lock_guard<std::mutex> guard(failureLock);
        list.swap(failures);
    }
    if (list.empty()) return;
    // The logger is called from this thread only, after the workers are done, since a host
    // logger takes one caller at a time.
    if (logger) {
        for (const Failure& f : list) logger->log(f.message, LOG_ERROR);
    }
    std::rethrow_exception(list.front().error);
}

WorkerPool::Range WorkerPool::grab() {
    if (halted()) return {};
    // Unsigned, so that the grabs past the end (at most one per thread) can never wrap, even for
    // an unbounded job of 2^63 - 1 units.
    const std::uint64_t first = counter.fetch_add(std::uint64_t(chunk), std::memory_order_relaxed);
    if (first >= std::uint64_t(total)) return {};
    return {std::int64_t(first), std::int64_t(std::min(first + std::uint64_t(chunk),
                                                       std::uint64_t(total)))};
}

bool WorkerPool::timeUp() const {
    return timeLimitMs > 0 &&
           Clock::now() - start > std::chrono::milliseconds(timeLimitMs);
}

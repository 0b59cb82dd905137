#include <gtest/gtest.h>
#include <pthread.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "components/AbstractRenderer.h"
#include "core/Exception.h"
#include "misc/multithreading/WorkerPool.h"
#include "misc/platform/Thread.h"
#include "tests/support/RecordingLogger.h"

namespace {

// Grabs chunks until the job is exhausted and counts every unit it was handed, and on which
// threads (and OS threads) `run` was called.
class CountingTask : public Abstract::Runnable {
public:
    CountingTask(WorkerPool& pool, std::size_t units) : pool(pool), hits(units) {}

    void run(int thread) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            runs.push_back(thread);
            osThreads.push_back(std::this_thread::get_id());
        }
        for (;;) {
            const WorkerPool::Range range = pool.grab();
            if (range.isEmpty()) return;
            for (std::int64_t u = range.begin; u < range.end; ++u) ++hits[std::size_t(u)];
        }
    }

    WorkerPool& pool;
    std::vector<std::atomic<int>> hits;
    std::mutex lock;
    std::vector<int> runs;
    std::vector<std::thread::id> osThreads;
};

struct JobCase {
    int poolSize;
    int wanted;  // threads asked for
    std::int64_t total;
    std::int64_t chunk;
    int expectedThreads;  // threads whose run() is called
    bool onCaller;        // the job runs on the calling thread
};

TEST(WorkerPoolTest, EveryUnitIsHandedOutExactlyOnce) {
    const JobCase cases[] = {
        {3, 0, 10000, 1000, 3, false},  // chunks of the progressive driver
        {3, 2, 10007, 1000, 2, false},  // a partial last chunk
        {3, 1, 5000, 7, 1, false},
        {3, 10, 3001, 1000, 3, false},  // more threads wanted than the pool has
        {4, 0, 97, 1, 4, false},        // one bucket per grab
        {2, 0, 1, 1, 2, false},
        {4, 0, 999, 1000, 1, true},  // less than one chunk: on the caller as thread 0
        {4, 3, 0, 1000, 1, true},    // nothing to do, still one call
        {2, 0, 0, 1, 1, true},
    };
    for (const JobCase& c : cases) {
        WorkerPool pool(c.poolSize);
        CountingTask task(pool, std::size_t(c.total));
        WorkerPool::Job job;
        job.task = &task;
        job.total = c.total;
        job.chunk = c.chunk;
        job.threads = c.wanted;
        pool.run(job);

        const std::string label = std::to_string(c.poolSize) + " threads, " +
                                  std::to_string(c.total) + " / " + std::to_string(c.chunk);
        for (std::size_t u = 0; u < task.hits.size(); ++u) {
            ASSERT_EQ(task.hits[u].load(), 1) << label << ", unit " << u;
        }
        std::vector<int> runs = task.runs;
        std::sort(runs.begin(), runs.end());
        std::vector<int> expected(std::size_t(c.expectedThreads));
        for (int i = 0; i < c.expectedThreads; ++i) expected[std::size_t(i)] = i;
        EXPECT_EQ(runs, expected) << label;
        for (std::thread::id id : task.osThreads) {
            EXPECT_EQ(id == std::this_thread::get_id(), c.onCaller) << label;
        }
    }
}

TEST(WorkerPoolTest, ManyJobsInARowAllComplete) {
    // Each job must wake its threads and wait for exactly them; a lost wake-up hangs here.
    WorkerPool pool(3);
    for (int i = 0; i < 300; ++i) {
        CountingTask task(pool, 3000);
        WorkerPool::Job job;
        job.task = &task;
        job.total = 3000;
        job.chunk = 1000;
        job.threads = 1 + i % 3;
        pool.run(job);
        ASSERT_EQ(task.runs.size(), std::size_t(1 + i % 3)) << "job " << i;
    }
}

// Grabs single units of an unbounded job until the pool says the time is up.
class UntilTimeUp : public Abstract::Runnable {
public:
    explicit UntilTimeUp(WorkerPool& pool) : pool(pool) {}
    void run(int) override {
        while (!pool.timeUp()) {
            if (pool.grab().isEmpty()) return;
            ++grabs;
        }
    }
    WorkerPool& pool;
    std::atomic<std::int64_t> grabs{0};
};

TEST(WorkerPoolTest, TimeLimitEndsAnUnboundedJob) {
    WorkerPool pool(2);
    UntilTimeUp task(pool);
    WorkerPool::Job job;
    job.task = &task;
    job.total = INT64_MAX;
    job.chunk = 1;
    job.timeLimitMs = 20;
    pool.run(job);
    EXPECT_TRUE(pool.timeUp());
    EXPECT_GT(task.grabs.load(), 0);
    EXPECT_GE(WorkerPool::Clock::now() - pool.startTime(), std::chrono::milliseconds(20));
}

// What every worker reports about the thread it runs on.
class ThreadProbe : public Abstract::Runnable {
public:
    void run(int thread) override {
        pthread_attr_t attributes;
        std::size_t stack = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
        }
        std::lock_guard<std::mutex> guard(lock);
        stacks[thread] = stack;
        csr[thread] = _mm_getcsr();
        niceness[thread] = Platform::currentThreadNiceness();
    }
    std::mutex lock;
    std::size_t stacks[2] = {};
    unsigned csr[2] = {};
    int niceness[2] = {};
};

TEST(WorkerPoolTest, WorkersHaveBigStacksFlushDenormalsAndTakeTheLowPriority) {
    WorkerPool pool(2);
    ThreadProbe probe;
    WorkerPool::Job job;
    job.task = &probe;
    job.total = 2;
    job.chunk = 1;
    job.lowPriority = true;
    pool.run(job);
    for (int t = 0; t < 2; ++t) {
        EXPECT_GE(probe.stacks[t], WorkerPool::STACK_BYTES) << t;
        EXPECT_EQ(probe.csr[t] & 0x8040u, 0x8040u) << t;  // flush-to-zero and denormals-are-zero
        EXPECT_EQ(probe.niceness[t], Platform::LOWEST_PRIORITY_NICENESS) << t;
    }
}

// Throws on one thread; the others keep grabbing until the pool stops them.
class FailingTask : public Abstract::Runnable {
public:
    FailingTask(WorkerPool& pool, int failingThread, int kind)
        : pool(pool), failingThread(failingThread), kind(kind) {}
    void run(int thread) override {
        if (thread == failingThread) {
            switch (kind) {
                case 0: Exception::todoAt("components/Example", 12);
                case 1: throw Exception::FileAccess("scene.obj");
                case 2: throw std::runtime_error("out of range");
                default: throw 42;
            }
        }
        while (!pool.grab().isEmpty()) ++grabs;
    }
    WorkerPool& pool;
    int failingThread;
    int kind;
    std::atomic<std::int64_t> grabs{0};
};

TEST(WorkerPoolTest, AFailingThreadStopsTheJobAndItsErrorReachesTheCaller) {
    struct Case {
        int kind;
        std::int64_t total;  // unbounded: only the failure can end the job
        const char* logged;
    };
    const Case cases[] = {
        {0, INT64_MAX,
         "Halt! Exceptiontime! TODOexception: please report to STOP@components/Example(12)"},
        {1, INT64_MAX, "Exception: Cannot open/read/write file 'scene.obj'"},
        {2, INT64_MAX, "STL Exception: out of range"},
        {3, INT64_MAX, "Unknown exception"},
        {1, 10, "Exception: Cannot open/read/write file 'scene.obj'"},  // on the caller
    };
    WorkerPool pool(3);
    for (const Case& c : cases) {
        RecordingLogger logger;
        FailingTask task(pool, c.total < 1000 ? 0 : 1, c.kind);
        WorkerPool::Job job;
        job.task = &task;
        job.total = c.total;
        job.chunk = 1000;
        job.logger = &logger;
        std::exception_ptr error;
        try {
            pool.run(job);
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << c.logged;
        try {
            std::rethrow_exception(error);
        } catch (const Exception::TODO& e) {
            EXPECT_EQ(c.kind, 0);
            EXPECT_EQ(e.getMessage(), "STOP@components/Example(12)");
        } catch (const Exception::FileAccess& e) {
            EXPECT_EQ(c.kind, 1);
            EXPECT_EQ(e.filename, "scene.obj");
        } catch (const std::runtime_error&) {
            EXPECT_EQ(c.kind, 2);
        } catch (int) {
            EXPECT_EQ(c.kind, 3);
        }
        ASSERT_EQ(logger.lines.size(), 1u) << c.logged;
        EXPECT_EQ(logger.lines[0].text, c.logged);
        EXPECT_EQ(logger.lines[0].kind, LOG_ERROR);
    }

    // The failure belonged to its job: the next one runs normally.
    CountingTask task(pool, 5000);
    WorkerPool::Job job;
    job.task = &task;
    job.total = 5000;
    job.chunk = 1000;
    pool.run(job);
    for (const std::atomic<int>& h : task.hits) ASSERT_EQ(h.load(), 1);
}

}  // namespace

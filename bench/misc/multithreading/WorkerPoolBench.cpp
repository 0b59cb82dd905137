#include <benchmark/benchmark.h>

#include "components/AbstractRenderer.h"
#include "misc/multithreading/WorkerPool.h"
#include "misc/platform/Processor.h"

namespace {

// Grabs until the job is exhausted, doing nothing with the units: what is left is the cost of
// waking the threads, sharing out the chunks and waiting for the last thread.
class EmptyTask : public Abstract::Runnable {
public:
    explicit EmptyTask(WorkerPool& pool) : pool(pool) {}
    void run(int) override {
        for (WorkerPool::Range r = pool.grab(); !r.isEmpty(); r = pool.grab()) {
            benchmark::DoNotOptimize(r.begin);
        }
    }
    WorkerPool& pool;
};

// One job per iteration on every processor; argument: chunks per job.
void BM_WorkerPoolJob(benchmark::State& state) {
    WorkerPool pool(Platform::processorCount());
    EmptyTask task(pool);
    WorkerPool::Job job;
    job.task = &task;
    job.chunk = 1000;
    job.total = state.range(0) * job.chunk;
    for (auto _ : state) pool.run(job);
    state.SetItemsProcessed(state.iterations() * state.range(0));  // chunks
}
BENCHMARK(BM_WorkerPoolJob)->Arg(1)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

#include "misc/multithreading/StandbyThread.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/Exception.h"
#include "misc/multithreading/WorkerPool.h"
#include "misc/platform/Processor.h"

namespace {
thread_local const StandbyThread* currentStandby = nullptr;
}  // namespace

StandbyThread& StandbyThread::shared() {
    static StandbyThread thread;
    return thread;
}

StandbyThread::~StandbyThread() {
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

void StandbyThread::invoke(Function fn, void* arg, bool lowPriority) {
    if (currentStandby == this) Exception::todoAt("misc/multithreading/StandbyThread", 38);
    if (!fn) return;
    std::unique_lock<std::mutex> guard(lock);
    if (!started) {
        thread = Platform::Thread([this] { loop(); }, WorkerPool::STACK_BYTES);
        started = true;
    }
    changed.wait(guard, [this] { return pending == nullptr; });
    pending = fn;
    pendingArg = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(arg));
    pendingLow = lowPriority;
    changed.notify_all();
    changed.wait(guard, [this] { return pending == nullptr; });
}

void StandbyThread::wait() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return pending == nullptr && !running; });
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void StandbyThread::loop() {
    currentStandby = this;
    Platform::flushDenormals();
    Platform::nameCurrentThread("rarazo-standby");
    const int normalNiceness = Platform::currentThreadNiceness();
    bool lowered = false;

    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return quit || pending != nullptr; });
        if (pending == nullptr) return;  // quit, nothing left to take
        const Function fn = std::exchange(pending, nullptr);
        const unsigned long long arg = pendingArg;
        const bool low = pendingLow;
        running = true;
        changed.notify_all();  // the task is taken
        guard.unlock();

        if (low != lowered &&
            Platform::setCurrentThreadNiceness(
                low ? std::max(normalNiceness, Platform::LOWEST_PRIORITY_NICENESS)
                    : normalNiceness)) {
            lowered = low;
        }
        std::exception_ptr error;
        try {
            fn(arg);
        } catch (...) {
            error = std::current_exception();
        }

        guard.lock();
        running = false;
        if (error && !failure) failure = error;
        changed.notify_all();
    }
}

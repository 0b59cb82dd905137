#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/Object.h"
#include "misc/platform/Thread.h"

/// One spare thread for occasional work that must not hold up the caller (saving a file,
/// rebuilding a preview). The thread is created on first use and then sleeps between tasks; a
/// task is a plain function with one 64-bit argument.
///
/// A task that throws does not take the thread down: the first exception is kept and rethrown
/// by the next `wait`.
class StandbyThread : private Noncopyable {
public:
    using Function = void (*)(unsigned long long);

    StandbyThread() = default;
    /// Lets the running task (if any) finish, then stops the thread.
    ~StandbyThread();

    /// Hands `fn(arg)` to the thread, creating it on first use, and returns once the thread has
    /// taken the task (not when it has finished it). A task still running is completed first.
    /// `lowPriority` runs the task at the lowest priority (best effort). Called from the
    /// thread's own task it could never be taken: Exception::TODO.
    void invoke(Function fn, void* arg, bool lowPriority);
    /// Waits until the thread is idle; rethrows the first exception a task threw since the last
    /// `wait`.
    void wait();

    /// The library's standby thread.
    static StandbyThread& shared();

private:
    void loop();

    Platform::Thread thread;
    std::mutex lock;
    std::condition_variable changed;
    Function pending = nullptr;
    unsigned long long pendingArg = 0;
    bool pendingLow = false;
    bool running = false;  ///< the thread is inside a task
    bool quit = false;
    bool started = false;
    std::exception_ptr failure;
};

#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

#include "core/Export.h"

namespace Platform {

/// A joinable thread whose stack size is chosen by the caller. std::thread cannot set it, and
/// render threads need more than the system's default: the shading recursion keeps a context
/// chain on the stack for every vertex of a path.
class Thread {
public:
    Thread() = default;
    /// Starts `body` on a new thread with a stack of at least `stackBytes`. Throws
    /// std::system_error when the system cannot create the thread.
    Thread(std::function<void()> body, std::size_t stackBytes);
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    /// Joins a thread that is still joinable.
    ~Thread();

    bool joinable() const { return started; }
    /// Waits until the thread has returned from its body.
    void join();

private:
    pthread_t handle{};
    bool started = false;
};

/// Scheduling niceness of the calling thread (on Linux every thread carries its own).
int currentThreadNiceness();
/// Sets the calling thread's niceness; best effort: returns false when the system refuses (making
/// a thread nicer always works, making it less nice again needs a privilege most users lack).
bool setCurrentThreadNiceness(int niceness);
/// The niceness of a thread that should only use otherwise idle processors.
inline constexpr int LOWEST_PRIORITY_NICENESS = 19;

/// Names the calling thread for debuggers and profilers (at most 15 characters are kept).
void nameCurrentThread(const char* name);

}  // namespace Platform

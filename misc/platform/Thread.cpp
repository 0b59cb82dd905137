#include "misc/platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace Platform {

namespace {

void* threadEntry(void* argument) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

id_t currentThreadId() { return id_t(::syscall(SYS_gettid)); }

}  // namespace

Thread::Thread(std::function<void()> body, std::size_t stackBytes) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    error = pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    auto argument = std::make_unique<std::function<void()>>(std::move(body));
    if (error == 0) error = pthread_create(&handle, &attributes, threadEntry, argument.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start a thread");
    }
    argument.release();  // the thread's entry function owns it now
    started = true;
}

Thread::Thread(Thread&& other) noexcept
    : handle(other.handle), started(std::exchange(other.started, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (started) join();
        handle = other.handle;
        started = std::exchange(other.started, false);
    }
    return *this;
}

Thread::~Thread() {
    if (started) join();
}

void Thread::join() {
    if (!started) return;
    pthread_join(handle, nullptr);
    started = false;
}

int currentThreadNiceness() {
    // -1 is a valid niceness, so errors are told apart through errno.
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, currentThreadId());
    return errno == 0 ? niceness : 0;
}

bool setCurrentThreadNiceness(int niceness) {
    return ::setpriority(PRIO_PROCESS, currentThreadId(), niceness) == 0;
}

void nameCurrentThread(const char* name) {
    char truncated[16];
    std::strncpy(truncated, name, sizeof(truncated) - 1);
    truncated[sizeof(truncated) - 1] = '\0';
    pthread_setname_np(pthread_self(), truncated);
}

}  // namespace Platform

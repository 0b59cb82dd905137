#pragma once

#include <atomic>
#include <csignal>

/// The process's signal handling for one command, so that no signal the process can catch
/// leaves a temporary output file behind.
///
/// With a stop flag, SIGINT, SIGTERM and SIGHUP set it instead of ending the process: the render
/// stops its frame, still writes what it has, and exits with 128 + the signal (`stopSignal`).
/// After `hold`, every other signal that would end the process (SIGQUIT, SIGUSR1, SIGALRM, ...,
/// and the stop signals too when there is no flag) is held back: the guard's end re-raises it
/// once the outputs are in place or removed, and the process ends as it would have. SIGPIPE and
/// SIGXFSZ are ignored while held, so that a closed pipe or a file-size limit shows up as a
/// write error, reported and cleaned up like any other.
///
/// One guard at a time; the previous handlers are restored at its end.
class SignalGuard {
public:
    explicit SignalGuard(std::atomic<bool>* stopFlag);
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    /// Holds back the signals that would end the process, until the guard ends.
    void hold();
    /// The stop signal that arrived first (SIGINT, SIGTERM or SIGHUP), or 0.
    int stopSignal() const;

private:
    bool holding = false;
    struct sigaction previous[NSIG];
    bool replaced[NSIG] = {};
    void replace(int signal, void (*handler)(int));
};

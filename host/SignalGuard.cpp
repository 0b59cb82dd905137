#include "host/SignalGuard.h"

#include <cstring>

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// The catchable signals whose default action ends the process (SIGPIPE and SIGXFSZ apart).
// Faults (SIGSEGV, SIGBUS, ...) are left alone: the process cannot go on after one.
constexpr int ENDING_SIGNALS[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGPOLL, SIGSTKFLT, SIGPWR};

std::atomic<bool>* stopFlag = nullptr;
volatile std::sig_atomic_t stopped = 0;
volatile std::sig_atomic_t held = 0;

extern "C" void onStop(int signal) {
    if (stopped == 0) stopped = signal;
    if (stopFlag) stopFlag->store(true);
}

extern "C" void onHeld(int signal) {
    if (held == 0) held = signal;
}

}  // namespace

SignalGuard::SignalGuard(std::atomic<bool>* flag) {
    stopped = 0;
    held = 0;
    stopFlag = flag;
    if (flag) {
        for (int signal : STOP_SIGNALS) replace(signal, onStop);
    }
}

SignalGuard::~SignalGuard() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (replaced[signal]) ::sigaction(signal, &previous[signal], nullptr);
    }
    stopFlag = nullptr;
    if (held != 0) std::raise(held);
}

void SignalGuard::hold() {
    if (holding) return;
    holding = true;
    if (!stopFlag) {
        for (int signal : STOP_SIGNALS) replace(signal, onHeld);
    }
    for (int signal : ENDING_SIGNALS) replace(signal, onHeld);
    replace(SIGPIPE, SIG_IGN);
    replace(SIGXFSZ, SIG_IGN);
}

int SignalGuard::stopSignal() const { return stopped; }

void SignalGuard::replace(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes carry on: the handlers only take a note.
    action.sa_flags = SA_RESTART;
    struct sigaction old;
    if (::sigaction(signal, &action, &old) != 0) return;
    if (!replaced[signal]) {
        previous[signal] = old;
        replaced[signal] = true;
    }
}

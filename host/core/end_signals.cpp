#include "host/core/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Sent to the program's thread when an ending signal came, so that a system call it blocks
// in (a write to a terminal that takes nothing) returns early, as the signal itself would
// have made it return there.  Its default is to be ignored.
constexpr int kInterruptSignal = SIGURG;
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ, SIGTSTP};

struct EndSignals {
    sigset_t set;
    sigset_t old_mask;
    struct sigaction old_actions[sizeof kIgnoredSignals / sizeof kIgnoredSignals[0]];
    pthread_t thread{};
    pthread_t program{};
    struct sigaction old_interrupt {};
    bool started = false;
    void (*wake)() = nullptr;
    void (*abandon)() = nullptr;
    std::atomic<int> pending{0};
    std::atomic<bool> came{false};
    std::atomic<bool> stopping{false};
};

EndSignals g_signals;

void interrupted(int) {}

void* take_signals(void*) {
    EndSignals& s = g_signals;
    for (;;) {
        int sig = 0;
        if (sigwait(&s.set, &sig) != 0)
            continue;
        if (s.stopping.load())
            return nullptr;
        if (s.came.exchange(true)) {
            // The program did not end in time: give back what must be given back and end.
            if (s.abandon != nullptr)
                s.abandon();
            _exit(128 + sig);
        }
        s.pending.store(sig);
        if (s.wake != nullptr)
            s.wake();
        pthread_kill(s.program, kInterruptSignal);
    }
}

}  // namespace

void end_signals_start(void (*wake)(), void (*abandon)()) {
    EndSignals& s = g_signals;
    s.wake = wake;
    s.abandon = abandon;
    s.pending.store(0);
    s.came.store(false);
    s.stopping.store(false);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    int i = 0;
    for (int sig : kIgnoredSignals)
        sigaction(sig, &ignore, &s.old_actions[i++]);
    struct sigaction interrupt {};
    interrupt.sa_handler = interrupted;  // no SA_RESTART: the call returns
    sigemptyset(&interrupt.sa_mask);
    sigaction(kInterruptSignal, &interrupt, &s.old_interrupt);
    s.program = pthread_self();
    sigemptyset(&s.set);
    for (int sig : kEndSignals)
        sigaddset(&s.set, sig);
    pthread_sigmask(SIG_BLOCK, &s.set, &s.old_mask);
    s.started = pthread_create(&s.thread, nullptr, take_signals, nullptr) == 0;
}

int end_signals_take() {
    return g_signals.pending.exchange(0);
}

bool end_signal_came() {
    return g_signals.came.load();
}

void end_signals_stop() {
    EndSignals& s = g_signals;
    if (s.started) {
        s.stopping.store(true);
        pthread_kill(s.thread, SIGQUIT);
        pthread_join(s.thread, nullptr);
        s.started = false;
    }
    pthread_sigmask(SIG_SETMASK, &s.old_mask, nullptr);
    int i = 0;
    for (int sig : kIgnoredSignals)
        sigaction(sig, &s.old_actions[i++], nullptr);
    sigaction(kInterruptSignal, &s.old_interrupt, nullptr);
    s.wake = nullptr;
    s.abandon = nullptr;
}

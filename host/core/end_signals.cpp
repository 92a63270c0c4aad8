#include "host/core/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ, SIGTSTP};

struct EndSignals {
    sigset_t set;
    sigset_t old_mask;
    struct sigaction old_actions[sizeof kIgnoredSignals / sizeof kIgnoredSignals[0]];
    pthread_t thread{};
    bool started = false;
    void (*wake)() = nullptr;
    void (*abandon)() = nullptr;
    std::atomic<int> pending{0};
    std::atomic<bool> came{false};
    std::atomic<bool> stopping{false};
};

EndSignals g_signals;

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
    s.wake = nullptr;
    s.abandon = nullptr;
}

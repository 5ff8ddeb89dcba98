#include "host/signal_guard.h"

#include <array>
#include <cerrno>

namespace dithra {

namespace {

// Every signal whose default action ends the process and that comes from
// outside it; the real-time signals are added where the system has them.
constexpr std::array FIXED_TERMINATING_SIGNALS = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPIPE,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

#ifdef NSIG
constexpr size_t SIGNAL_SLOTS = NSIG;
#else
constexpr size_t SIGNAL_SLOTS = 65;
#endif

// What the handler reads. Process-wide because a handler receives nothing
// through which the run's state could reach it; it holds only the armed
// cleanups and the dispositions to put back, and is changed only by arm
// and disarm, outside any handler.
struct SignalGuard {
    std::array<volatile sig_atomic_t, SIGNAL_CLEANUPS> armed{};
    std::array<CleanupAction, SIGNAL_CLEANUPS> actions{};
    bool installed = false;
    std::array<struct sigaction, SIGNAL_SLOTS> previous{};
    std::array<bool, SIGNAL_SLOTS> replaced{};
};
SignalGuard signalGuard;

bool hasSlot(int signalNumber)
{
    return signalNumber > 0 && static_cast<size_t>(signalNumber) < SIGNAL_SLOTS;
}

template <typename Visit>
void forEachTerminatingSignal(Visit visit)
{
    for (int signalNumber : FIXED_TERMINATING_SIGNALS)
        visit(signalNumber);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        visit(signalNumber);
#endif
}

// Async-signal-safe: the cleanups, sigaction and raise only.
void cleanUpAndReraise(int signalNumber)
{
    int savedErrno = errno;
    for (size_t slot = 0; slot < SIGNAL_CLEANUPS; ++slot) {
        if (!signalGuard.armed[slot])
            continue;
        signalGuard.armed[slot] = 0;
        signalGuard.actions[slot]();
    }
    if (hasSlot(signalNumber) && signalGuard.replaced[static_cast<size_t>(signalNumber)])
        ::sigaction(signalNumber, &signalGuard.previous[static_cast<size_t>(signalNumber)], nullptr);
    ::raise(signalNumber);  // delivered as the handler returns, by the disposition put back
    errno = savedErrno;
}

void installGuard()
{
    struct sigaction action {};
    action.sa_handler = cleanUpAndReraise;
    sigfillset(&action.sa_mask);  // one cleanup at a time
    forEachTerminatingSignal([&](int signalNumber) {
        if (!hasSlot(signalNumber))
            return;
        auto index = static_cast<size_t>(signalNumber);
        struct sigaction& previous = signalGuard.previous[index];
        signalGuard.replaced[index] = false;
        if (::sigaction(signalNumber, nullptr, &previous) != 0)
            return;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN)
            return;
        signalGuard.replaced[index] = ::sigaction(signalNumber, &action, nullptr) == 0;
    });
    signalGuard.installed = true;
}

void removeGuard()
{
    forEachTerminatingSignal([](int signalNumber) {
        if (!hasSlot(signalNumber) || !signalGuard.replaced[static_cast<size_t>(signalNumber)])
            return;
        ::sigaction(signalNumber, &signalGuard.previous[static_cast<size_t>(signalNumber)], nullptr);
        signalGuard.replaced[static_cast<size_t>(signalNumber)] = false;
    });
    signalGuard.installed = false;
}

bool anyArmed()
{
    for (size_t slot = 0; slot < SIGNAL_CLEANUPS; ++slot)
        if (signalGuard.armed[slot])
            return true;
    return false;
}

} // namespace

void armSignalCleanup(SignalCleanup slot, CleanupAction action)
{
    auto index = static_cast<size_t>(slot);
    signalGuard.actions[index] = action;
    signalGuard.armed[index] = 1;
    if (!signalGuard.installed)
        installGuard();
}

void disarmSignalCleanup(SignalCleanup slot)
{
    signalGuard.armed[static_cast<size_t>(slot)] = 0;
    if (signalGuard.installed && !anyArmed())
        removeGuard();
}

sigset_t blockTerminatingSignals()
{
    sigset_t terminating;
    sigset_t saved;
    sigemptyset(&terminating);
    forEachTerminatingSignal([&](int signalNumber) { sigaddset(&terminating, signalNumber); });
    ::sigprocmask(SIG_BLOCK, &terminating, &saved);
    return saved;
}

void restoreSignalMask(const sigset_t& saved)
{
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

} // namespace dithra

#include "host/signal_guard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>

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

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<CleanupAction>::is_always_lock_free,
              "the handler reads the guard through atomics, which must not take a lock");

// What the handler reads. Process-wide because a handler receives nothing
// through which the run's state could reach it; it holds only the armed
// cleanups, the dispositions to put back and the signal a batch noted.
// Arm, disarm and the installation change it under the mutex, which the
// handler never takes: it reads the atomics alone, and the dispositions
// only for signals it replaced, which stay as recorded while installed.
struct SignalGuard {
    std::array<std::atomic<int>, SIGNAL_CLEANUPS> armed{};
    std::array<std::atomic<CleanupAction>, SIGNAL_CLEANUPS> actions{};
    std::atomic<int> deferred{0};
    std::atomic<int> caught{0};
    std::mutex changing;
    bool installed = false;
    std::array<struct sigaction, SIGNAL_SLOTS> previous{};
    std::array<std::atomic<int>, SIGNAL_SLOTS> replaced{};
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

// Async-signal-safe: sigaction only.
void putBack(int signalNumber)
{
    if (!hasSlot(signalNumber))
        return;
    auto index = static_cast<size_t>(signalNumber);
    if (signalGuard.replaced[index].exchange(0) != 0)
        ::sigaction(signalNumber, &signalGuard.previous[index], nullptr);
}

// Async-signal-safe: the cleanups, sigaction and raise only. Each cleanup
// runs once, whichever thread the signal reaches first.
void cleanUpAndReraise(int signalNumber)
{
    int savedErrno = errno;
    // Noted before the cleanups run: a thread that makes a file after
    // them finds the note and removes its file itself.
    const bool deferred = signalGuard.deferred.load() != 0;
    if (deferred) {
        int none = 0;
        signalGuard.caught.compare_exchange_strong(none, signalNumber);
    }
    for (size_t slot = 0; slot < SIGNAL_CLEANUPS; ++slot) {
        if (signalGuard.armed[slot].exchange(0) == 0)
            continue;
        CleanupAction action = signalGuard.actions[slot].load();
        if (action != nullptr)
            action();
    }
    if (deferred) {
        forEachTerminatingSignal(putBack);
        errno = savedErrno;
        return;
    }
    putBack(signalNumber);
    ::raise(signalNumber);  // delivered as the handler returns, by the disposition put back
    errno = savedErrno;
}

sigset_t blockTerminating();

// Held back meanwhile, so that a signal ignored by whoever started us finds
// it ignored again once it can arrive.
void installGuard()
{
    sigset_t saved = blockTerminating();
    struct sigaction action {};
    action.sa_handler = cleanUpAndReraise;
    sigfillset(&action.sa_mask);  // one cleanup at a time
    forEachTerminatingSignal([&](int signalNumber) {
        if (!hasSlot(signalNumber))
            return;
        auto index = static_cast<size_t>(signalNumber);
        struct sigaction& previous = signalGuard.previous[index];
        signalGuard.replaced[index] = 0;
        // Set and read back in one call, as this runs for every output.
        if (::sigaction(signalNumber, &action, &previous) != 0)
            return;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) {
            ::sigaction(signalNumber, &previous, nullptr);
            return;
        }
        signalGuard.replaced[index] = 1;
    });
    signalGuard.installed = true;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void removeGuard()
{
    forEachTerminatingSignal(putBack);
    signalGuard.installed = false;
}

sigset_t blockTerminating()
{
    sigset_t terminating;
    sigset_t saved;
    sigemptyset(&terminating);
    forEachTerminatingSignal([&](int signalNumber) { sigaddset(&terminating, signalNumber); });
    ::pthread_sigmask(SIG_BLOCK, &terminating, &saved);
    return saved;
}

bool anyArmed()
{
    for (size_t slot = 0; slot < SIGNAL_CLEANUPS; ++slot)
        if (signalGuard.armed[slot].load() != 0)
            return true;
    return false;
}

} // namespace

void armSignalCleanup(SignalCleanup slot, CleanupAction action)
{
    std::lock_guard<std::mutex> lock(signalGuard.changing);
    auto index = static_cast<size_t>(slot);
    signalGuard.actions[index] = action;
    signalGuard.armed[index] = 1;
    if (!signalGuard.installed)
        installGuard();
}

void disarmSignalCleanup(SignalCleanup slot)
{
    std::lock_guard<std::mutex> lock(signalGuard.changing);
    signalGuard.armed[static_cast<size_t>(slot)] = 0;
    if (signalGuard.installed && !anyArmed() && signalGuard.deferred.load() == 0)
        removeGuard();
}

sigset_t blockTerminatingSignals()
{
    return blockTerminating();
}

void restoreSignalMask(const sigset_t& saved)
{
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void deferTerminatingSignals()
{
    std::lock_guard<std::mutex> lock(signalGuard.changing);
    signalGuard.deferred = 1;
    if (!signalGuard.installed)
        installGuard();
}

int caughtSignal()
{
    return signalGuard.caught.load();
}

void endByCaughtSignal(int signalNumber)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signalNumber, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
}

} // namespace dithra

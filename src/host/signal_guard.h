// The signals that end the process from outside (Ctrl-C and Ctrl-\, kill,
// a closed terminal, a CPU-time limit, a timer, a reader that went away)
// and what must be undone before it ends: the temporary file of the
// output being written, the terminal's picture screen. Whoever has
// something to undo arms its cleanup; while any is armed, each of these
// signals runs the armed cleanups and then ends the process as it would
// have without them, with the signal's own status (and core dump, for
// SIGQUIT and SIGXCPU).
//
// Faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS) are left alone: they mean a bug, whose report (the
// sanitizers', a core file) matters more than a temporary file. SIGXFSZ is
// ignored for the whole run instead (ignoreFileSizeSignal), and SIGKILL
// and SIGSTOP cannot be caught.
#pragma once

#include <csignal>
#include <cstddef>

namespace dithra {

enum class SignalCleanup { TEMPORARY_FILE, TERMINAL };
constexpr size_t SIGNAL_CLEANUPS = 2;  // the kinds of SignalCleanup

// Called from a signal handler: only async-signal-safe calls.
using CleanupAction = void (*)();

// From now on a terminating signal runs action before the process ends.
// A signal that was ignored when the guard was installed (nohup) stays
// ignored.
void armSignalCleanup(SignalCleanup slot, CleanupAction action);
// The action is no longer run; with no action armed, every signal has the
// disposition it had before.
void disarmSignalCleanup(SignalCleanup slot);

// Holds back every terminating signal, so that two steps (a file made, its
// cleanup armed) are never parted by one; the mask to restore.
sigset_t blockTerminatingSignals();
void restoreSignalMask(const sigset_t& saved);

} // namespace dithra

// The signal guard in a child process of its own: what is armed runs on
// every terminating signal and the process then ends by that signal; what
// was ignored stays ignored; with nothing armed every signal is as it was.
#include "host/signal_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dithra {

namespace {

// Where the child's cleanups report that they ran: one letter each.
int reportEnd = -1;

void reportTemporary()
{
    ssize_t ignored = ::write(reportEnd, "F", 1);
    (void)ignored;
}

void reportTerminal()
{
    ssize_t ignored = ::write(reportEnd, "T", 1);
    (void)ignored;
}

struct ChildEnd {
    int status = 0;
    std::string reported;  // the letters of the cleanups that ran
};

// Runs body in a child; sends it signalNumber once body has run, and
// collects how it ended. A child that lives on after the signal (a handler
// of its own took it, or it ignored it) ends with exit code 7 a while
// later.
template <typename Body>
ChildEnd signalChild(int signalNumber, Body body)
{
    int report[2];
    int ready[2];
    EXPECT_EQ(::pipe(report), 0);
    EXPECT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // SIGQUIT and SIGXCPU dump core: none among the test's files.
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::close(report[0]);
        ::close(ready[0]);
        reportEnd = report[1];
        body();
        ssize_t sent = ::write(ready[1], "r", 1);
        (void)sent;
        for (int i = 0; i < 30; ++i)
            ::usleep(10000);  // the signal cuts one short
        ::_exit(7);
    }
    ::close(report[1]);
    ::close(ready[1]);
    char byte = 0;
    ssize_t got = ::read(ready[0], &byte, 1);  // 0: the body's own signal ended it already
    (void)got;
    ::close(ready[0]);
    ::kill(child, signalNumber);
    ChildEnd end;
    ::waitpid(child, &end.status, 0);
    char buffer[16];
    ssize_t n = 0;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0)
        end.reported.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    return end;
}

bool endedBy(const ChildEnd& end, int signalNumber)
{
    return WIFSIGNALED(end.status) && WTERMSIG(end.status) == signalNumber;
}

bool livedOn(const ChildEnd& end)
{
    return WIFEXITED(end.status) && WEXITSTATUS(end.status) == 7;
}

const std::vector<int> TERMINATING = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGXCPU,      SIGALRM,     SIGUSR1,
                                      SIGUSR2,   SIGVTALRM, SIGPROF, SIGPIPE, SIGRTMIN + 1, SIGRTMAX};

} // namespace

TEST(SignalGuard, EveryTerminatingSignalRunsTheArmedCleanupsAndEndsTheProcess)
{
    for (int signalNumber : TERMINATING) {
        SCOPED_TRACE(::strsignal(signalNumber));
        ChildEnd both = signalChild(signalNumber, [] {
            armSignalCleanup(SignalCleanup::TEMPORARY_FILE, reportTemporary);
            armSignalCleanup(SignalCleanup::TERMINAL, reportTerminal);
        });
        EXPECT_TRUE(endedBy(both, signalNumber)) << both.status;
        EXPECT_EQ(both.reported, "FT");

        ChildEnd one = signalChild(signalNumber, [] {
            armSignalCleanup(SignalCleanup::TEMPORARY_FILE, reportTemporary);
            armSignalCleanup(SignalCleanup::TERMINAL, reportTerminal);
            disarmSignalCleanup(SignalCleanup::TEMPORARY_FILE);
        });
        EXPECT_TRUE(endedBy(one, signalNumber)) << one.status;
        EXPECT_EQ(one.reported, "T");
    }
}

// nohup: an ignored signal stays ignored while the guard stands, and the
// cleanup does not run for it.
TEST(SignalGuard, IgnoredSignalStaysIgnored)
{
    ChildEnd end = signalChild(SIGHUP, [] {
        ::signal(SIGHUP, SIG_IGN);
        armSignalCleanup(SignalCleanup::TEMPORARY_FILE, reportTemporary);
    });
    EXPECT_TRUE(livedOn(end)) << end.status;
    EXPECT_EQ(end.reported, "");
}

// Disarmed, the guard gives every signal back the disposition it had: the
// default ends the process without a cleanup, a handler of the program's
// own is called again.
TEST(SignalGuard, DisarmedGuardPutsTheDispositionsBack)
{
    ChildEnd byDefault = signalChild(SIGTERM, [] {
        armSignalCleanup(SignalCleanup::TERMINAL, reportTerminal);
        disarmSignalCleanup(SignalCleanup::TERMINAL);
    });
    EXPECT_TRUE(endedBy(byDefault, SIGTERM)) << byDefault.status;
    EXPECT_EQ(byDefault.reported, "");

    ChildEnd ownHandler = signalChild(SIGUSR1, [] {
        ::signal(SIGUSR1, [](int) { reportTemporary(); });
        armSignalCleanup(SignalCleanup::TERMINAL, reportTerminal);
        disarmSignalCleanup(SignalCleanup::TERMINAL);
    });
    EXPECT_TRUE(livedOn(ownHandler)) << ownHandler.status;
    EXPECT_EQ(ownHandler.reported, "F");
}

// Held back while a file is made and its cleanup armed, a signal arrives
// only afterwards, and then finds the cleanup armed.
TEST(SignalGuard, BlockedSignalWaitsForTheCleanupToBeArmed)
{
    ChildEnd end = signalChild(SIGINT, [] {
        sigset_t saved = blockTerminatingSignals();
        ::raise(SIGINT);
        armSignalCleanup(SignalCleanup::TEMPORARY_FILE, reportTemporary);
        restoreSignalMask(saved);
    });
    EXPECT_TRUE(endedBy(end, SIGINT)) << end.status;
    EXPECT_EQ(end.reported, "F");
}

} // namespace dithra

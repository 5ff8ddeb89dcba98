#include "host/host_terminal.h"

#include "host/retry_interrupted.h"
#include "host/signal_guard.h"
#include "output/preview.h"
#include "output/terminal_picture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace dithra {

namespace {

// When the terminal cannot tell its size.
constexpr unsigned FALLBACK_COLUMNS = 80;
constexpr unsigned FALLBACK_ROWS = 24;

// What the signal guard must put back when the run dies on the picture
// screen. Process-wide because a signal handler receives no argument
// through which the terminal could reach it; it holds only what the
// restore needs and is set and cleared by the one HostTerminal on the
// picture screen.
struct SignalRestore {
    volatile sig_atomic_t active = 0;        // the picture screen is shown
    volatile sig_atomic_t termiosSaved = 0;  // the terminal is in raw mode
    volatile sig_atomic_t windowChanged = 0; // SIGWINCH while waiting for the key
    int tty = -1;
    termios savedTermios{};
};
SignalRestore signalRestore;

// The terminal's cleanup of the signal guard. Async-signal-safe: only
// write and tcsetattr.
void restoreTty()
{
    if (signalRestore.termiosSaved)
        ::tcsetattr(signalRestore.tty, TCSANOW, &signalRestore.savedTermios);
    if (signalRestore.active) {
        ssize_t ignored = ::write(signalRestore.tty, LEAVE_PICTURE_SCREEN.data(), LEAVE_PICTURE_SCREEN.size());
        (void)ignored;
    }
    signalRestore.active = 0;
    signalRestore.termiosSaved = 0;
}

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = retryInterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Raw input for the duration of a reply or a key: no line editing, no
// echo. Interrupt and quit keys still raise their signals, whose handlers
// restore the terminal; the suspend key is only a key, since a stopped
// preview would leave the shell on the picture screen.
bool enterRawInput(int tty, cc_t minimum)
{
    termios raw{};
    if (::tcgetattr(tty, &raw) != 0)
        return false;
    signalRestore.savedTermios = raw;
    signalRestore.termiosSaved = 1;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = minimum;
    raw.c_cc[VTIME] = 0;
#ifdef VSUSP
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#endif
    if (retryInterrupted([&] { return ::tcsetattr(tty, TCSANOW, &raw); }) == 0)
        return true;
    signalRestore.termiosSaved = 0;
    return false;
}

void leaveRawInput(int tty)
{
    if (!signalRestore.termiosSaved)
        return;
    retryInterrupted([&] { return ::tcsetattr(tty, TCSANOW, &signalRestore.savedTermios); });
    signalRestore.termiosSaved = 0;
}

void noteWindowChange(int)
{
    signalRestore.windowChanged = 1;
}

// A terminal whose foreground is another process group: the job was
// started with "&". Reading it would stop the run ("Stopped (tty input)")
// until the user brings it back with fg.
bool inBackgroundOf(int fd)
{
    pid_t foreground = ::tcgetpgrp(fd);
    return foreground >= 0 && foreground != ::getpgrp();
}

std::string braillePageForTty(const MonoPicture& picture, int tty)
{
    winsize size{};
    unsigned columns = FALLBACK_COLUMNS;
    unsigned rows = FALLBACK_ROWS;
    if (::ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    return braillePage(picture, columns, rows);
}

} // namespace

HostTerminal::~HostTerminal()
{
    if (pictureScreen_)
        leavePictureScreen();
    if (tty_ >= 0)
        ::close(tty_);
}

uint8_t HostTerminal::mode() const
{
    return pictureScreen_ ? PREVIEW_VIDEO_MODE : TEXT_VIDEO_MODE;
}

bool HostTerminal::openTty()
{
    if (ttyTried_)
        return tty_ >= 0;
    ttyTried_ = true;
    tty_ = retryInterrupted([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
    // A run started in the background (dithra photo -v &) leaves the
    // terminal to the foreground: changing its modes would stop the run
    // with the picture screen up.
    if (tty_ >= 0 && inBackgroundOf(tty_)) {
        ::close(tty_);
        tty_ = -1;
    }
    return tty_ >= 0;
}

void HostTerminal::setMode(uint8_t mode)
{
    if (mode == PREVIEW_VIDEO_MODE && !pictureScreen_)
        enterPictureScreen();
    else if (mode != PREVIEW_VIDEO_MODE && pictureScreen_)
        leavePictureScreen();
}

void HostTerminal::enterPictureScreen()
{
    pictureScreen_ = true;
    if (!openTty())
        return;
    // Only one picture screen can be undone by the signal handlers.
    if (signalRestore.active) {
        ::close(tty_);
        tty_ = -1;
        return;
    }
    // Recorded before the switch: a signal between the two restores a
    // screen that was never left, which does no harm.
    signalRestore.tty = tty_;
    signalRestore.active = 1;
    armSignalCleanup(SignalCleanup::TERMINAL, restoreTty);
    writeAll(tty_, ENTER_PICTURE_SCREEN);
}

void HostTerminal::leavePictureScreen()
{
    pictureScreen_ = false;
    drawnPicture_ = nullptr;
    if (tty_ >= 0 && signalRestore.active && signalRestore.tty == tty_) {
        leaveRawInput(tty_);
        writeAll(tty_, LEAVE_PICTURE_SCREEN);
        signalRestore.active = 0;
        disarmSignalCleanup(SignalCleanup::TERMINAL);
    }
    if (tty_ >= 0)
        ::close(tty_);
    tty_ = -1;
    ttyTried_ = false;
}

bool HostTerminal::askForSixel()
{
    if (!enterRawInput(tty_, 0))
        return false;
    writeAll(tty_, ASK_DEVICE_ATTRIBUTES);

    std::string reply;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(DEVICE_ATTRIBUTES_TIMEOUT_MS);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd input{tty_, POLLIN, 0};
        if (retryInterrupted([&] { return ::poll(&input, 1, static_cast<int>(left)); }) <= 0)
            break;
        char buffer[64];
        ssize_t n = retryInterrupted([&] { return ::read(tty_, buffer, sizeof buffer); });
        if (n <= 0)
            break;
        if (collectDeviceAttributesReply(reply, std::string_view(buffer, static_cast<size_t>(n))))
            break;
    }
    leaveRawInput(tty_);
    return listsSixelGraphics(reply);
}

void HostTerminal::drawPicture(const uint8_t* picture, size_t bytes)
{
    // Only the picture screen is drawn on: the user's own screen is left
    // alone.
    if (!pictureScreen_ || tty_ < 0)
        return;
    MonoPicture rows;
    if (!readPictureHeader(picture, bytes, rows))
        return;

    if (sixel_ < 0)
        sixel_ = askForSixel() ? 1 : 0;
    std::string page(CLEAR_SCREEN);
    page += sixel_ == 1 ? encodeSixel(rows) : braillePageForTty(rows, tty_);
    writeAll(tty_, page);
    drawnPicture_ = picture;
    drawnBytes_ = bytes;
}

// One byte from the terminal; while it is awaited, a change of the
// window's size draws the picture again for the new size. SIGWINCH is let
// through only inside pselect, so that none is lost between the test of
// the flag and the wait.
long HostTerminal::readKeyRedrawing(char& key)
{
    sigset_t windowSignal;
    sigset_t savedMask;
    sigemptyset(&windowSignal);
    sigaddset(&windowSignal, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &windowSignal, &savedMask);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = noteWindowChange;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, &previous);
    signalRestore.windowChanged = 0;
    sigset_t waitMask = savedMask;
    sigdelset(&waitMask, SIGWINCH);

    ssize_t n = -1;
    for (;;) {
        fd_set input;
        FD_ZERO(&input);
        FD_SET(tty_, &input);
        int ready = ::pselect(tty_ + 1, &input, nullptr, nullptr, nullptr, &waitMask);
        if (ready < 0 && errno == EINTR) {
            if (signalRestore.windowChanged) {
                signalRestore.windowChanged = 0;
                if (drawnPicture_ != nullptr)
                    drawPicture(drawnPicture_, drawnBytes_);
            }
            continue;
        }
        if (ready < 0)
            break;
        n = ::read(tty_, &key, 1);
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::sigaction(SIGWINCH, &previous, nullptr);
    ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    return n;
}

uint8_t HostTerminal::readKey()
{
    char key = 0;
    if (!openTty()) {
        // In the background the preview neither draws nor waits: the run
        // has converted and ends at once, rather than being stopped by the
        // shell until fg and then waiting for a key nobody expects to give.
        if (::isatty(STDIN_FILENO) && inBackgroundOf(STDIN_FILENO))
            return 0;
        ssize_t n = retryInterrupted([&] { return ::read(STDIN_FILENO, &key, 1); });
        return n == 1 ? static_cast<uint8_t>(key) : 0;
    }
    // Keys typed during the conversion do not end the preview.
    ::tcflush(tty_, TCIFLUSH);
    bool raw = enterRawInput(tty_, 1);
    ssize_t n = readKeyRedrawing(key);
    // The rest of a key that sends several bytes (an arrow, a function key)
    // would otherwise reach the shell.
    ::tcflush(tty_, TCIFLUSH);
    if (raw)
        leaveRawInput(tty_);
    return n == 1 ? static_cast<uint8_t>(key) : 0;
}

} // namespace dithra

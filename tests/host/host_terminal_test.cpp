#include "host/host_terminal.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace dithra::test {

TEST(HostTerminal, FindsSixelGraphicsInTheDeviceAttributes)
{
    struct Case {
        std::string_view reply;
        bool sixel;
    };
    const Case cases[] = {
        {"\x1b[?62;4;6;22c", true},         // a VT220-class terminal with sixel
        {"\x1b[?4c", true},
        {"\x1b[?64;1;2;6;9;15;22;4c", true},
        {"\x1b[?1;2c", false},              // VT100 with advanced video: tmux, screen
        {"\x1b[?64;1;2;6;9;15;18;21;22c", false},
        {"\x1b[?14;44;2c", false},          // 4 only as a digit of other attributes
        {"typed\x1b[?62;4c", true},         // keys typed before the reply
        {"\x1b[?62;4", false},              // cut short by the timeout
        {"\x1b[>0;276;0c", false},          // a secondary reply is no answer
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listsSixelGraphics(c.reply), c.sixel) << testing::PrintToString(std::string(c.reply));
}

// The real program on a pseudo-terminal of its own: the test plays the
// terminal, answers the device attributes question as a terminal with or
// without sixel graphics would (or not at all), presses a key once the
// program waits for one in raw mode, and keeps every byte the program sent.
namespace {

struct TerminalRun {
    std::string screen;     // every byte written to the terminal
    int status = -1;        // waitpid status
    bool modesRestored = false;
};

struct TemporaryDirectory {
    std::string path;
    TemporaryDirectory()
    {
        char name[] = "/tmp/dithra-terminal-XXXXXX";
        path = ::mkdtemp(name) != nullptr ? name : "";
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path); }
};

void sendToProgram(int master, std::string_view bytes)
{
    if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        ADD_FAILURE() << "the terminal could not type";
}

bool inRawInput(int master)
{
    termios modes{};
    return ::tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// reply: what the terminal answers to ESC [ c (nothing when empty);
// key: the byte pressed once the picture is on the screen.
TerminalRun runOnTerminal(const Bytes& picture, std::string_view reply, char key,
                          unsigned short columns, unsigned short rows)
{
    TerminalRun run;
    TemporaryDirectory directory;
    {
        std::ofstream file(directory.path + "/pic.bmp", std::ios::binary);
        file.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    termios before{};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::tcgetattr(master, &before) != 0)
        return run;
    std::string slaveName = ::ptsname(master);
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ::ioctl(master, TIOCSWINSZ, &size);

    pid_t child = ::fork();
    if (child == 0) {
        // A session of its own, whose controlling terminal is the slave.
        ::setsid();
        int slave = ::open(slaveName.c_str(), O_RDWR);
        int nothing = ::open("/dev/null", O_RDWR);
        if (slave < 0 || nothing < 0 || ::chdir(directory.path.c_str()) != 0)
            ::_exit(126);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);  // the console lines are not the terminal's
        ::execl(DITHRA_BINARY, "dithra", "pic.bmp", "-v", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool answered = false;
    bool pressed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd input{master, POLLIN, 0};
        int ready = ::poll(&input, 1, 10);
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;  // every slave descriptor closed: the program has ended
            run.screen.append(buffer, static_cast<size_t>(n));
        }
        if (!answered && run.screen.find("\x1b[c") != std::string::npos) {
            answered = true;
            if (!reply.empty())
                sendToProgram(master, reply);
        }
        bool drawn = run.screen.find("\x1b[H\x1b[2J") != std::string::npos;
        if (!pressed && drawn && inRawInput(master)) {
            pressed = true;
            sendToProgram(master, std::string_view(&key, 1));
        }
    }
    if (::waitpid(child, &run.status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &run.status, 0);
    }
    termios after{};
    run.modesRestored = ::tcgetattr(master, &after) == 0 && sameModes(before, after);
    ::close(master);
    return run;
}

} // namespace

const std::string ENTER = "\x1b[?1049h\x1b[?25l";
const std::string ASK = "\x1b[c";
const std::string CLEAR = "\x1b[H\x1b[2J";
const std::string LEAVE = "\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

// 64 x 24 black pixels fill the 640 x 200 frame: every bit set.
Bytes blackFrame()
{
    return makeGrayBmp(64, 24, [](int, int) { return uint8_t{0}; });
}

std::string repeated(std::string_view piece, int count, std::string_view separator = "")
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += separator;
        out += piece;
    }
    return out;
}

// 640 x 200 black pixels on 20 x 6 cells: 40 x 15 dots, 20 cells by 4 lines
// from line 2; the last line has dot rows 12 to 14 only (U+283F).
const std::string BLACK_BRAILLE_PAGE = "\x1b[30;47m"
    "\x1b[2;1H" + repeated("\u28FF", 20) + "\x1b[3;1H" + repeated("\u28FF", 20) +
    "\x1b[4;1H" + repeated("\u28FF", 20) + "\x1b[5;1H" + repeated("\u283F", 20) + "\x1b[0m";

TEST(TerminalSession, SixelTerminalGetsTheScreenAsOneImage)
{
    TerminalRun run = runOnTerminal(blackFrame(), "\x1b[?62;4;22c", 'k', 20, 6);
    // 240 screen rows are 40 bands of black sixels, 640 wide.
    std::string image = "\x1bP0;1q\"1;1;640;240#0;2;100;100;100#1;2;0;0;0" +
                        repeated("#1!640~", 40, "-") + "\x1b\\";
    EXPECT_EQ(run.screen, ENTER + ASK + CLEAR + image + LEAVE);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_TRUE(run.modesRestored);
}

TEST(TerminalSession, OtherTerminalsGetBrailleFittedToTheirSize)
{
    struct Case {
        const char* terminal;
        std::string_view reply;
    };
    // A VT100-like answer, and a terminal that does not answer at all (the
    // question times out).
    for (Case c : {Case{"vt100", "\x1b[?1;2c"}, Case{"silent", ""}}) {
        TerminalRun run = runOnTerminal(blackFrame(), c.reply, 'k', 20, 6);
        EXPECT_EQ(run.screen, ENTER + ASK + CLEAR + BLACK_BRAILLE_PAGE + LEAVE) << c.terminal;
        ASSERT_TRUE(WIFEXITED(run.status)) << c.terminal;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.terminal;
        EXPECT_TRUE(run.modesRestored) << c.terminal;
    }
}

TEST(TerminalSession, InterruptRestoresTheTerminalAndEndsByTheSignal)
{
    TerminalRun run = runOnTerminal(blackFrame(), "\x1b[?1;2c", '\x03', 20, 6);
    EXPECT_EQ(run.screen, ENTER + ASK + CLEAR + BLACK_BRAILLE_PAGE + LEAVE);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    EXPECT_TRUE(run.modesRestored);
}

TEST(TerminalSession, SuspendKeyIsJustAKey)
{
    TerminalRun run = runOnTerminal(blackFrame(), "\x1b[?1;2c", '\x1a', 20, 6);
    EXPECT_EQ(run.screen, ENTER + ASK + CLEAR + BLACK_BRAILLE_PAGE + LEAVE);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_TRUE(run.modesRestored);
}

} // namespace dithra::test

// The real program started in a folder of its own, its console caught
// through a pipe (or a pseudo-terminal) and its end waited for with a
// timeout, and what a folder holds afterwards: shared by the tests that
// run the built binary on a real disk. The including test names the
// program with DITHRA_BINARY.
#pragma once

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dithra::test {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "dithra-real-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// How the program is started.
struct Launch {
    explicit Launch(Args programArgs) : args(std::move(programArgs)) {}
    Args args;
    rlim_t fileSizeLimit = 0;     // bytes; 0: none (SIGXFSZ left at its default)
    rlim_t addressSpace = 0;      // bytes; 0: no limit
    Args wrapper;                 // a program the run goes through (strace)
    std::optional<Bytes> input;   // fed to standard input through a pipe
    // Standard output is a pseudo-terminal (in raw mode, so that the bytes
    // arrive as written) instead of a pipe.
    bool terminal = false;
    // The whole environment the program gets ("NAME=value" each); unset:
    // the test's own.
    std::optional<Args> environment;
};

struct BinaryRun {
    int exitCode = -1;            // -N: ended by signal N
    std::string console;
};

// Longer than any run here takes, even under strace and the sanitizers.
inline constexpr auto RUN_TIMEOUT = std::chrono::seconds(60);

inline pid_t startBinary(const fs::path& folder, const Launch& launch, int& consoleEnd, int& inputEnd)
{
    int console[2];
    int input[2] = {-1, -1};
    if (launch.terminal) {
        if (::openpty(&console[0], &console[1], nullptr, nullptr, nullptr) != 0)
            return -1;
        termios raw{};
        ::tcgetattr(console[1], &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(console[1], TCSANOW, &raw);
    } else if (::pipe(console) != 0) {
        return -1;
    }
    if (launch.input && ::pipe(input) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(console[1], STDOUT_FILENO);
        ::close(console[0]);
        ::close(console[1]);
        if (launch.input) {
            ::dup2(input[0], STDIN_FILENO);
            ::close(input[0]);
            ::close(input[1]);
        }
        if (::chdir(folder.c_str()) != 0)
            ::_exit(120);
        // A signal that dumps core (SIGQUIT, SIGXCPU) leaves no core file
        // among the files a case looks at.
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (launch.fileSizeLimit > 0) {
            rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (launch.addressSpace > 0) {
            rlimit limit{launch.addressSpace, launch.addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!launch.wrapper.empty()) {
            // LeakSanitizer cannot work under ptrace; the sanitizer build's
            // other checks still do.
            const char* options = std::getenv("ASAN_OPTIONS");
            std::string withoutLeaks = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", withoutLeaks.c_str(), 1);
        }
        std::vector<std::string> all = launch.wrapper;
        all.push_back(DITHRA_BINARY);
        all.insert(all.end(), launch.args.begin(), launch.args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        Args variables = launch.environment.value_or(Args{});
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        ::execvpe(argv[0], argv.data(), launch.environment ? envp.data() : environ);
        ::_exit(121);
    }
    ::close(console[1]);
    consoleEnd = console[0];
    inputEnd = -1;
    if (launch.input) {
        ::close(input[0]);
        inputEnd = input[1];
    }
    return child;
}

inline BinaryRun finishBinary(pid_t child, int consoleEnd, int inputEnd, const Launch& launch)
{
    std::thread feeder;
    if (inputEnd >= 0) {
        feeder = std::thread([&] {
            const Bytes& bytes = *launch.input;
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = ::write(inputEnd, bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::close(inputEnd);
        });
    }
    std::thread watchdog([child, start = std::chrono::steady_clock::now()] {
        while (::kill(child, 0) == 0 && std::chrono::steady_clock::now() - start < RUN_TIMEOUT)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(child, SIGKILL);  // a hang ends as a failure, not as a stuck suite
    });
    BinaryRun run;
    char buffer[4096];
    ssize_t n = 0;
    // A terminal's end reads EIO once the program is gone, a pipe's 0.
    while ((n = ::read(consoleEnd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            run.console.append(buffer, static_cast<size_t>(n));
    ::close(consoleEnd);
    int status = 0;
    ::waitpid(child, &status, 0);
    watchdog.join();
    if (feeder.joinable())
        feeder.join();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

inline BinaryRun runBinary(const fs::path& folder, const Launch& launch)
{
    int consoleEnd = -1;
    int inputEnd = -1;
    pid_t child = startBinary(folder, launch, consoleEnd, inputEnd);
    if (child < 0)
        return {};
    return finishBinary(child, consoleEnd, inputEnd, launch);
}

inline BinaryRun runBinary(const fs::path& folder, const Args& args)
{
    return runBinary(folder, Launch{args});
}

// 64 x 48 pixels: a 320 x 200 picture at offsetX 160 in the default frame,
// so " Mapping " has 3 dots and " Dithering " (rows 0 to 198) and
// " Coding " (rows 0 to 199) 13 each.
inline Bytes samplePicture()
{
    return makeGrayBmp(64, 48, [](int x, int y) { return static_cast<uint8_t>(x * 4 + y); });
}

// The console of a clean conversion of samplePicture().
inline std::string converting(const std::string& input, const std::string& output)
{
    return bannerLine() + " Convert: " + input + " -> " + output + "\r\n" + progressLine(" Mapping ", 3) +
           progressLine(" Dithering ", 13) + progressLine(" Coding ", 13);
}

inline std::string converting(const std::string& output)
{
    return converting("PIC.bmp", output);
}

inline void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes as a short text that differs when they do: their size and a hash,
// which read better in a failure than two dumps of some thousand bytes.
inline std::string fingerprint(const Bytes& bytes)
{
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211u;
    return std::to_string(bytes.size()) + " bytes #" + std::to_string(hash);
}

// Every entry of a folder (links as links) with its bytes; a folder or a
// link is recorded by its kind.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const fs::path& folder)
{
    Snapshot entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "folder";
        else if (entry.is_regular_file())
            entries[name] = fingerprint(readBytes(entry.path()));
        else
            entries[name] = "special";
    }
    return entries;
}

} // namespace dithra::test

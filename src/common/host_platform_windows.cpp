// The platform on Windows: Win32 files and console.
//
// Names travel through the program in UTF-8 (the command line is read wide
// and converted) and become UTF-16 only at CreateFileW. A FileHandle is the
// Win32 handle itself: kernel handles are 32-bit values even in 64-bit
// processes, so they fit the int of the interface and sign-extend back, and
// INVALID_HANDLE_VALUE is -1 like NO_FILE.
//
// The console is written with WriteFile, unbuffered, so that each progress
// dot shows as its work begins. The preview draws into the console through
// its virtual-terminal mode; whatever it changes in the console is put back
// on every way out, a Ctrl+C or a closed window included.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "common/host_platform.h"

#include "output/preview.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace dithra {

namespace {

constexpr UINT JAPANESE_CODE_PAGE = 932;
constexpr uint8_t TEXT_VIDEO_MODE = 3;

// The longest path CreateFileW takes without the "\\?\" form; a long name
// must not be refused for its length.
constexpr size_t PLAIN_PATH_CHARS = MAX_PATH - 12;

HANDLE toWin32(FileHandle file)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file));
}

FileHandle fromWin32(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return NO_FILE;
    return static_cast<FileHandle>(reinterpret_cast<intptr_t>(handle));
}

// Empty for text that is not UTF-8, so that such a name opens nothing.
std::wstring toUtf16(std::string_view text)
{
    if (text.empty())
        return {};
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                       0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                          nullptr, nullptr);
    return text;
}

// The name as CreateFileW wants it: long ones as absolute "\\?\" paths,
// which have no length limit (but no "/" and no relative parts either, so
// GetFullPathNameW makes them).
std::wstring win32Path(const std::string& name)
{
    std::wstring wide = toUtf16(name);
    if (wide.size() < PLAIN_PATH_CHARS)
        return wide;
    DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return wide;
    std::wstring full(length, L'\0');
    length = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void writeAll(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

// What the program changed in the console, to be put back when it ends.
// It has to be reachable from the console control handler, which Windows
// calls on a thread of its own with no context: that is why this one
// record lives outside the run's state. The run itself never reads it.
struct ConsoleRestore {
    bool outputCodePageChanged = false;
    UINT outputCodePage = 0;
    bool outputModeChanged = false;
    DWORD outputMode = 0;
    bool inputModeChanged = false;
    DWORD inputMode = 0;
    bool alternateScreen = false;
    bool handlerInstalled = false;

    void restore()
    {
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (alternateScreen) {
            // Cursor shown again, then back to the screen as it was.
            writeAll(out, "\x1b[?25h\x1b[?1049l");
            alternateScreen = false;
        }
        if (outputModeChanged) {
            ::SetConsoleMode(out, outputMode);
            outputModeChanged = false;
        }
        if (inputModeChanged) {
            ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), inputMode);
            inputModeChanged = false;
        }
        if (outputCodePageChanged) {
            ::SetConsoleOutputCP(outputCodePage);
            outputCodePageChanged = false;
        }
    }

    ~ConsoleRestore() { restore(); }
};

ConsoleRestore& consoleRestore()
{
    static ConsoleRestore state;
    return state;
}

// Ctrl+C, Ctrl+Break, a closed window, a logoff: the console is put back,
// then Windows ends the process as it would have.
BOOL WINAPI restoreOnControl(DWORD)
{
    consoleRestore().restore();
    return FALSE;
}

void installControlHandler()
{
    ConsoleRestore& state = consoleRestore();
    if (!state.handlerInstalled)
        state.handlerInstalled = ::SetConsoleCtrlHandler(restoreOnControl, TRUE) != 0;
}

} // namespace

std::vector<std::string> hostParameters(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> params;
    for (int i = 1; i < count; ++i)
        params.push_back(toUtf8(wide[i]));
    ::LocalFree(wide);
    return params;
}

void HostPlatform::writeConsole(std::string_view bytes)
{
    writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

// A console in code page 932 shows the usage in its own bytes; any other
// console is switched to UTF-8 for the run (and back at its end). Output
// into a file or a pipe gets UTF-8 unless the console it came from is 932.
bool HostPlatform::consoleIsUtf8()
{
    UINT codePage = ::GetConsoleOutputCP();
    if (codePage == JAPANESE_CODE_PAGE)
        return false;
    if (codePage == CP_UTF8 || !isConsole(::GetStdHandle(STD_OUTPUT_HANDLE)))
        return true;
    if (::SetConsoleOutputCP(CP_UTF8) == 0)
        return false;
    ConsoleRestore& state = consoleRestore();
    if (!state.outputCodePageChanged) {
        state.outputCodePage = codePage;
        state.outputCodePageChanged = true;
    }
    installControlHandler();
    return true;
}

FileHandle HostPlatform::openRead(const std::string& name)
{
    std::wstring path = win32Path(name);
    if (path.empty())
        return NO_FILE;
    // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS, so only
    // files of bytes come through.
    return fromWin32(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                   nullptr));
}

ptrdiff_t HostPlatform::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (::ReadFile(toWin32(file), buffer, chunk, &got, nullptr) != 0)
        return static_cast<ptrdiff_t>(got);
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool HostPlatform::seekFile(FileHandle file, uint64_t position)
{
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(position);
    return ::SetFilePointerEx(toWin32(file), target, nullptr, FILE_BEGIN) != 0;
}

FileHandle HostPlatform::createFile(const std::string& name)
{
    std::wstring path = win32Path(name);
    if (path.empty())
        return NO_FILE;
    return fromWin32(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
}

ptrdiff_t HostPlatform::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD written = 0;
        if (::WriteFile(toWin32(file), bytes + done, chunk, &written, nullptr) == 0)
            return done > 0 ? static_cast<ptrdiff_t>(done) : -1;
        if (written == 0)
            break;
        done += written;
    }
    return static_cast<ptrdiff_t>(done);
}

bool HostPlatform::closeFile(FileHandle file)
{
    return ::CloseHandle(toWin32(file)) != 0;
}

uint64_t HostPlatform::freeMemory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status) == 0)
        return UINT64_MAX;  // no answer: the buffers are small for any modern host
    return std::min<uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
}

// The console stands for the palmtop's text mode; the preview's graphics
// mode is the console's alternate screen.
uint8_t HostPlatform::readVideoMode()
{
    return TEXT_VIDEO_MODE;
}

void HostPlatform::setVideoMode(uint8_t mode)
{
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ConsoleRestore& state = consoleRestore();
    if (mode != PREVIEW_VIDEO_MODE) {
        state.restore();
        return;
    }
    if (!isConsole(out))
        return;
    installControlHandler();
    DWORD outputMode = 0;
    ::GetConsoleMode(out, &outputMode);
    if (!state.outputModeChanged) {
        state.outputMode = outputMode;
        state.outputModeChanged = true;
    }
    ::SetConsoleMode(out, outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    // Alternate screen, cursor hidden, screen cleared.
    writeAll(out, "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");
    state.alternateScreen = true;
}

void HostPlatform::putImage(const uint8_t*, size_t, uint8_t, uint16_t, uint16_t) {}

uint8_t HostPlatform::waitForKey()
{
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!isConsole(in)) {
        char key = 0;
        DWORD got = 0;
        if (::ReadFile(in, &key, 1, &got, nullptr) == 0 || got != 1)
            return 0;
        return static_cast<uint8_t>(key);
    }

    ConsoleRestore& state = consoleRestore();
    installControlHandler();
    DWORD inputMode = 0;
    ::GetConsoleMode(in, &inputMode);
    if (!state.inputModeChanged) {
        state.inputMode = inputMode;
        state.inputModeChanged = true;
    }
    // One key, not a line, and not echoed; Ctrl+C still reaches the handler.
    ::SetConsoleMode(in, (inputMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) |
                             ENABLE_PROCESSED_INPUT);
    // Keys typed during the conversion do not end the preview.
    ::FlushConsoleInputBuffer(in);

    uint8_t key = 0;
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (::ReadConsoleInputW(in, &record, 1, &got) == 0)
            break;
        if (got != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        WORD virtualKey = record.Event.KeyEvent.wVirtualKeyCode;
        bool modifierOnly = virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU ||
                            virtualKey == VK_CAPITAL || virtualKey == VK_LWIN || virtualKey == VK_RWIN;
        if (modifierOnly)
            continue;
        key = static_cast<uint8_t>(record.Event.KeyEvent.uChar.UnicodeChar & 0xFF);
        break;
    }
    ::SetConsoleMode(in, state.inputMode);
    state.inputModeChanged = false;
    return key;
}

} // namespace dithra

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

#include "host/host_platform.h"

#include "output/preview.h"
#include "output/terminal_picture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace dithra {

namespace {

constexpr UINT JAPANESE_CODE_PAGE = 932;

// The characters of one reply come together; a key typed by hand after an
// Escape comes much later.
constexpr DWORD REPLY_TAIL_MS = 50;
constexpr wchar_t ESCAPE = 0x1B;

// The longest path CreateFileW takes without the "\\?\" form; a long name
// must not be refused for its length.
constexpr size_t PLAIN_PATH_CHARS = MAX_PATH - 12;
// The longest path of the "\\?\" form.
constexpr size_t MAX_LONG_PATH_CHARS = 32767;

// The temporary file beside the target: a dot, the target's name, this
// mark and a number, so that one left behind says where it came from.
constexpr std::wstring_view TEMPORARY_MARK = L".dithra-";
constexpr uint32_t TEMPORARY_NUMBERS = 1000000;  // six digits at most
constexpr size_t TEMPORARY_DIGITS = 6;
// Names tried before the folder is taken to refuse new files.
constexpr int TEMPORARY_ATTEMPTS = 100;
// The longest name of a file in a folder (NTFS, the long names of FAT,
// exFAT), in UTF-16 units: the temporary file's name keeps as much of the
// target's name as fits within it.
constexpr size_t MAX_NAME_CHARS = 255;
constexpr size_t TEMPORARY_BASE_CHARS = MAX_NAME_CHARS - 1 - TEMPORARY_MARK.size() - TEMPORARY_DIGITS;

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

// A path as CreateFileW wants it: long ones as absolute "\\?\" paths,
// which have no length limit (but no "/" and no relative parts either, so
// GetFullPathNameW makes them).
std::wstring longFormIfNeeded(const std::wstring& wide)
{
    if (wide.size() < PLAIN_PATH_CHARS || wide.rfind(L"\\\\?\\", 0) == 0)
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

std::wstring win32Path(const std::string& name)
{
    return longFormIfNeeded(toUtf16(name));
}

// The part of the target's name the temporary name keeps, cut before a
// character that the cut would split (a surrogate pair).
std::wstring temporaryBase(const std::wstring& base)
{
    if (base.size() <= TEMPORARY_BASE_CHARS)
        return base;
    size_t cut = TEMPORARY_BASE_CHARS;
    if (base[cut] >= 0xDC00 && base[cut] <= 0xDFFF)
        --cut;
    return base.substr(0, cut);
}

// A file with the read-only attribute, which Windows itself refuses to
// replace: refused before a temporary file is made for it.
bool isReadOnly(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

FileIdentity identityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(handle, &info) == 0)
        return {};
    uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return {true, info.dwVolumeSerialNumber, index};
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

// The console itself, not standard output or input, which may be
// redirected: like /dev/tty on POSIX. INVALID_HANDLE_VALUE without one.
HANDLE openConsole(const wchar_t* name)
{
    return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

// Text for the console window, in UTF-16, so that braille shows whatever
// the console's code page.
void writeConsoleText(HANDLE console, std::string_view utf8)
{
    std::wstring wide = toUtf16(utf8);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 15));
        DWORD written = 0;
        if (::WriteConsoleW(console, rest.data(), chunk, &written, nullptr) == 0 || written == 0)
            return;
        rest.remove_prefix(written);
    }
}

// What the program changed in the console, to be put back when it ends.
// It has to be reachable from the console control handler, which Windows
// calls on a thread of its own with no context: that is why this one
// record lives outside the run's state, like the POSIX terminal's signal
// record. The run itself never reads it.
struct ConsoleRestore {
    bool outputCodePageChanged = false;
    UINT outputCodePage = 0;
    HANDLE screen = INVALID_HANDLE_VALUE;  // CONOUT$ while the picture screen is up
    DWORD screenMode = 0;
    HANDLE keyboard = INVALID_HANDLE_VALUE;  // CONIN$ while its mode is changed
    DWORD keyboardMode = 0;
    bool handlerInstalled = false;
    // The temporary file of the output being written, removed when the
    // console ends the process before it is in place. Opened with
    // FILE_SHARE_DELETE, so the removal takes effect once the handle goes.
    volatile LONG temporaryActive = 0;
    wchar_t temporary[MAX_LONG_PATH_CHARS + 1] = {};

    bool pictureScreen() const { return screen != INVALID_HANDLE_VALUE; }

    void restoreKeyboard()
    {
        if (keyboard == INVALID_HANDLE_VALUE)
            return;
        ::SetConsoleMode(keyboard, keyboardMode);
        ::CloseHandle(keyboard);
        keyboard = INVALID_HANDLE_VALUE;
    }

    void leavePictureScreen()
    {
        restoreKeyboard();
        if (!pictureScreen())
            return;
        writeConsoleText(screen, LEAVE_PICTURE_SCREEN);
        ::SetConsoleMode(screen, screenMode);
        ::CloseHandle(screen);
        screen = INVALID_HANDLE_VALUE;
    }

    void removeTemporary()
    {
        if (::InterlockedExchange(&temporaryActive, 0) != 0)
            ::DeleteFileW(temporary);
    }

    void restore()
    {
        removeTemporary();
        leavePictureScreen();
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

// Keys one at a time, not echoed. With vtReplies the terminal's answers
// arrive as characters too. Ctrl+C stays a signal for the handler.
bool enterRawKeyboard(ConsoleRestore& state, bool vtReplies)
{
    if (state.keyboard == INVALID_HANDLE_VALUE) {
        HANDLE keyboard = openConsole(L"CONIN$");
        if (keyboard == INVALID_HANDLE_VALUE)
            return false;
        DWORD mode = 0;
        if (::GetConsoleMode(keyboard, &mode) == 0) {
            ::CloseHandle(keyboard);
            return false;
        }
        state.keyboard = keyboard;
        state.keyboardMode = mode;
    }
    DWORD raw = (state.keyboardMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                          ENABLE_VIRTUAL_TERMINAL_INPUT)) |
                ENABLE_PROCESSED_INPUT;
    if (vtReplies)
        raw |= ENABLE_VIRTUAL_TERMINAL_INPUT;
    return ::SetConsoleMode(state.keyboard, raw) != 0;
}

// The character of a key press; false for releases, other events and
// lone modifier keys.
bool keyCharacter(const INPUT_RECORD& record, wchar_t& character)
{
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return false;
    WORD virtualKey = record.Event.KeyEvent.wVirtualKeyCode;
    bool modifierOnly = virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU ||
                        virtualKey == VK_CAPITAL || virtualKey == VK_LWIN || virtualKey == VK_RWIN;
    if (modifierOnly)
        return false;
    character = record.Event.KeyEvent.uChar.UnicodeChar;
    return true;
}

// Asks the terminal for its device attributes; a sixel-capable one (a
// recent Windows Terminal) lists 4. The classic console answers without 4,
// one that does not know the question never answers: hence the timeout.
bool askForSixel(ConsoleRestore& state)
{
    if (!enterRawKeyboard(state, true))
        return false;
    ::FlushConsoleInputBuffer(state.keyboard);
    writeConsoleText(state.screen, ASK_DEVICE_ATTRIBUTES);

    std::string reply;
    ULONGLONG deadline = ::GetTickCount64() + DEVICE_ATTRIBUTES_TIMEOUT_MS;
    for (;;) {
        ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            break;
        if (::WaitForSingleObject(state.keyboard, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0)
            break;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (::ReadConsoleInputW(state.keyboard, &record, 1, &got) == 0 || got != 1)
            break;
        wchar_t character = 0;
        if (!keyCharacter(record, character) || character == 0 || character > 0x7F)
            continue;
        if (collectDeviceAttributesReply(reply, std::string(1, static_cast<char>(character))))
            break;
    }
    ::SetConsoleMode(state.keyboard, state.keyboardMode);
    return listsSixelGraphics(reply);
}

// The next key press within timeoutMs (INFINITE: however long it takes).
// alt: whether Alt was held, which is how a console may deliver an Escape
// that came from the terminal right before the next character.
bool readKeyCharacter(HANDLE keyboard, DWORD timeoutMs, wchar_t& character, bool* alt = nullptr)
{
    ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        DWORD wait = timeoutMs;
        if (timeoutMs != INFINITE) {
            ULONGLONG now = ::GetTickCount64();
            if (now >= deadline)
                return false;
            wait = static_cast<DWORD>(deadline - now);
        }
        if (::WaitForSingleObject(keyboard, wait) != WAIT_OBJECT_0)
            return false;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (::ReadConsoleInputW(keyboard, &record, 1, &got) == 0 || got != 1)
            return false;
        if (!keyCharacter(record, character))
            continue;
        if (alt != nullptr)
            *alt = (record.Event.KeyEvent.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
        return true;
    }
}

// After an Escape (or an Alt+"[", the form in which some consoles hand on
// an Escape followed by "["): whether the characters right behind it
// complete a device attributes reply ("ESC [ ? ... c") that came after its
// question had timed out. A slow terminal (Wine's console, a remote one)
// answers late, and that answer is no key of the user's. A key typed by the
// user has nothing of the kind behind it, and ends the preview like any.
bool isLateDeviceAttributesReply(HANDLE keyboard, std::wstring rest)
{
    wchar_t character = 0;
    while (rest.size() < MAX_REPLY_BYTES && readKeyCharacter(keyboard, REPLY_TAIL_MS, character)) {
        rest += character;
        bool finalCharacter = rest.size() > 1 && character >= 0x40 && character <= 0x7E;
        if (finalCharacter)
            break;
    }
    // The Escape itself was read by the caller; a reply is ASCII throughout.
    std::string reply(1, static_cast<char>(ESCAPE));
    for (wchar_t c : rest)
        reply += c < 0x80 ? static_cast<char>(c) : '?';
    return rest.rfind(L"[?", 0) == 0 && holdsDeviceAttributesReply(reply) && reply.back() == 'c';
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

HostPlatform::HostPlatform() = default;

HostPlatform::~HostPlatform()
{
    discardOutput(output_);
}

FileIdentity HostPlatform::identifyFile(FileHandle file)
{
    return identityOf(toWin32(file));
}

int64_t HostPlatform::fileSize(FileHandle file)
{
    HANDLE handle = toWin32(file);
    LARGE_INTEGER size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size))
        return -1;
    return static_cast<int64_t>(size.QuadPart);
}

OutputTarget HostPlatform::examineOutput(const std::string& name)
{
    OutputTarget target;
    std::wstring path = win32Path(name);
    if (path.empty())
        return target;
    // No access asked for, so that any file, folder or device answers.
    HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return target;
    BY_HANDLE_FILE_INFORMATION info{};
    bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    bool described = disk && ::GetFileInformationByHandle(handle, &info) != 0;
    target.identity = identityOf(handle);
    ::CloseHandle(handle);
    if (!described) {
        target.kind = TargetKind::OTHER;
        return target;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        target.kind = TargetKind::FOLDER;
        return target;
    }
    target.kind = TargetKind::REGULAR;
    target.empty = info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
    if (target.empty)
        return target;
    HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader == INVALID_HANDLE_VALUE)
        return target;
    while (target.headBytes < target.head.size()) {
        DWORD got = 0;
        DWORD wanted = static_cast<DWORD>(target.head.size() - target.headBytes);
        if (::ReadFile(reader, target.head.data() + target.headBytes, wanted, &got, nullptr) == 0 || got == 0)
            break;
        target.headBytes += got;
    }
    ::CloseHandle(reader);
    return target;
}

FileHandle HostPlatform::openOutput(const std::string& name, bool rewritesHeader)
{
    if (output_ != NO_FILE)
        return NO_FILE;
    std::wstring path = win32Path(name);
    if (path.empty())
        return NO_FILE;
    OutputTarget target = examineOutput(name);
    if (target.kind == TargetKind::FOLDER)
        return NO_FILE;
    if (target.kind == TargetKind::OTHER) {
        // NUL, CON, a pipe: written directly, and they cannot go back.
        if (rewritesHeader)
            return NO_FILE;
        output_ = fromWin32(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        outputDirect_ = true;
        return output_;
    }

    if (target.kind == TargetKind::REGULAR && isReadOnly(path))
        return NO_FILE;

    size_t separator = path.find_last_of(L"\\/:");
    std::wstring folder = separator == std::wstring::npos ? L"" : path.substr(0, separator + 1);
    std::wstring base = temporaryBase(separator == std::wstring::npos ? path : path.substr(separator + 1));
    DWORD seed = ::GetCurrentProcessId() * 7919u + static_cast<DWORD>(::GetTickCount64());
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        // A target just short of the plain length has a temporary beyond it.
        std::wstring temporary = longFormIfNeeded(folder + L"." + base + std::wstring(TEMPORARY_MARK) +
                                                  std::to_wstring((seed + static_cast<DWORD>(attempt)) %
                                                                  TEMPORARY_NUMBERS));
        if (temporary.size() > MAX_LONG_PATH_CHARS)
            return NO_FILE;
        HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return NO_FILE;
        }
        ConsoleRestore& state = consoleRestore();
        std::copy(temporary.begin(), temporary.end(), state.temporary);
        state.temporary[temporary.size()] = L'\0';
        ::InterlockedExchange(&state.temporaryActive, 1);
        installControlHandler();
        output_ = fromWin32(handle);
        outputDirect_ = false;
        outputTemporary_ = temporary;
        outputDestination_ = path;
        return output_;
    }
    return NO_FILE;
}

bool HostPlatform::commitOutput(FileHandle file)
{
    if (file == NO_FILE || file != output_)
        return false;
    output_ = NO_FILE;
    bool closed = ::CloseHandle(toWin32(file)) != 0;
    if (outputDirect_)
        return closed;
    // The replaced file's attributes (hidden, system) make the rename fail
    // or come along: Windows keeps them only on the name it replaces. A
    // read-only one was refused before anything was written.
    bool placed = closed && ::MoveFileExW(outputTemporary_.c_str(), outputDestination_.c_str(),
                                          MOVEFILE_REPLACE_EXISTING) != 0;
    if (!placed)
        ::DeleteFileW(outputTemporary_.c_str());
    ::InterlockedExchange(&consoleRestore().temporaryActive, 0);
    return placed;
}

void HostPlatform::discardOutput(FileHandle file)
{
    if (file == NO_FILE || file != output_)
        return;
    output_ = NO_FILE;
    ::CloseHandle(toWin32(file));
    if (!outputDirect_) {
        ::DeleteFileW(outputTemporary_.c_str());
        ::InterlockedExchange(&consoleRestore().temporaryActive, 0);
    }
}

uint64_t HostPlatform::freeMemory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status) == 0)
        return UINT64_MAX;  // no answer: the buffers are small for any modern host
    return std::min<uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
}

// The console window stands for the palmtop's screen: its alternate screen
// for the graphics mode, drawn through the console's virtual-terminal mode.
uint8_t HostPlatform::readVideoMode()
{
    return consoleRestore().pictureScreen() ? PREVIEW_VIDEO_MODE : TEXT_VIDEO_MODE;
}

void HostPlatform::setVideoMode(uint8_t mode)
{
    ConsoleRestore& state = consoleRestore();
    if (mode != PREVIEW_VIDEO_MODE) {
        state.leavePictureScreen();
        return;
    }
    if (state.pictureScreen())
        return;
    HANDLE screen = openConsole(L"CONOUT$");
    if (screen == INVALID_HANDLE_VALUE)
        return;
    DWORD screenMode = 0;
    // Without the virtual-terminal mode (Windows before 10) there is no
    // alternate screen to draw on; the preview then only waits for its key.
    if (::GetConsoleMode(screen, &screenMode) == 0 ||
        ::SetConsoleMode(screen, screenMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        ::CloseHandle(screen);
        return;
    }
    installControlHandler();
    state.screenMode = screenMode;
    state.screen = screen;
    writeConsoleText(screen, ENTER_PICTURE_SCREEN);
}

// What the palmtop's service makes of AL, CX and DX (how and where to put
// the picture) has no meaning in a console: the picture fills the window.
void HostPlatform::putImage(const uint8_t* picture, size_t bytes, uint8_t, uint16_t, uint16_t)
{
    ConsoleRestore& state = consoleRestore();
    // Only the picture screen is drawn on: the user's own screen is left
    // alone.
    if (!state.pictureScreen())
        return;
    MonoPicture rows;
    if (!readPictureHeader(picture, bytes, rows))
        return;

    std::string page(CLEAR_SCREEN);
    if (askForSixel(state)) {
        page += encodeSixel(rows);
    } else {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        unsigned columns = 80;
        unsigned lines = 25;
        if (::GetConsoleScreenBufferInfo(state.screen, &info) != 0) {
            columns = static_cast<unsigned>(std::max(1, info.srWindow.Right - info.srWindow.Left + 1));
            lines = static_cast<unsigned>(std::max(1, info.srWindow.Bottom - info.srWindow.Top + 1));
        }
        page += braillePage(rows, columns, lines);
    }
    writeConsoleText(state.screen, page);
}

uint8_t HostPlatform::waitForKey()
{
    ConsoleRestore& state = consoleRestore();
    if (!enterRawKeyboard(state, false)) {
        // No console: the key is the first byte of standard input.
        char key = 0;
        DWORD got = 0;
        if (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &key, 1, &got, nullptr) == 0 || got != 1)
            return 0;
        return static_cast<uint8_t>(key);
    }
    installControlHandler();
    // Keys typed during the conversion do not end the preview.
    ::FlushConsoleInputBuffer(state.keyboard);
    uint8_t key = 0;
    wchar_t character = 0;
    bool alt = false;
    while (readKeyCharacter(state.keyboard, INFINITE, character, &alt)) {
        key = static_cast<uint8_t>(character & 0xFF);
        bool replyStart = character == ESCAPE || (alt && character == L'[');
        if (!replyStart || !isLateDeviceAttributesReply(state.keyboard, character == ESCAPE ? L"" : L"["))
            break;
    }
    state.restoreKeyboard();
    return key;
}

} // namespace dithra

// The Win32 host platform, run on Windows (or under Wine): UTF-8 names that
// reach the file system as the same characters, byte-exact files and
// console, and the console code page rule of the Japanese usage.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/run.h"
#include "host/host_platform.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dithra::test {
namespace {

namespace fs = std::filesystem;

// A directory of the test's own, removed afterwards; ctest runs tests in
// parallel processes, so the process id is part of the name.
class WindowsHost : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::temp_directory_path() /
                    ("dithra-" + std::to_string(::GetCurrentProcessId()) + "-" + info->name());
        removeTree();
        fs::create_directories(directory);
    }

    void TearDown() override { removeTree(); }

    void removeTree() const { removeWin32Tree(L"\\\\?\\" + fs::absolute(directory).wstring()); }

    // With Win32 and "\\?\" paths, since the library's remove_all stops at
    // names longer than MAX_PATH.
    static void removeWin32Tree(const std::wstring& path)
    {
        WIN32_FIND_DATAW entry{};
        HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeWin32Tree(path + L"\\" + name);
                else
                    ::DeleteFileW((path + L"\\" + name).c_str());
            } while (::FindNextFileW(find, &entry));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(path.c_str());
    }

    // The UTF-8 form of a path below the directory, as the program gets it.
    std::string utf8(const fs::path& path) const
    {
        std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }

    static Bytes readWhole(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void writeWhole(const fs::path& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path directory;
    HostPlatform platform;
};

// Standard output or input replaced by a file for the length of a test.
class StdHandleSwap {
public:
    StdHandleSwap(DWORD which, HANDLE replacement) : which_(which), saved_(::GetStdHandle(which))
    {
        ::SetStdHandle(which_, replacement);
    }
    ~StdHandleSwap() { ::SetStdHandle(which_, saved_); }

private:
    DWORD which_;
    HANDLE saved_;
};

TEST_F(WindowsHost, NonAsciiNamesReachTheFileSystemAsTheSameCharacters)
{
    // Japanese, an accent and a blank: the names a Windows user's photos have.
    fs::path path = directory / L"\u5199\u771f \u00e9t\u00e9.pcx";
    const Bytes bytes = {0x0A, 0x05, 0x01, 0x00, 0x0D, 0x0A, 0x1A, 0xFF};

    FileHandle file = platform.openOutput(utf8(path), false);
    ASSERT_NE(file, NO_FILE);
    EXPECT_EQ(platform.writeFile(file, bytes.data(), bytes.size()), static_cast<ptrdiff_t>(bytes.size()));
    EXPECT_TRUE(platform.commitOutput(file));

    // Looked up by its UTF-16 name, independently of the platform: the
    // bytes are exactly those written, with no line-end translation.
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(readWhole(path), bytes);
}

TEST_F(WindowsHost, ReadsSeeksAndEndsLikeAFileOfBytes)
{
    fs::path path = directory / L"\u00fcber.bmp";
    const Bytes bytes = {'B', 'M', '\r', '\n', 0x1A, 5, 6, 7, 8, 9};
    writeWhole(path, bytes);

    FileHandle file = platform.openRead(utf8(path));
    ASSERT_NE(file, NO_FILE);
    uint8_t buffer[16] = {};
    ASSERT_EQ(platform.readFile(file, buffer, 4), 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(bytes.begin(), bytes.begin() + 4));
    ASSERT_TRUE(platform.seekFile(file, 7));
    ASSERT_EQ(platform.readFile(file, buffer, sizeof buffer), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(bytes.begin() + 7, bytes.end()));
    EXPECT_EQ(platform.readFile(file, buffer, sizeof buffer), 0);
    EXPECT_TRUE(platform.closeFile(file));
}

TEST_F(WindowsHost, BothSlashesAndAnyCaseFindTheFile)
{
    fs::create_directories(directory / "sub");
    writeWhole(directory / "sub" / "PHOTO.BMP", {1, 2, 3});
    std::string base = utf8(directory);
    for (std::string name : {base + "\\sub\\PHOTO.BMP", base + "/sub/photo.bmp", base + "\\sub/Photo.Bmp"}) {
        FileHandle file = platform.openRead(name);
        EXPECT_NE(file, NO_FILE) << name;
        if (file != NO_FILE)
            platform.closeFile(file);
    }
}

TEST_F(WindowsHost, RefusesWhatIsNoFile)
{
    fs::create_directories(directory / "folder.bmp");
    EXPECT_EQ(platform.openRead(utf8(directory / "missing.bmp")), NO_FILE);
    EXPECT_EQ(platform.openRead(utf8(directory / "folder.bmp")), NO_FILE);
    EXPECT_EQ(platform.openOutput(utf8(directory / "no such dir" / "out.pcx"), false), NO_FILE);
    // Not UTF-8: such a name cannot have come from the command line.
    EXPECT_EQ(platform.openRead(utf8(directory) + "\\\x82\xa0.bmp"), NO_FILE);
}

TEST_F(WindowsHost, NamesLongerThanMaxPathWork)
{
    fs::path deep = directory;
    for (int i = 0; i < 4; ++i)
        deep /= std::string(70, static_cast<char>('a' + i));
    fs::create_directories(deep);
    fs::path path = deep / (std::string(60, 'p') + ".pcx");
    ASSERT_GT(utf8(path).size(), static_cast<size_t>(MAX_PATH));

    const Bytes bytes = {1, 2, 3, 4};
    FileHandle file = platform.openOutput(utf8(path), false);
    ASSERT_NE(file, NO_FILE);
    EXPECT_EQ(platform.writeFile(file, bytes.data(), bytes.size()), 4);
    EXPECT_TRUE(platform.commitOutput(file));

    file = platform.openRead(utf8(path));
    ASSERT_NE(file, NO_FILE);
    uint8_t buffer[8] = {};
    EXPECT_EQ(platform.readFile(file, buffer, sizeof buffer), 4);
    EXPECT_TRUE(platform.closeFile(file));
}

// The temporary name fits wherever the target's name fits: a final name of
// 255 characters, and a plain path just short of MAX_PATH whose temporary
// path would be longer than that.
TEST_F(WindowsHost, TemporaryOfTheLongestNamesFits)
{
    fs::path longest = directory / (std::string(251, 'n') + ".pcx");
    std::string folderPart = utf8(directory) + "\\";
    ASSERT_LT(folderPart.size() + 8, static_cast<size_t>(MAX_PATH - 12));
    fs::path nearLimit = directory / (std::string(MAX_PATH - 13 - folderPart.size() - 4, 'p') + ".pcx");
    ASSERT_EQ(utf8(nearLimit).size(), static_cast<size_t>(MAX_PATH - 13));
    const Bytes bytes = {1, 2, 3, 4};
    for (const fs::path& target : {longest, nearLimit}) {
        FileHandle file = platform.openOutput(utf8(target), true);
        ASSERT_NE(file, NO_FILE) << utf8(target).size();
        EXPECT_EQ(platform.writeFile(file, bytes.data(), bytes.size()), 4);
        EXPECT_TRUE(platform.seekFile(file, 0));
        EXPECT_TRUE(platform.commitOutput(file));
        EXPECT_EQ(readWhole(L"\\\\?\\" + fs::absolute(target).wstring()), bytes) << utf8(target).size();
    }
}

// A read-only target is refused before anything is made: no temporary
// file, the target as it was.
TEST_F(WindowsHost, ReadOnlyTargetIsRefused)
{
    fs::path target = directory / "kept.pcx";
    const Bytes kept = {0x0A, 5, 1, 1, 0xEE};
    writeWhole(target, kept);
    ASSERT_NE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_EQ(platform.openOutput(utf8(target), false), NO_FILE);
    EXPECT_EQ(readWhole(target), kept);
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Each write is on its way at once, so a progress dot shows as its work
// begins: the file holds it before the next write and before any close.
TEST_F(WindowsHost, ConsoleBytesArriveUnchangedAndAtOnce)
{
    fs::path path = directory / "console.txt";
    HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    std::vector<std::string> seen;
    {
        StdHandleSwap swap(STD_OUTPUT_HANDLE, out);
        for (std::string_view part : {" Mapping ", ".", "\r\n\x07 error: Can't open \xe5\x86\x99.bmp\r\n"}) {
            platform.writeConsole(part);
            Bytes now = readWhole(path);
            seen.emplace_back(now.begin(), now.end());
        }
    }
    ::CloseHandle(out);
    std::string whole = " Mapping .\r\n\x07 error: Can't open \xe5\x86\x99.bmp\r\n";
    EXPECT_EQ(seen, (std::vector<std::string>{" Mapping ", " Mapping .", whole}));
    EXPECT_EQ(readWhole(path), Bytes(whole.begin(), whole.end()));
}

TEST_F(WindowsHost, KeyFromRedirectedInputIsItsFirstByte)
{
    fs::path path = directory / "keys.txt";
    writeWhole(path, {'q', 'x'});
    HANDLE in = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    {
        StdHandleSwap swap(STD_INPUT_HANDLE, in);
        EXPECT_EQ(platform.waitForKey(), 'q');
    }
    ::CloseHandle(in);
}

// The usage is Shift-JIS in a code page 932 console and UTF-8 in any other.
// Needs a console: under Wine one exists only on a terminal, so the build
// also runs this test on a pseudo-terminal (tests/wine/wine_tests.cmake).
TEST_F(WindowsHost, JapaneseUsageFollowsTheConsoleCodePage)
{
    UINT saved = ::GetConsoleOutputCP();
    if (::SetConsoleOutputCP(932) == 0) {
        if (std::getenv("DITHRA_REQUIRE_CONSOLE") != nullptr)
            FAIL() << "no console, although one was made for this test";
        GTEST_SKIP() << "no console whose code page can be set";
    }

    EXPECT_FALSE(platform.consoleIsUtf8());
    EXPECT_EQ(::GetConsoleOutputCP(), 932u);
    ASSERT_NE(::SetConsoleOutputCP(437), 0);
    EXPECT_TRUE(platform.consoleIsUtf8());
    EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));

    ::SetConsoleOutputCP(saved);
}

TEST_F(WindowsHost, WholeConversionWithANonAsciiName)
{
    fs::path input = directory / L"\u5199\u771f.bmp";
    writeWhole(input, makeGrayBmp(32, 16, [](int x, int) { return static_cast<uint8_t>(x * 8); }));
    fs::path console = directory / "console.txt";
    HANDLE out = ::CreateFileW(console.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    int exitCode = -1;
    {
        StdHandleSwap swap(STD_OUTPUT_HANDLE, out);
        std::vector<std::string> params = {utf8(directory / u8"\u5199\u771f")};
        exitCode = runDithra(platform, params);
    }
    ::CloseHandle(out);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(fs::exists(directory / L"\u5199\u771f.pcx"));
    Bytes text = readWhole(console);
    std::string summary = " Convert: " + utf8(directory / u8"\u5199\u771f.bmp") + " -> " +
                          utf8(directory / u8"\u5199\u771f.pcx") + "\r\n";
    EXPECT_NE(std::string(text.begin(), text.end()).find(summary), std::string::npos);
}

// The output goes to a temporary file beside the target, which takes the
// target's place only once it is complete: until then, and when it is
// discarded, the target is as it was and nothing else is left behind.
TEST_F(WindowsHost, OutputReplacesItsTargetOnlyWhenComplete)
{
    const Bytes oldPicture = {0x0A, 5, 1, 1, 0xEE};
    const Bytes newPicture = {0x0A, 5, 1, 1, 0x11, 0x22};
    fs::path target = directory / L"\u5199\u771f.pcx";
    writeWhole(target, oldPicture);
    auto names = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(directory))
            found.push_back(entry.path().filename());
        return found;
    };

    FileHandle file = platform.openOutput(utf8(target), false);
    ASSERT_NE(file, NO_FILE);
    EXPECT_EQ(platform.writeFile(file, newPicture.data(), newPicture.size()), 6);
    EXPECT_EQ(readWhole(target), oldPicture);
    EXPECT_EQ(names().size(), 2u);
    platform.discardOutput(file);
    EXPECT_EQ(readWhole(target), oldPicture);
    EXPECT_EQ(names(), std::vector<fs::path>{target.filename()});

    file = platform.openOutput(utf8(target), true);
    ASSERT_NE(file, NO_FILE);
    EXPECT_EQ(platform.writeFile(file, newPicture.data(), newPicture.size()), 6);
    EXPECT_TRUE(platform.seekFile(file, 0));
    EXPECT_TRUE(platform.commitOutput(file));
    EXPECT_EQ(readWhole(target), newPicture);
    EXPECT_EQ(names(), std::vector<fs::path>{target.filename()});

    // A device is written directly, and cannot take a header rewrite.
    EXPECT_EQ(platform.examineOutput("NUL").kind, TargetKind::OTHER);
    EXPECT_EQ(platform.openOutput("NUL", true), NO_FILE);
    file = platform.openOutput("NUL", false);
    ASSERT_NE(file, NO_FILE);
    EXPECT_TRUE(platform.commitOutput(file));
}

TEST_F(WindowsHost, OneFileWhateverNameReachesIt)
{
    writeWhole(directory / "PHOTO.BMP", {'B', 'M'});
    writeWhole(directory / "other.bmp", {'B', 'M'});
    FileHandle input = platform.openRead(utf8(directory / "PHOTO.BMP"));
    ASSERT_NE(input, NO_FILE);
    FileIdentity opened = platform.identifyFile(input);
    platform.closeFile(input);
    std::string base = utf8(directory);
    EXPECT_TRUE(sameFile(opened, platform.examineOutput(base + "\\photo.bmp").identity));
    EXPECT_TRUE(sameFile(opened, platform.examineOutput(base + "/./PHOTO.BMP").identity));
    EXPECT_FALSE(sameFile(opened, platform.examineOutput(base + "\\other.bmp").identity));
    EXPECT_FALSE(sameFile(opened, platform.examineOutput(base + "\\none.pcx").identity));
    OutputTarget folder = platform.examineOutput(base);
    EXPECT_EQ(folder.kind, TargetKind::FOLDER);
    OutputTarget picture = platform.examineOutput(base + "\\other.bmp");
    EXPECT_EQ(picture.kind, TargetKind::REGULAR);
    EXPECT_EQ(Bytes(picture.head.begin(), picture.head.begin() + static_cast<ptrdiff_t>(picture.headBytes)),
              (Bytes{'B', 'M'}));
}

// Windows names ignore case: a picture called PIC.PCX is its own default
// output PIC.pcx, and the run refuses it instead of writing over it.
TEST_F(WindowsHost, DefaultOutputThatIsTheInputIsRefused)
{
    const Bytes bmp = makeGrayBmp(32, 16, [](int x, int) { return static_cast<uint8_t>(x * 8); });
    writeWhole(directory / "PIC.PCX", bmp);
    fs::path console = directory / "console.txt";
    HANDLE out = ::CreateFileW(console.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    int exitCode = -1;
    {
        StdHandleSwap swap(STD_OUTPUT_HANDLE, out);
        std::vector<std::string> params = {utf8(directory / "PIC.PCX")};
        exitCode = runDithra(platform, params);
    }
    ::CloseHandle(out);
    EXPECT_EQ(exitCode, 2);
    Bytes text = readWhole(console);
    std::string expected = "\a error: Output would overwrite the input " + utf8(directory / "PIC.pcx") + "\r\n";
    std::string shown(text.begin(), text.end());
    EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), expected.size())), expected);
    EXPECT_EQ(readWhole(directory / "PIC.PCX"), bmp);
}

} // namespace
} // namespace dithra::test

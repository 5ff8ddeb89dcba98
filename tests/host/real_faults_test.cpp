// Failures the real file system makes, through the real program in a
// folder of its own: an output that cannot be created, a disk that is
// full from the start or fills up half way, inputs that are no file of
// bytes or hold too few of them. Each run must show the exact console and
// exit code, and leave on the disk what the PCX writer's failure handling
// says: the rows written so far, never a signature on a file cut short.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dithra::test {

namespace {

namespace fs = std::filesystem;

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

struct BinaryRun {
    int exitCode = -1;
    std::string console;
};

// Runs the program in folder with args; with fileSizeLimit above 0 no
// file it writes may grow past that many bytes, as on a disk that fills
// up (the signal for it is ignored, so the write fails with EFBIG).
BinaryRun runBinary(const fs::path& folder, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(120);
        if (fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(DITHRA_BINARY)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(DITHRA_BINARY, argv.data());
        ::_exit(121);
    }
    ::close(pipeEnds[1]);
    BinaryRun run;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        run.console.append(buffer, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// 64 x 48 pixels: a 320 x 200 picture at offsetX 160 in the default frame,
// so " Mapping " has 3 dots and " Dithering " (rows 0 to 198) and
// " Coding " (rows 0 to 199) 13 each.
Bytes picture()
{
    return makeGrayBmp(64, 48, [](int x, int y) { return static_cast<uint8_t>(x * 4 + y); });
}

const std::string CONVERSION_PHASES = " Mapping ...\r\n Dithering .............\r\n Coding .............\r\n";

std::string converting(const std::string& output)
{
    return bannerLine() + " Convert: PIC.bmp -> " + output + "\r\n" + CONVERSION_PHASES;
}

std::string cantWrite(const std::string& output)
{
    return converting(output) + "\r\n\a error: Can't write " + output + "\r\n";
}

std::string refusal(const std::string& message)
{
    return bannerLine() + "\a error: " + message + "\r\n";
}

struct RealFault {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    std::string console;
    int exitCode;
    std::function<void(const fs::path&)> checkDisk;
};

void noFileBut(const fs::path& folder, std::vector<std::string> names)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
}

const std::vector<RealFault>& realFaults()
{
    static const std::vector<RealFault> all = {
        {"OutputInMissingFolder", [](const fs::path&) {}, {"PIC.bmp", "nowhere/OUT.pcx"},
         cantWrite("nowhere/OUT.pcx"), 2,
         [](const fs::path& folder) { noFileBut(folder, {"PIC.bmp"}); }},
        {"OutputIsAFolder", [](const fs::path& folder) { fs::create_directory(folder / "OUT.pcx"); },
         {"PIC.bmp", "OUT.pcx"}, cantWrite("OUT.pcx"), 2,
         [](const fs::path& folder) {
             EXPECT_TRUE(fs::is_directory(folder / "OUT.pcx"));
             EXPECT_TRUE(fs::is_empty(folder / "OUT.pcx"));
         }},
        {"DiskFullFromTheStart", [](const fs::path& folder) { fs::create_symlink("/dev/full", folder / "OUT.pcx"); },
         {"PIC.bmp", "OUT.pcx"}, cantWrite("OUT.pcx"), 2,
         [](const fs::path& folder) {
             EXPECT_TRUE(fs::is_symlink(folder / "OUT.pcx"));
             EXPECT_EQ(fs::read_symlink(folder / "OUT.pcx"), "/dev/full");
         }},
        {"InputIsAFolder", [](const fs::path& folder) { fs::create_directory(folder / "PICS.bmp"); },
         {"PICS"}, refusal("Can't open PICS.bmp"), 2,
         [](const fs::path& folder) { noFileBut(folder, {"PIC.bmp", "PICS.bmp"}); }},
        {"EmptyInput", [](const fs::path& folder) { writeBytes(folder / "EMPTY.bmp", {}); },
         {"EMPTY.bmp"}, refusal("Not a BMP file EMPTY.bmp"), 2,
         [](const fs::path& folder) { noFileBut(folder, {"PIC.bmp", "EMPTY.bmp"}); }},
        {"OneByteInput", [](const fs::path& folder) { writeBytes(folder / "ONE.bmp", {'B'}); },
         {"ONE.bmp"}, refusal("Not a BMP file ONE.bmp"), 2,
         [](const fs::path& folder) { noFileBut(folder, {"PIC.bmp", "ONE.bmp"}); }},
        {"InputEndsInLine20",
         [](const fs::path& folder) {
             Bytes cut = picture();
             cut.resize(54 + 1024 + 20 * 64 + 30);
             writeBytes(folder / "CUT.bmp", cut);
         },
         {"CUT.bmp"}, bannerLine() + " Convert: CUT.bmp -> CUT.pcx\r\n Mapping ..\r\n\a error: Abnormal end of CUT.bmp\r\n", 2,
         [](const fs::path& folder) { noFileBut(folder, {"PIC.bmp", "CUT.bmp"}); }},
    };
    return all;
}

void PrintTo(const RealFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class RealFaults : public ::testing::TestWithParam<RealFault> {};

TEST_P(RealFaults, ExactConsoleExitCodeAndDisk)
{
    const RealFault& fault = GetParam();
    TempDir dir;
    writeBytes(dir.path / "PIC.bmp", picture());
    fault.prepare(dir.path);
    BinaryRun run = runBinary(dir.path, fault.args);
    EXPECT_EQ(run.exitCode, fault.exitCode);
    EXPECT_EQ(run.console, fault.console);
    fault.checkDisk(dir.path);
}

INSTANTIATE_TEST_SUITE_P(Binary, RealFaults, ::testing::ValuesIn(realFaults()),
                         [](const ::testing::TestParamInfo<RealFault>& param) { return std::string(param.param.name); });

// A disk that fills up half way: the file keeps exactly the bytes that
// fitted, the beginning of the complete file, and with -i no signature or
// band table, since those are written only once every row is in.
TEST(RealDisk, FillsUpHalfWay)
{
    TempDir dir;
    writeBytes(dir.path / "PIC.bmp", picture());
    BinaryRun whole = runBinary(dir.path, {"PIC.bmp", "WHOLE.pcx", "-i"});
    ASSERT_EQ(whole.exitCode, 0) << whole.console;
    Bytes complete = readBytes(dir.path / "WHOLE.pcx");
    ASSERT_GT(complete.size(), 2000u);
    ASSERT_EQ(std::string(complete.begin() + 74, complete.begin() + 78), "PCXX");

    constexpr rlim_t ROOM = 1000;
    BinaryRun cut = runBinary(dir.path, {"PIC.bmp", "OUT.pcx", "-i"}, ROOM);
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_EQ(cut.console, cantWrite("OUT.pcx"));

    Bytes expected(complete.begin(), complete.begin() + ROOM);
    std::fill(expected.begin() + 74, expected.begin() + 128, uint8_t{0});
    EXPECT_EQ(readBytes(dir.path / "OUT.pcx"), expected);
}

} // namespace

} // namespace dithra::test

// The real program on a real disk, in a folder of its own, and everything a
// user or a hostile file can do to its file layer: an output that is the
// input by another name, a target that is no picture, a disk that fills
// up, a file-size limit, failing closes and header rewrites (strace's fault
// injection), signals in the middle of a write, two runs writing one name,
// endless size files, too little memory, inputs that cannot seek, names
// with control characters, folders as outputs. Each case checks the exit
// code, the exact console and what is on the disk afterwards: every input
// byte for byte as it was, the old target as it was or the new picture
// whole, and no other file.
#include "support/encoded_pictures.h"
#include "support/fixtures.h"
#include "support/pcx_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dithra::test {

namespace {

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
};

struct BinaryRun {
    int exitCode = -1;            // -N: ended by signal N
    std::string console;
};

// Longer than any run here takes, even under strace and the sanitizers.
constexpr auto RUN_TIMEOUT = std::chrono::seconds(60);

pid_t startBinary(const fs::path& folder, const Launch& launch, int& consoleEnd, int& inputEnd)
{
    int console[2];
    int input[2] = {-1, -1};
    if (::pipe(console) != 0 || (launch.input && ::pipe(input) != 0))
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
        ::execvp(argv[0], argv.data());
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

BinaryRun finishBinary(pid_t child, int consoleEnd, int inputEnd, const Launch& launch)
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
    while ((n = ::read(consoleEnd, buffer, sizeof buffer)) > 0)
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

BinaryRun runBinary(const fs::path& folder, const Launch& launch)
{
    int consoleEnd = -1;
    int inputEnd = -1;
    pid_t child = startBinary(folder, launch, consoleEnd, inputEnd);
    if (child < 0)
        return {};
    return finishBinary(child, consoleEnd, inputEnd, launch);
}

BinaryRun runBinary(const fs::path& folder, const Args& args)
{
    return runBinary(folder, Launch{args});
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

// Another picture of the same size, so that two runs give two files.
Bytes otherPicture()
{
    return makeGrayBmp(64, 48, [](int x, int y) { return static_cast<uint8_t>(255 - x * 2 - y * 3); });
}

// A 640 x 480 picture in -y480 gives a PCX of some tens of kilobytes in
// 480 row writes: long enough to be interrupted, larger than a small limit.
Bytes largePicture()
{
    return makeGrayBmp(640, 480, [](int x, int y) { return static_cast<uint8_t>((x * 37 + y * 91 + x * y) & 0xFF); });
}

const std::string CONVERSION_PHASES = " Mapping ...\r\n Dithering .............\r\n Coding .............\r\n";

std::string converting(const std::string& input, const std::string& output)
{
    return bannerLine() + " Convert: " + input + " -> " + output + "\r\n" + CONVERSION_PHASES;
}

std::string converting(const std::string& output)
{
    return converting("PIC.bmp", output);
}

std::string cantWrite(const std::string& output)
{
    return converting(output) + "\r\n\a error: Can't write " + output + "\r\n";
}

std::string refusal(const std::string& message)
{
    return bannerLine() + "\a error: " + message + "\r\n";
}

// Bytes as a short text that differs when they do: their size and a hash,
// which read better in a failure than two dumps of some thousand bytes.
std::string fingerprint(const Bytes& bytes)
{
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211u;
    return std::to_string(bytes.size()) + " bytes #" + std::to_string(hash);
}

// Every entry of a folder (links as links) with its bytes; a folder or a
// link is recorded by its kind.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& folder)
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


// The PCX file the program makes of bytes, by a clean run elsewhere.
Bytes convertedElsewhere(const Bytes& bmp, const Args& options = {})
{
    TempDir dir;
    writeBytes(dir.path / "REF.bmp", bmp);
    Args args = {"REF.bmp", "REF.pcx"};
    args.insert(args.end(), options.begin(), options.end());
    BinaryRun run = runBinary(dir.path, args);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    return readBytes(dir.path / "REF.pcx");
}

bool haveProgram(const std::string& name)
{
    std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// ---------------------------------------------------------------- the table

struct RealCase {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    Args args;
    std::string console;
    int exitCode;
    // What the folder holds afterwards, made from what it held before.
    std::function<void(const fs::path&, Snapshot&)> change = [](const fs::path&, Snapshot&) {};
};

// A picture of another program: a PCX header, then its rows.
const Bytes EARLIER_PCX = [] {
    Bytes bytes = expectedPcxHeader(640, 200);
    bytes.resize(3000, 0x5A);
    return bytes;
}();

void put(const fs::path& folder, const std::string& name, const Bytes& bytes)
{
    writeBytes(folder / name, bytes);
}

// The conversion of picture() lands under name.
auto converted(const std::string& name)
{
    return [name](const fs::path&, Snapshot& after) { after[name] = fingerprint(convertedElsewhere(picture())); };
}

const std::vector<RealCase>& realCases()
{
    static const std::vector<RealCase> all = {
        // The output is the input under another name.
        {"SameName", [](const fs::path& f) { put(f, "same.bmp", picture()); }, {"same.bmp", "same.bmp"},
         refusal("Output would overwrite the input same.bmp"), 2},
        {"DotSlash", [](const fs::path& f) { put(f, "a.bmp", picture()); }, {"a.bmp", "./a.bmp"},
         refusal("Output would overwrite the input ./a.bmp"), 2},
        {"CaseLookupFindsTheInput", [](const fs::path& f) { put(f, "PHOTO.BMP", picture()); },
         {"photo.bmp", "PHOTO.BMP"}, refusal("Output would overwrite the input PHOTO.BMP"), 2},
        {"HardLink",
         [](const fs::path& f) {
             put(f, "hl.bmp", picture());
             fs::create_hard_link(f / "hl.bmp", f / "hl.pcx");
         },
         {"hl.bmp"}, refusal("Output would overwrite the input hl.pcx"), 2},
        {"SymbolicLink",
         [](const fs::path& f) {
             put(f, "sl.bmp", picture());
             fs::create_symlink("sl.bmp", f / "sl.pcx");
         },
         {"sl.bmp"}, refusal("Output would overwrite the input sl.pcx"), 2},
        {"DefaultNameIsTheInput", [](const fs::path& f) { put(f, "weird.pcx", picture()); }, {"weird.pcx"},
         refusal("Output would overwrite the input weird.pcx"), 2},
        {"SizeFile",
         [](const fs::path& f) {
             put(f, "q.Q0", makeQ0(16, 16, [](int x, int y) { return Rgb{uint8_t(x * 16), uint8_t(y * 16), 9}; }));
             std::string size = "title\r\n16 16\r\n";
             put(f, "q.fal", Bytes(size.begin(), size.end()));
         },
         {"q.Q0", "q.fal"}, refusal("Output would overwrite the input q.fal"), 2},
        // A target that is no PCX picture (the shell's "dithra *.bmp").
        {"TargetIsNoPicture",
         [](const fs::path& f) {
             put(f, "cat.bmp", picture());
             put(f, "dog.bmp", otherPicture());
         },
         {"cat.bmp", "dog.bmp"}, refusal("Output would overwrite a non-PCX file dog.bmp"), 2},
        // An earlier picture and an empty file are replaced as ever.
        {"EarlierPictureReplaced", [](const fs::path& f) { put(f, "OUT.pcx", EARLIER_PCX); },
         {"PIC.bmp", "OUT.pcx"}, converting("OUT.pcx"), 0, converted("OUT.pcx")},
        {"EmptyTargetReplaced", [](const fs::path& f) { put(f, "OUT.pcx", {}); }, {"PIC.bmp", "OUT.pcx"},
         converting("OUT.pcx"), 0, converted("OUT.pcx")},
        {"PictureKeepsItsBits",
         [](const fs::path& f) {
             put(f, "OUT.pcx", EARLIER_PCX);
             fs::permissions(f / "OUT.pcx", fs::perms::owner_write | fs::perms::owner_read | fs::perms::group_read);
         },
         {"PIC.bmp", "OUT.pcx"}, converting("OUT.pcx"), 0,
         [](const fs::path& f, Snapshot& after) {
             after["OUT.pcx"] = fingerprint(convertedElsewhere(picture()));
             EXPECT_EQ(fs::status(f / "OUT.pcx").permissions(),
                       fs::perms::owner_write | fs::perms::owner_read | fs::perms::group_read);
         }},
        // A picture without write permission is protected, from the
        // superuser too; nothing of the run is left.
        {"ReadOnlyPictureRefused",
         [](const fs::path& f) {
             put(f, "OUT.pcx", EARLIER_PCX);
             fs::permissions(f / "OUT.pcx", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         {"PIC.bmp", "OUT.pcx"}, cantWrite("OUT.pcx"), 2,
         [](const fs::path& f, Snapshot&) {
             EXPECT_EQ(fs::status(f / "OUT.pcx").permissions(),
                       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
        {"ReadOnlyPictureThroughALinkRefused",
         [](const fs::path& f) {
             put(f, "kept.pcx", EARLIER_PCX);
             fs::permissions(f / "kept.pcx", fs::perms::owner_read);
             fs::create_symlink("kept.pcx", f / "OUT.pcx");
         },
         {"PIC.bmp", "OUT.pcx"}, cantWrite("OUT.pcx"), 2},
        // A link that leads to no file yet: the picture is made where it
        // points, and the link stays a link.
        {"DanglingLink", [](const fs::path& f) { fs::create_symlink("made.pcx", f / "OUT.pcx"); },
         {"PIC.bmp", "OUT.pcx"}, converting("OUT.pcx"), 0, converted("made.pcx")},
        {"DanglingLinkIntoAFolder",
         [](const fs::path& f) {
             fs::create_directory(f / "sub");
             fs::create_symlink("../made.pcx", f / "sub" / "link.pcx");
             fs::create_symlink("sub/link.pcx", f / "OUT.pcx");
         },
         {"PIC.bmp", "OUT.pcx"}, converting("OUT.pcx"), 0,
         [](const fs::path& f, Snapshot& after) {
             after["made.pcx"] = fingerprint(convertedElsewhere(picture()));
             EXPECT_TRUE(fs::is_symlink(f / "sub" / "link.pcx"));
         }},
        {"DanglingLinkIntoAMissingFolder", [](const fs::path& f) { fs::create_symlink("none/made.pcx", f / "OUT.pcx"); },
         {"PIC.bmp", "OUT.pcx"}, cantWrite("OUT.pcx"), 2},
        {"LinkLoop",
         [](const fs::path& f) {
             fs::create_symlink("B.pcx", f / "OUT.pcx");
             fs::create_symlink("OUT.pcx", f / "B.pcx");
         },
         {"PIC.bmp", "OUT.pcx"}, cantWrite("OUT.pcx"), 2},
        // A leading dot begins no extension.
        {"HiddenName", [](const fs::path& f) { put(f, ".hidden.bmp", picture()); }, {".hidden"},
         converting(".hidden.bmp", ".hidden.pcx"), 0, converted(".hidden.pcx")},
        {"HiddenOutputName", [](const fs::path&) {}, {"PIC.bmp", ".out"}, converting(".out.pcx"), 0,
         converted(".out.pcx")},
        // Folders as outputs: the picture goes inside under the input's name.
        {"ExistingFolder", [](const fs::path& f) { fs::create_directory(f / "outdir"); }, {"PIC.bmp", "outdir"},
         converting("outdir/PIC.pcx"), 0,
         [](const fs::path&, Snapshot&) {}},
        {"NameEndingInSeparator", [](const fs::path& f) { fs::create_directory(f / "outdir"); },
         {"PIC.bmp", "outdir/"}, converting("outdir/PIC.pcx"), 0, [](const fs::path&, Snapshot&) {}},
        {"FolderWithExtension", [](const fs::path& f) { fs::create_directory(f / "OUT.pcx"); },
         {"PIC.bmp", "OUT.pcx"}, converting("OUT.pcx/PIC.pcx"), 0, [](const fs::path&, Snapshot&) {}},
        {"MissingFolderEndingInSeparator", [](const fs::path&) {}, {"PIC.bmp", "nodir/"},
         cantWrite("nodir/PIC.pcx"), 2},
        {"OutputInMissingFolder", [](const fs::path&) {}, {"PIC.bmp", "nowhere/OUT.pcx"},
         cantWrite("nowhere/OUT.pcx"), 2},
        // Streams and devices are written directly.
        {"DiskFullFromTheStart", [](const fs::path& f) { fs::create_symlink("/dev/full", f / "OUT.pcx"); },
         {"PIC.bmp", "OUT.pcx"}, cantWrite("OUT.pcx"), 2},
        {"BandedHeaderOntoADevice", [](const fs::path&) {}, {"PIC.bmp", "/dev/null", "-i"},
         cantWrite("/dev/null"), 2},
        {"DeviceWithoutBands", [](const fs::path&) {}, {"PIC.bmp", "/dev/null"}, converting("/dev/null"), 0},
        // Standard output, here the console's pipe: the picture follows the
        // console lines, under the name as typed.
        {"StandardOutput", [](const fs::path&) {}, {"PIC.bmp", "/dev/stdout"},
         converting("/dev/stdout") + [] {
             Bytes pcx = convertedElsewhere(picture());
             return std::string(pcx.begin(), pcx.end());
         }(),
         0},
        // Size files that never end, or are too long to be one.
        {"SizeFileIsDevZero",
         [](const fs::path& f) {
             put(f, "z.Q0", Bytes(48, 1));
             fs::create_symlink("/dev/zero", f / "z.fal");
         },
         {"z.Q0"}, refusal("Invalid z.fal"), 2},
        {"SizeFileTooLong",
         [](const fs::path& f) {
             put(f, "long.Q0", Bytes(48, 1));
             std::string size = std::string(5000, 't') + "\r\n4 4\r\n";
             put(f, "long.fal", Bytes(size.begin(), size.end()));
         },
         {"long.Q0"}, refusal("Invalid long.fal"), 2},
        // Names that would drive the terminal or split the line.
        {"ControlCharactersInAName", [](const fs::path& f) { put(f, "pic\x1b]0;owned\a.bmp", picture()); },
         {"pic\x1b]0;owned\a.bmp"}, converting("pic\\x1b]0;owned\\x07.bmp", "pic\\x1b]0;owned\\x07.pcx"), 0,
         [](const fs::path&, Snapshot& after) {
             after["pic\x1b]0;owned\a.pcx"] = fingerprint(convertedElsewhere(picture()));
         }},
        {"NewlineInAMissingName", [](const fs::path&) {}, {"two\nlines.bmp"},
         refusal("Can't open two\\x0alines.bmp"), 2},
        {"C1ControlInAUtf8Name", [](const fs::path&) {}, {"csi\xc2\x9b" "2J.bmp"},
         refusal("Can't open csi\\xc2\\x9b2J.bmp"), 2},
        // The long options.
        {"Help", [](const fs::path&) {}, {"--help"}, "", 0},
        {"Version", [](const fs::path&) {}, {"--version"}, bannerLine(), 0},
        // What the program always refused.
        {"InputIsAFolder", [](const fs::path& f) { fs::create_directory(f / "PICS.bmp"); }, {"PICS"},
         refusal("Can't open PICS.bmp"), 2},
        {"EmptyInput", [](const fs::path& f) { put(f, "EMPTY.bmp", {}); }, {"EMPTY.bmp"},
         refusal("Not a BMP file EMPTY.bmp"), 2},
        {"InputEndsInLine20",
         [](const fs::path& f) {
             Bytes cut = picture();
             cut.resize(54 + 1024 + 20 * 64 + 30);
             put(f, "CUT.bmp", cut);
         },
         {"CUT.bmp"},
         bannerLine() + " Convert: CUT.bmp -> CUT.pcx\r\n Mapping ..\r\n\a error: Abnormal end of CUT.bmp\r\n", 2},
    };
    return all;
}

void PrintTo(const RealCase& c, std::ostream* out)
{
    *out << c.name;
}

class RealFiles : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealFiles, ExactConsoleExitCodeAndDisk)
{
    const RealCase& c = GetParam();
    TempDir dir;
    writeBytes(dir.path / "PIC.bmp", picture());
    c.prepare(dir.path);
    Snapshot expected = snapshot(dir.path);
    c.change(dir.path, expected);

    BinaryRun run = runBinary(dir.path, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (std::string(c.name) == "Help")
        EXPECT_EQ(run.console.rfind(bannerLine() + "usage:\r\n", 0), 0u) << run.console;
    else
        EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(snapshot(dir.path), expected);
    // The folder cases: the picture inside, nothing else there.
    for (const char* folder : {"outdir", "OUT.pcx"}) {
        std::error_code loop;  // a ring of links is no folder
        if (!fs::is_directory(dir.path / folder, loop))
            continue;
        Snapshot inside = snapshot(dir.path / folder);
        if (c.exitCode == 0) {
            EXPECT_EQ(inside, (Snapshot{{"PIC.pcx", fingerprint(convertedElsewhere(picture()))}}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Binary, RealFiles, ::testing::ValuesIn(realCases()),
                         [](const ::testing::TestParamInfo<RealCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- the guard

// Only a PCX picture or an empty file is replaced: a target is judged by
// its whole 128-byte header, not by its first byte. What this program
// wrote, with and without -i, it replaces again.
TEST(RealGuard, OnlyPcxHeadersAreReplaced)
{
    const Bytes ours = convertedElsewhere(otherPicture());
    const Bytes banded = convertedElsewhere(otherPicture(), {"-i", "-y480"});
    auto changed = [&](size_t offset, uint8_t value) {
        Bytes bytes = ours;
        bytes[offset] = value;
        return bytes;
    };
    const std::string notes = "\nnotes\n" + std::string(300, 'n');
    struct GuardCase {
        const char* name;
        Bytes target;
        bool replaced;
    };
    const std::vector<GuardCase> cases = {
        {"empty", {}, true},
        {"a picture of ours", ours, true},
        {"a picture of ours with -i", banded, true},
        {"a picture of another program", EARLIER_PCX, true},
        {"a text that begins with an empty line", Bytes(notes.begin(), notes.end()), false},
        {"version 1", changed(1, 1), false},
        {"no run-length encoding", changed(2, 0), false},
        {"3 bits per pixel", changed(3, 3), false},
        {"a header cut short", Bytes(ours.begin(), ours.begin() + 100), false},
        {"the tag alone", {0x0A}, false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir.path / "PIC.bmp", picture());
        writeBytes(dir.path / "n.txt", c.target);
        Snapshot expected = snapshot(dir.path);
        if (c.replaced)
            expected["n.txt"] = fingerprint(convertedElsewhere(picture()));
        BinaryRun run = runBinary(dir.path, {"PIC.bmp", "n.txt"});
        EXPECT_EQ(run.exitCode, c.replaced ? 0 : 2);
        EXPECT_EQ(run.console, c.replaced ? converting("n.txt") : refusal("Output would overwrite a non-PCX file n.txt"));
        EXPECT_EQ(snapshot(dir.path), expected);
    }
}

// ---------------------------------------------------------------- full disks

// A file-size limit (ulimit -f) below the picture: the write fails with
// EFBIG instead of the process dying by SIGXFSZ, it is reported, and the
// earlier picture stays whole. With -i as well, whose header comes last.
TEST(RealDisk, FileSizeLimitIsAFullDisk)
{
    for (bool banded : {false, true}) {
        SCOPED_TRACE(banded ? "with -i" : "without -i");
        TempDir dir;
        writeBytes(dir.path / "PIC.bmp", picture());
        writeBytes(dir.path / "OUT.pcx", EARLIER_PCX);
        Args args = {"PIC.bmp", "OUT.pcx"};
        if (banded)
            args.push_back("-i");
        Launch launch{args};
        launch.fileSizeLimit = 1000;
        Snapshot before = snapshot(dir.path);
        BinaryRun run = runBinary(dir.path, launch);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.console, cantWrite("OUT.pcx"));
        EXPECT_EQ(snapshot(dir.path), before);
    }
}

// A small file system of its own that the picture does not fit: the write
// fails with ENOSPC. Needs the right to mount (root in CI).
TEST(RealDisk, FileSystemThatFillsUp)
{
    TempDir dir;
    fs::path disk = dir.path / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): needs root";
    writeBytes(dir.path / "BIG.bmp", largePicture());
    writeBytes(disk / "OUT.pcx", EARLIER_PCX);
    Snapshot before = snapshot(disk);
    BinaryRun run = runBinary(dir.path, {"BIG.bmp", "disk/OUT.pcx", "-y480"});
    Snapshot after = snapshot(disk);
    ::umount(disk.c_str());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.console.find("\r\n\r\n\a error: Can't write disk/OUT.pcx\r\n"), std::string::npos) << run.console;
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------- strace faults

// How many times a clean run of args makes the system call, by strace.
long countCalls(const fs::path& folder, const Args& args, const std::string& call)
{
    std::string log = (folder / "calls.log").string();
    Launch count{args};
    count.wrapper = {"strace", "-qq", "-o", log, "-e", "trace=" + call};
    EXPECT_EQ(runBinary(folder, count).exitCode, 0);
    std::ifstream lines(log);
    long calls = 0;
    for (std::string line; std::getline(lines, line);)
        calls += line.rfind(call + "(", 0) == 0;
    lines.close();
    fs::remove(log);
    return calls;
}

// The output's close, its seek back for the -i header and the rewrite of
// that header fail, each injected by strace where the system call
// happens: reported, nothing damaged. The output's close is the last
// close of a run but one (the folder it was written in is closed after
// the rename) and the header rewrite its last write; a failing seek on
// the input is made up for by reading forward, so every seek may fail.
TEST(RealDisk, FailingCloseSeekAndHeaderRewrite)
{
    if (!haveProgram("strace"))
        GTEST_SKIP() << "strace not installed";
    struct Fault {
        const char* what;
        Args options;
        std::string call;
        std::string error;
        int beforeLast;  // only the call this many before the last fails; -1: every one
    };
    const std::vector<Fault> faults = {
        {"close", {}, "close", "EIO", 1},
        {"close with -i", {"-i"}, "close", "EIO", 1},
        {"seek back for the header", {"-i"}, "lseek", "EIO", -1},
        {"header rewrite", {"-i"}, "write", "ENOSPC", 0},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        TempDir dir;
        writeBytes(dir.path / "PIC.bmp", picture());
        Args args = {"PIC.bmp", "OUT.pcx"};
        args.insert(args.end(), fault.options.begin(), fault.options.end());
        std::string injection = "inject=" + fault.call + ":error=" + fault.error;
        // Counted over the same disk: the earlier picture is read before it
        // is replaced.
        writeBytes(dir.path / "OUT.pcx", EARLIER_PCX);
        if (fault.beforeLast >= 0) {
            long calls = countCalls(dir.path, args, fault.call);
            ASSERT_GT(calls, 1 + fault.beforeLast);
            injection += ":when=" + std::to_string(calls - fault.beforeLast);
            writeBytes(dir.path / "OUT.pcx", EARLIER_PCX);
        }
        Snapshot before = snapshot(dir.path);
        Launch launch{args};
        launch.wrapper = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + fault.call, "-e", injection};
        BinaryRun run = runBinary(dir.path, launch);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.console, cantWrite("OUT.pcx"));
        EXPECT_EQ(snapshot(dir.path), before);
    }
}

// ---------------------------------------------------------------- signals

// The temporary file beside the target while the picture is written.
std::optional<std::string> temporaryIn(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".OUT.pcx.dithra-", 0) == 0)
            return name;
    }
    return std::nullopt;
}

// A signal in the middle of a large -y480 write (slowed down by strace's
// delay on every write) ends the run as the signal does, leaves the
// earlier picture whole and takes the temporary file along: every signal
// that ends a process from outside, those that dump core included, a
// real-time one among them. SIGKILL cannot be caught: what it leaves is at
// most that one temporary file, with its recognisable name, and never a
// damaged target.
TEST(RealDisk, SignalDuringTheWrite)
{
    if (!haveProgram("strace"))
        GTEST_SKIP() << "strace not installed";
    const std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT,      SIGXCPU, SIGALRM, SIGUSR1,
                                      SIGUSR2,   SIGVTALRM, SIGPROF, SIGPIPE, SIGRTMIN + 2, SIGKILL};
    for (int signalNumber : signals) {
        SCOPED_TRACE(::strsignal(signalNumber));
        TempDir dir;
        writeBytes(dir.path / "BIG.bmp", largePicture());
        writeBytes(dir.path / "OUT.pcx", EARLIER_PCX);
        Snapshot before = snapshot(dir.path);
        // -D: strace runs beside, so the program keeps the pid we signal.
        Launch launch{{"BIG.bmp", "OUT.pcx", "-y480"}};
        launch.wrapper = {"strace", "-D", "-qq", "-o", "/dev/null", "-e", "trace=write",
                          "-e", "inject=write:delay_enter=5000"};
        int consoleEnd = -1;
        int inputEnd = -1;
        pid_t child = startBinary(dir.path, launch, consoleEnd, inputEnd);
        ASSERT_GT(child, 0);
        std::thread drain([&] {
            char buffer[512];
            while (::read(consoleEnd, buffer, sizeof buffer) > 0) {
            }
        });
        bool writing = false;
        for (int i = 0; i < 3000 && !writing; ++i) {
            writing = temporaryIn(dir.path).has_value();
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // some rows in
        ::kill(child, signalNumber);
        int status = 0;
        ::waitpid(child, &status, 0);
        drain.join();
        ::close(consoleEnd);
        ASSERT_TRUE(writing) << "the write never began";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber);
        Snapshot after = snapshot(dir.path);
        if (signalNumber == SIGKILL) {
            std::optional<std::string> stray = temporaryIn(dir.path);
            ASSERT_TRUE(stray.has_value());
            after.erase(*stray);
        }
        EXPECT_EQ(after, before);
    }
}

// ---------------------------------------------------------------- two at once

// Two runs writing one name at the same time leave one whole picture: the
// one or the other, never a mixture, and no temporary file.
TEST(RealDisk, TwoConversionsToOneName)
{
    TempDir dir;
    writeBytes(dir.path / "A.bmp", largePicture());
    writeBytes(dir.path / "B.bmp", makeGrayBmp(640, 480, [](int x, int y) { return static_cast<uint8_t>(x ^ y); }));
    const std::string a = fingerprint(convertedElsewhere(readBytes(dir.path / "A.bmp"), {"-y480"}));
    const std::string b = fingerprint(convertedElsewhere(readBytes(dir.path / "B.bmp"), {"-y480"}));
    ASSERT_NE(a, b);
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        int consoleA = -1;
        int consoleB = -1;
        int unused = -1;
        Launch first{{"A.bmp", "OUT.pcx", "-y480"}};
        Launch second{{"B.bmp", "OUT.pcx", "-y480"}};
        pid_t childA = startBinary(dir.path, first, consoleA, unused);
        pid_t childB = startBinary(dir.path, second, consoleB, unused);
        BinaryRun runA = finishBinary(childA, consoleA, -1, first);
        BinaryRun runB = finishBinary(childB, consoleB, -1, second);
        EXPECT_EQ(runA.exitCode, 0) << runA.console;
        EXPECT_EQ(runB.exitCode, 0) << runB.console;
        Snapshot after = snapshot(dir.path);
        ASSERT_EQ(after.size(), 3u) << "round " << round;  // A.bmp, B.bmp, OUT.pcx
        const std::string& out = after["OUT.pcx"];
        EXPECT_TRUE(out == a || out == b) << "round " << round << ": neither picture";
    }
}

// ---------------------------------------------------------------- inputs

// Inputs that cannot seek, a pipe on standard input and a FIFO, are read
// forward to the pixel data: the same picture as from the file, also
// behind the 128-byte prefix, which is looked for after a failed start.
TEST(RealInput, PipesGiveTheFilesPicture)
{
    BmpLayout prefixedLayout;
    prefixedLayout.bits = 24;
    prefixedLayout.width = 40;
    prefixedLayout.height = 30;
    prefixedLayout.prefix = true;
    prefixedLayout.pixel = [](int x, int y) { return static_cast<uint8_t>(x * 6 + y); };
    for (const Bytes& bmp : {picture(), makeBmp(prefixedLayout)}) {
        const Bytes expected = convertedElsewhere(bmp);
        TempDir dir;
        Launch piped{{"/dev/stdin", "OUT.pcx"}};
        piped.input = bmp;
        BinaryRun run = runBinary(dir.path, piped);
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(run.console.substr(0, run.console.find("\r\n", bannerLine().size()) + 2),
                  bannerLine() + " Convert: /dev/stdin -> OUT.pcx\r\n");
        EXPECT_EQ(readBytes(dir.path / "OUT.pcx"), expected);

        // Without an output name the picture lands in the current folder,
        // not among the devices.
        Launch alone{{"/dev/stdin"}};
        alone.input = bmp;
        BinaryRun single = runBinary(dir.path, alone);
        EXPECT_EQ(single.exitCode, 0) << single.console;
        EXPECT_NE(single.console.find(" Convert: /dev/stdin -> stdin.pcx\r\n"), std::string::npos) << single.console;
        EXPECT_EQ(readBytes(dir.path / "stdin.pcx"), expected);
        EXPECT_FALSE(fs::exists("/dev/stdin.pcx"));

        ASSERT_EQ(::mkfifo((dir.path / "FIFO.bmp").c_str(), 0600), 0);
        std::thread writer([&] { writeBytes(dir.path / "FIFO.bmp", bmp); });
        BinaryRun fifo = runBinary(dir.path, {"FIFO.bmp", "FIFO.pcx"});
        writer.join();
        EXPECT_EQ(fifo.exitCode, 0) << fifo.console;
        EXPECT_EQ(readBytes(dir.path / "FIFO.pcx"), expected);
    }
}

// A PNG or JPEG is judged by its first bytes and then read from its start
// again: through a pipe that start is still in the read-ahead buffer.
TEST(RealInput, PipedPngAndJpegGiveTheFilesPicture)
{
    std::vector<Bytes> pictures;
#if defined(DITHRA_WITH_SPNG)
    PngLayout png;
    png.width = 40;
    png.height = 30;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 6 + y * 3 + c * 40) & 0xFF; };
    pictures.push_back(makePng(png));
#endif
#if defined(DITHRA_WITH_JPEG)
    JpegLayout jpeg;
    jpeg.width = 40;
    jpeg.height = 30;
    jpeg.rgb = [](uint32_t x, uint32_t y) {
        return Rgb{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(x + y)};
    };
    pictures.push_back(makeJpeg(jpeg));
#endif
    if (pictures.empty())
        GTEST_SKIP() << "built without PNG and JPEG";
    for (const Bytes& file : pictures) {
        const Bytes expected = convertedElsewhere(file);
        TempDir dir;
        Launch piped{{"/dev/stdin", "OUT.pcx"}};
        piped.input = file;
        BinaryRun run = runBinary(dir.path, piped);
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(readBytes(dir.path / "OUT.pcx"), expected);
    }
}

// The output a FIFO: written directly, the reader gets the whole picture;
// with -i, which must go back to the header, refused before any byte.
TEST(RealOutput, FifoTakesThePictureButNotABandedHeader)
{
    TempDir dir;
    writeBytes(dir.path / "PIC.bmp", picture());
    ASSERT_EQ(::mkfifo((dir.path / "OUT.pcx").c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] { received = readBytes(dir.path / "OUT.pcx"); });
    BinaryRun run = runBinary(dir.path, {"PIC.bmp", "OUT.pcx"});
    reader.join();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, converting("OUT.pcx"));
    EXPECT_EQ(received, convertedElsewhere(picture()));

    BinaryRun banded = runBinary(dir.path, {"PIC.bmp", "OUT.pcx", "-i"});
    EXPECT_EQ(banded.exitCode, 2);
    EXPECT_EQ(banded.console, cantWrite("OUT.pcx"));
    EXPECT_EQ(snapshot(dir.path), (Snapshot{{"PIC.bmp", fingerprint(picture())}, {"OUT.pcx", "special"}}));
}

// A FIFO that nobody opens from the other side, as the input, as the size
// file or as the output, would block open() for ever: each is refused once
// its partner has had a second to come, with the message of that file.
// The time is bounded loosely, as a guard against a hang, not as a figure.
TEST(RealFifo, WithoutAPartnerRefusedSoon)
{
    struct FifoCase {
        const char* name;
        const char* fifo;
        Args args;
        std::function<std::string()> console;
        int exitCode;
    };
    const std::vector<FifoCase> cases = {
        {"input", "IN.bmp", {"IN.bmp", "OUT.pcx"}, [] { return refusal("Can't open IN.bmp"); }, 2},
        {"size file", "q.fal", {"q.Q0"}, [] { return refusal("Not exist q.FAL"); }, 1},
        {"output", "OUT.pcx", {"PIC.bmp", "OUT.pcx"}, [] { return cantWrite("OUT.pcx"); }, 2},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir.path / "PIC.bmp", picture());
        writeBytes(dir.path / "q.Q0", Bytes(48, 1));
        ASSERT_EQ(::mkfifo((dir.path / c.fifo).c_str(), 0600), 0);
        Snapshot before = snapshot(dir.path);
        auto start = std::chrono::steady_clock::now();
        BinaryRun run = runBinary(dir.path, c.args);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.console, c.console());
        EXPECT_EQ(snapshot(dir.path), before);
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

// A partner that comes, even some time after the run began, is met: the
// picture from an input FIFO and a size file from one, the picture into an
// output FIFO.
TEST(RealFifo, PartnerThatComesLateIsMet)
{
    const Bytes expected = convertedElsewhere(picture());
    const auto late = std::chrono::milliseconds(300);
    {
        SCOPED_TRACE("input");
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir.path / "IN.bmp").c_str(), 0600), 0);
        std::thread writer([&] {
            std::this_thread::sleep_for(late);
            writeBytes(dir.path / "IN.bmp", picture());
        });
        BinaryRun run = runBinary(dir.path, {"IN.bmp", "OUT.pcx"});
        writer.join();
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(readBytes(dir.path / "OUT.pcx"), expected);
    }
    {
        SCOPED_TRACE("size file");
        TempDir dir;
        Bytes q0 = makeQ0(16, 16, [](int x, int y) { return Rgb{uint8_t(x * 16), uint8_t(y * 16), 9}; });
        writeBytes(dir.path / "q.Q0", q0);
        ASSERT_EQ(::mkfifo((dir.path / "q.fal").c_str(), 0600), 0);
        std::thread writer([&] {
            std::this_thread::sleep_for(late);
            std::string size = "title\r\n16 16\r\n";
            writeBytes(dir.path / "q.fal", Bytes(size.begin(), size.end()));
        });
        BinaryRun run = runBinary(dir.path, {"q.Q0", "q.pcx"});
        writer.join();
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(decodePcxRows(readBytes(dir.path / "q.pcx")).size(), 200u);
    }
    {
        SCOPED_TRACE("output");
        TempDir dir;
        writeBytes(dir.path / "PIC.bmp", picture());
        ASSERT_EQ(::mkfifo((dir.path / "OUT.pcx").c_str(), 0600), 0);
        Bytes received;
        std::thread reader([&] {
            std::this_thread::sleep_for(late);
            received = readBytes(dir.path / "OUT.pcx");
        });
        BinaryRun run = runBinary(dir.path, {"PIC.bmp", "OUT.pcx"});
        reader.join();
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(received, expected);
    }
}

// The bytes of a file named relative to folder: the whole path may be
// longer than the system takes.
Bytes readBytesIn(const fs::path& folder, const std::string& name)
{
    int base = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int fd = ::openat(base, name.c_str(), O_RDONLY);
    ::close(base);
    Bytes bytes;
    uint8_t buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// A final name of 255 bytes, and an output path of 4,090 bytes, whose
// temporary file's path would be longer than the system takes: both
// converted.
TEST(RealOutput, LongestNamesConvert)
{
    TempDir dir;
    writeBytes(dir.path / "PIC.bmp", picture());
    const std::string longestName = std::string(251, 'n') + ".pcx";
    std::string deepFolder;
    while (deepFolder.size() + 255 < 4090)  // the final name within 255 bytes
        deepFolder += std::string(200, 'd') + "/";
    fs::create_directories(dir.path / deepFolder);
    const std::string deepName = deepFolder + std::string(4090 - deepFolder.size() - 4, 'p') + ".pcx";
    ASSERT_EQ(deepName.size(), 4090u);
    const Bytes expected = convertedElsewhere(picture());
    for (const std::string& output : {longestName, deepName}) {
        SCOPED_TRACE(output.size());
        for (const char* banded : {"", "-i"}) {
            Args args = {"PIC.bmp", output};
            if (*banded != '\0')
                args.push_back(banded);
            BinaryRun run = runBinary(dir.path, args);
            EXPECT_EQ(run.exitCode, 0);
            // Compared whole, shown by their ends: the names fill pages.
            EXPECT_TRUE(run.console == converting(output))
                << run.console.substr(run.console.size() - std::min<size_t>(run.console.size(), 120));
            EXPECT_EQ(readBytesIn(dir.path, output), *banded != '\0' ? convertedElsewhere(picture(), {"-i"}) : expected);
        }
        // Nothing but the picture beside it.
        fs::path folder = (dir.path / output).parent_path();
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}),
                  folder == dir.path ? 3 : 1);
    }
}

// Too little memory, from the least the program is loaded with to enough
// for the conversion: every run ends with a message of its own, never with
// an abort, and somewhere in between the buffers are what is missing.
TEST(RealMemory, TooLittleMemoryIsTheMemoryError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here leaves";
#endif
#endif
    TempDir dir;
    writeBytes(dir.path / "BIG.bmp", largePicture());
    const std::string memoryError = "\a error: Not enough memory / use -t or -y(smaller)\r\n";
    constexpr rlim_t STEP = 16 * 1024;
    constexpr rlim_t MOST = 64 * 1024 * 1024;
    int memoryErrors = 0;
    bool converted = false;
    for (rlim_t limit = 2 * 1024 * 1024; limit < MOST && !converted; limit += STEP) {
        Launch launch{{"BIG.bmp", "OUT.pcx", "-y480"}};
        launch.addressSpace = limit;
        BinaryRun run = runBinary(dir.path, launch);
        // Below some limit the dynamic loader itself finds no room (127).
        if (run.exitCode == 127)
            continue;
        SCOPED_TRACE("limit " + std::to_string(limit));
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << ": " << run.console;
        EXPECT_EQ(run.console.rfind(bannerLine(), 0), 0u) << run.console;
        if (run.exitCode == 1) {
            ++memoryErrors;
            EXPECT_EQ(run.console.substr(run.console.size() - std::min(run.console.size(), memoryError.size())),
                      memoryError);
            EXPECT_FALSE(fs::exists(dir.path / "OUT.pcx"));
        }
        converted = run.exitCode == 0;
    }
    EXPECT_TRUE(converted);
    EXPECT_GT(memoryErrors, 0);
}

} // namespace

} // namespace dithra::test

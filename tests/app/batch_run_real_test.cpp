// Batches through the built program on a real disk: the folder form, the
// --each form, walked trees, DOS names (length, characters, uniqueness
// against the files there, the same names run after run), two pictures
// for one file refused before anything is written, a broken picture among
// good ones, the exit codes, every PCX file byte for byte what the single
// form writes of its picture, the progress line on a terminal and only
// there, and Ctrl-C in the middle of a batch.
#include "support/fixtures.h"
#include "support/real_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dithra::test {

namespace {

// A picture of its own for every seed, so that two outputs never agree by
// chance.
Bytes pictureOf(int seed)
{
    return makeGrayBmp(64 + seed % 7, 48, [seed](int x, int y) { return static_cast<uint8_t>(x * (seed % 5 + 2) + y * seed); });
}

// 640 x 480: with -y480 -q long enough a conversion that a batch of them
// is still at work when it is interrupted or its progress drawn.
Bytes largePictureOf(int seed)
{
    return makeGrayBmp(640, 480, [seed](int x, int y) { return static_cast<uint8_t>((x * 37 + y * (91 + seed) + x * y) & 0xFF); });
}

Bytes textBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

void put(const fs::path& folder, const std::string& name, const Bytes& bytes)
{
    fs::create_directories((folder / name).parent_path());
    writeBytes(folder / name, bytes);
}

// The PCX file the single form writes of bytes with options, in a folder
// of its own.
Bytes singleForm(const Bytes& picture, const Args& options = {})
{
    TempDir dir;
    writeBytes(dir.path / "REF.bmp", picture);
    Args args = {"REF.bmp", "REF.pcx"};
    args.insert(args.end(), options.begin(), options.end());
    BinaryRun run = runBinary(dir.path, args);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    return readBytes(dir.path / "REF.pcx");
}

// Every file under folder, by its path relative to it.
std::map<std::string, Bytes> filesUnder(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = readBytes(entry.path());
    return files;
}

bool isTemporary(const std::string& path)
{
    return path.find(".dithra-") != std::string::npos;
}

// What a terminal shows of console: each carriage return goes back to the
// line's start, later characters cover earlier ones, and the blanks that
// end a line do not show.
std::vector<std::string> screenOf(const std::string& console)
{
    std::vector<std::string> lines;
    std::string line;
    size_t column = 0;
    for (char c : console) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
            line.clear();
            column = 0;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    if (!line.empty())
        lines.push_back(line.substr(0, line.find_last_not_of(' ') == std::string::npos ? 0 : line.find_last_not_of(' ') + 1));
    return lines;
}

struct BatchCase {
    const char* name;
    Args args;
    std::string lines;    // the outcome lines and the summary, its time as T
    int exitCode;
    // Each file written, by its path, with the seed of its picture
    // (negative: the large one) and the options it was converted with.
    std::vector<std::tuple<std::string, int, Args>> written;
};

// The folder every case starts from.
void prepareFolder(const fs::path& f)
{
    put(f, "a.bmp", pictureOf(1));
    put(f, "beach-2024-summer.bmp", pictureOf(2));
    put(f, "beach-2024-winter.bmp", pictureOf(3));
    put(f, "shots/img 1.bmp", pictureOf(4));
    put(f, "shots/caf\xc3\xa9.bmp", pictureOf(5));
    put(f, "shots/readme.txt", textBytes("holiday pictures"));
    put(f, "shots/.thumb.bmp", pictureOf(6));
    put(f, "shots/2024/summer/deep.bmp", pictureOf(7));
    put(f, "shots/Long Folder Name/x.bmp", pictureOf(8));
    Bytes broken = pictureOf(9);
    broken.resize(broken.size() - 900);
    put(f, "broken.bmp", broken);
    fs::create_directory(f / "out");
    put(f, "out/B.PCX", textBytes("\nnot a picture, but called B.PCX"));  // in the way of a DOS name
    fs::create_directory_symlink("..", f / "shots/up");                      // a loop, not walked
}

const std::vector<BatchCase>& batchCases()
{
    static const std::vector<BatchCase> all = {
        {"IntoAFolder",
         {"a.bmp", "beach-2024-summer.bmp", "-q", "shots/img 1.bmp", "out"},
         " Converted: a.bmp -> out/a.pcx\r\n"
         " Converted: beach-2024-summer.bmp -> out/beach-2024-summer.pcx\r\n"
         " Converted: shots/img 1.bmp -> out/img 1.pcx\r\n"
         " Done: 3 converted, 0 refused, 0 skipped, T\r\n",
         0,
         {{"out/a.pcx", 1, {"-q"}}, {"out/beach-2024-summer.pcx", 2, {"-q"}}, {"out/img 1.pcx", 4, {"-q"}}}},
        {"IntoANewFolder",
         {"a.bmp", "beach-2024-winter.bmp", "new/sub/", "-r", "--jobs=1"},
         " Converted: a.bmp -> new/sub/a.pcx\r\n"
         " Converted: beach-2024-winter.bmp -> new/sub/beach-2024-winter.pcx\r\n"
         " Done: 2 converted, 0 refused, 0 skipped, T\r\n",
         0,
         {{"new/sub/a.pcx", 1, {"-r"}}, {"new/sub/beach-2024-winter.pcx", 3, {"-r"}}}},
        {"EachBesideItself",
         {"--each", "a.bmp", "shots/img 1.bmp", "-n", "-dfs"},
         " Converted: a.bmp -> a.pcx\r\n"
         " Converted: shots/img 1.bmp -> shots/img 1.pcx\r\n"
         " Done: 2 converted, 0 refused, 0 skipped, T\r\n",
         0,
         {{"a.pcx", 1, {"-n", "-dfs"}}, {"shots/img 1.pcx", 4, {"-n", "-dfs"}}}},
        {"AFolderOfPictures",
         {"shots", "out/", "-s"},
         " Converted: shots/caf\xc3\xa9.bmp -> out/caf\xc3\xa9.pcx\r\n"
         " Converted: shots/img 1.bmp -> out/img 1.pcx\r\n"
         " Done: 2 converted, 0 refused, 3 skipped, T\r\n",
         0,
         {{"out/caf\xc3\xa9.pcx", 5, {"-s"}}, {"out/img 1.pcx", 4, {"-s"}}}},
        {"AWalkedTree",
         {"--recursive", "shots", "out"},
         " Converted: shots/2024/summer/deep.bmp -> out/2024/summer/deep.pcx\r\n"
         " Converted: shots/Long Folder Name/x.bmp -> out/Long Folder Name/x.pcx\r\n"
         " Converted: shots/caf\xc3\xa9.bmp -> out/caf\xc3\xa9.pcx\r\n"
         " Converted: shots/img 1.bmp -> out/img 1.pcx\r\n"
         " Done: 4 converted, 0 refused, 3 skipped, T\r\n",
         0,
         {{"out/2024/summer/deep.pcx", 7, {}}, {"out/Long Folder Name/x.pcx", 8, {}}, {"out/caf\xc3\xa9.pcx", 5, {}},
          {"out/img 1.pcx", 4, {}}}},
        {"AWalkedTreeWithDosNames",
         {"--recursive", "--dos-names", "shots", "a.bmp", "beach-2024-summer.bmp", "beach-2024-winter.bmp", "out"},
         " Converted: shots/2024/summer/deep.bmp -> out/2024/SUMMER/DEEP.PCX\r\n"
         " Converted: shots/Long Folder Name/x.bmp -> out/LONGFOLD/X.PCX\r\n"
         " Converted: shots/caf\xc3\xa9.bmp -> out/CAFE.PCX\r\n"
         " Converted: shots/img 1.bmp -> out/IMG1.PCX\r\n"
         " Converted: a.bmp -> out/A.PCX\r\n"
         " Converted: beach-2024-summer.bmp -> out/BEACH-~1.PCX\r\n"
         " Converted: beach-2024-winter.bmp -> out/BEACH-~2.PCX\r\n"
         " Done: 7 converted, 0 refused, 3 skipped, T\r\n",
         0,
         {{"out/2024/SUMMER/DEEP.PCX", 7, {}}, {"out/LONGFOLD/X.PCX", 8, {}}, {"out/CAFE.PCX", 5, {}},
          {"out/IMG1.PCX", 4, {}}, {"out/A.PCX", 1, {}}, {"out/BEACH-~1.PCX", 2, {}}, {"out/BEACH-~2.PCX", 3, {}}}},
        // out/B.PCX is a text: the picture takes the next name.
        {"DosNameAroundAFileInTheWay",
         {"--dos-names", "--each", "out/b.bmp"},
         " Converted: out/b.bmp -> out/B~1.PCX\r\n"
         " Done: 1 converted, 0 refused, 0 skipped, T\r\n",
         0,
         {{"out/B~1.PCX", 10, {}}}},
        {"ABrokenPictureAmongGoodOnes",
         {"a.bmp", "broken.bmp", "missing.bmp", "beach-2024-winter.bmp", "out"},
         " Converted: a.bmp -> out/a.pcx\r\n"
         "\a error: Abnormal end of broken.bmp\r\n"
         "\a error: Can't open missing.bmp\r\n"
         " Converted: beach-2024-winter.bmp -> out/beach-2024-winter.pcx\r\n"
         " Done: 2 converted, 2 refused, 0 skipped, T\r\n",
         2,
         {{"out/a.pcx", 1, {}}, {"out/beach-2024-winter.pcx", 3, {}}}},
    };
    return all;
}

} // namespace

TEST(RealBatch, EveryPictureAsTheSingleFormWritesIt)
{
    for (const BatchCase& c : batchCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareFolder(dir.path);
        put(dir.path, "out/b.bmp", pictureOf(10));
        const std::map<std::string, Bytes> before = filesUnder(dir.path);
        BinaryRun run = runBinary(dir.path, c.args);
        EXPECT_EQ(withoutTime(run.console), bannerLine() + c.lines);
        EXPECT_EQ(run.exitCode, c.exitCode);

        std::map<std::string, Bytes> expected = before;
        for (const auto& [path, seed, options] : c.written)
            expected[path] = singleForm(pictureOf(seed), options);
        EXPECT_EQ(filesUnder(dir.path), expected);
    }
}

// The same pictures give the same DOS names in a second run, which
// replaces the first run's files; one more picture of a like name is
// numbered after them.
TEST(RealBatch, DosNamesAreStableFromRunToRun)
{
    TempDir dir;
    prepareFolder(dir.path);
    const Args args = {"--dos-names", "beach-2024-winter.bmp", "beach-2024-summer.bmp", "out"};
    BinaryRun first = runBinary(dir.path, args);
    ASSERT_EQ(first.exitCode, 0) << first.console;
    BinaryRun second = runBinary(dir.path, args);
    EXPECT_EQ(withoutTime(second.console), withoutTime(first.console));
    EXPECT_EQ(withoutTime(second.console), bannerLine() +
                                               " Converted: beach-2024-winter.bmp -> out/BEACH-~2.PCX\r\n"
                                               " Converted: beach-2024-summer.bmp -> out/BEACH-~1.PCX\r\n"
                                               " Done: 2 converted, 0 refused, 0 skipped, T\r\n");
    EXPECT_EQ(readBytes(dir.path / "out/BEACH-~1.PCX"), singleForm(pictureOf(2)));
    EXPECT_EQ(readBytes(dir.path / "out/BEACH-~2.PCX"), singleForm(pictureOf(3)));
}

TEST(RealBatch, RefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        Args args;
        std::string afterBanner;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"TwoPicturesForOneFile", {"a.bmp", "shots/a.bmp", "out"},
         "\a error: Two pictures would write out/a.pcx: a.bmp and shots/a.bmp\r\n"
         " hint: --dos-names gives each picture a name of its own\r\n",
         2},
        {"NamesThatDifferInCase", {"--each", "shots/img 1.bmp", "shots/IMG 1.png"},
         "\a error: Two pictures would write shots/IMG 1.pcx: shots/img 1.bmp and shots/IMG 1.png\r\n"
         " hint: --dos-names gives each picture a name of its own\r\n",
         2},
        // What "dithra *.bmp" gives: three names and no folder.
        {"ThreeNamesWithoutAFolder", {"a.bmp", "beach-2024-summer.bmp", "beach-2024-winter.bmp"},
         "\a error: Too many filenames\r\n"
         " hint: dithra --each NAME... converts each picture beside itself, dithra NAME... FOLDER/ into a folder\r\n",
         1},
        {"NoFolderForTheBatch", {"--jobs=4", "a.bmp", "broken.bmp"}, "\a error: Not a folder broken.bmp\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareFolder(dir.path);
        put(dir.path, "shots/a.bmp", pictureOf(11));
        put(dir.path, "shots/IMG 1.png", pictureOf(12));
        const std::map<std::string, Bytes> before = filesUnder(dir.path);
        BinaryRun run = runBinary(dir.path, c.args);
        EXPECT_EQ(run.console, bannerLine() + c.afterBanner);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(filesUnder(dir.path), before);
    }
}

// More names than the single form's 16 parameters, some of them from
// standard input.
TEST(RealBatch, ManyNamesOnTheCommandLineAndFromAList)
{
    TempDir dir;
    Args args;
    std::string list;
    for (int i = 0; i < 40; ++i) {
        std::string name = "p" + std::to_string(i) + ".bmp";
        put(dir.path, name, pictureOf(i));
        if (i < 30)
            args.push_back(name);
        else
            list += name + "\n";
    }
    args.push_back("--files-from=-");
    args.push_back("out/");
    Launch launch{args};
    launch.input = textBytes(list);
    BinaryRun run = runBinary(dir.path, launch);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find(" Done: 40 converted, 0 refused, 0 skipped, "), std::string::npos) << run.console;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(readBytes(dir.path / ("out/p" + std::to_string(i) + ".pcx")), singleForm(pictureOf(i))) << i;
}

// On a terminal a progress line is redrawn in place and gone at the end,
// so that the screen holds the outcome lines and the summary alone; into
// a pipe it is not written at all.
TEST(RealBatch, ProgressLineOnlyOnATerminal)
{
    TempDir dir;
    Args args = {"-y480", "-q", "-s", "--jobs=1"};
    for (int i = 0; i < 24; ++i) {
        std::string name = "p" + std::to_string(i) + ".bmp";
        put(dir.path, name, largePictureOf(i));
        args.push_back(name);
    }
    args.push_back("out/");
    Launch onTerminal{args};
    onTerminal.terminal = true;
    BinaryRun shown = runBinary(dir.path, onTerminal);
    ASSERT_EQ(shown.exitCode, 0) << shown.console;
    BinaryRun piped = runBinary(dir.path, args);
    ASSERT_EQ(piped.exitCode, 0) << piped.console;

    EXPECT_NE(shown.console.find("\r 0/24 done"), std::string::npos) << shown.console;
    EXPECT_TRUE(std::regex_search(shown.console, std::regex("\r [0-9]+/24 done, [0-9.]+ pictures/s, 0:[0-9]{2} left")))
        << shown.console;
    std::vector<std::string> screen = screenOf(shown.console);
    std::vector<std::string> lines = screenOf(piped.console);
    ASSERT_EQ(screen.size(), 26u);
    screen.back() = withoutTime(screen.back() + "\r\n");
    lines.back() = withoutTime(lines.back() + "\r\n");
    EXPECT_EQ(screen, lines);

    size_t carriageReturns = static_cast<size_t>(std::count(piped.console.begin(), piped.console.end(), '\r'));
    EXPECT_EQ(carriageReturns, static_cast<size_t>(std::count(piped.console.begin(), piped.console.end(), '\n')));
    EXPECT_EQ(piped.console.find(" done"), std::string::npos);
}

// Ctrl-C in the middle: the pictures in flight go without a trace, none
// is begun, every finished PCX file is whole, the summary says so, and the
// program ends by the signal.
TEST(RealBatch, InterruptedBatchKeepsEveryFinishedPicture)
{
    TempDir dir;
    const int pictures = 60;
    Args args = {"-y480", "-q", "-s", "--jobs=3"};
    for (int i = 0; i < pictures; ++i) {
        std::string name = "p" + std::to_string(i) + ".bmp";
        put(dir.path, name, largePictureOf(i));
        args.push_back(name);
    }
    args.push_back("out/");
    Launch launch{args};
    int consoleEnd = -1;
    int inputEnd = -1;
    pid_t child = startBinary(dir.path, launch, consoleEnd, inputEnd);
    ASSERT_GT(child, 0);
    // Interrupted once a few pictures are done.
    std::string console;
    char buffer[256];
    while (std::count(console.begin(), console.end(), '\n') < 4) {
        ssize_t n = ::read(consoleEnd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        console.append(buffer, static_cast<size_t>(n));
    }
    ::kill(child, SIGINT);
    BinaryRun run = finishBinary(child, consoleEnd, inputEnd, launch);
    console += run.console;

    EXPECT_EQ(run.exitCode, -SIGINT) << console;
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(console, summary,
                                  std::regex(" Interrupted: ([0-9]+) converted, 0 refused, 0 skipped, ([0-9]+) not "
                                             "converted, [0-9.]+ s\r\n$")))
        << console;
    const int converted = std::stoi(summary[1]);
    EXPECT_GE(converted, 3);
    EXPECT_LT(converted, pictures) << "the batch was over before the signal";
    EXPECT_EQ(converted + std::stoi(summary[2]), pictures);

    std::map<std::string, Bytes> files = filesUnder(dir.path / "out");
    EXPECT_EQ(files.size(), static_cast<size_t>(converted));
    for (const auto& [name, bytes] : files) {
        EXPECT_FALSE(isTemporary(name)) << name;
        int seed = std::stoi(name.substr(1));
        EXPECT_EQ(bytes, singleForm(largePictureOf(seed), {"-y480", "-q", "-s"})) << name;
        EXPECT_NE(console.find(" Converted: p" + std::to_string(seed) + ".bmp -> out/" + name + "\r\n"),
                  std::string::npos)
            << name;
    }
}

} // namespace dithra::test

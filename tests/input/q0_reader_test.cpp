#include "input/q0_reader.h"

#include "app/run.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes grayQ0(int width, int height, uint8_t level)
{
    return makeQ0(width, height, [level](int, int) { return Rgb{level, level, level}; });
}

struct Q0Run {
    int exitCode;
    std::string console;
    int16_t width;
    int16_t height;
};

// A whole run of PIC.Q0 with the given size file; the picture is a gray Q0
// of pictureWidth x pictureHeight.
Q0Run runQ0(const std::string& falText, int pictureWidth, int pictureHeight,
            std::vector<std::string> extra = {})
{
    MemoryPlatform platform;
    platform.files["PIC.Q0"] = grayQ0(pictureWidth, pictureHeight, 200);
    platform.files["PIC.fal"] = text(falText);
    std::vector<std::string> params{"PIC.Q0"};
    params.insert(params.end(), extra.begin(), extra.end());
    auto state = std::make_unique<RunState>();
    int exitCode = runDithra(platform, params, *state);
    return {exitCode, platform.console, state->source.srcWidth, state->source.srcHeight};
}

struct SizeCase {
    const char* name;
    std::string fal;
    int16_t width;
    int16_t height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class FalSizeValid : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FalSizeValid, GivesThePictureSize)
{
    const SizeCase& c = GetParam();
    Q0Run run = runQ0(c.fal, c.width, c.height);
    ASSERT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.width, c.width);
    EXPECT_EQ(run.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FalSizeValid,
    ::testing::Values(
        SizeCase{"TitleThenBothNumbers", "Holiday picture\r\n320 200\r\n", 320, 200},
        SizeCase{"NumbersOnTwoLines", "Holiday picture\r\n320\r\n200\r\n", 320, 200},
        SizeCase{"HexNumbers", "title\r\n$140 $c8\r\n", 320, 200},
        SizeCase{"SignedNumbers", "title\r\n+24 +16\r\n", 24, 16},
        SizeCase{"TabsAndBlankLines", "title\r\n\t24\t\r\n\r\n  16", 24, 16},
        SizeCase{"ControlCharactersSeparate", std::string("title\r\n\x01" "24\x00" "16", 13), 24, 16},
        SizeCase{"NoLineEndAfterTheHeight", "title\r\n24 16", 24, 16},
        SizeCase{"WhateverFollowsTheHeightIsNotRead", "title\r\n24 16 pixels, 24 bits\r\njunk", 24, 16},
        SizeCase{"CtrlZAfterTheHeight", "title\r\n24 16\x1a" "999 999", 24, 16},
        SizeCase{"EmptyTitleLine", "\r\n24 16\r\n", 24, 16},
        SizeCase{"CarriageReturnAloneEndsTheTitle", "title\r24 16", 24, 16},
        // Size files written on POSIX hosts end their lines with a bare line
        // feed; it ends the title line too.
        SizeCase{"LineFeedAloneEndsTheTitle", "title\n24 16\n", 24, 16},
        SizeCase{"OnlyTheFirstLineIsSkipped", "title\r\n\r\n24 16", 24, 16}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class FalSizeInvalid : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FalSizeInvalid, EndsTheRunWithInvalid)
{
    const SizeCase& c = GetParam();
    Q0Run run = runQ0(c.fal, 24, 16);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.console, bannerLine() + "\x07 error: Invalid PIC.fal\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FalSizeInvalid,
    ::testing::Values(
        SizeCase{"OnlyOneLineWithBothNumbers", "320 200\r\n", 0, 0},
        SizeCase{"OnlyOneLineWithoutLineEnd", "320 200", 0, 0},
        SizeCase{"EmptyFile", "", 0, 0},
        SizeCase{"WidthZero", "title\r\n0 200\r\n", 0, 0},
        SizeCase{"HeightZero", "title\r\n320 0\r\n", 0, 0},
        SizeCase{"NegativeWidth", "title\r\n-5 200\r\n", 0, 0},
        SizeCase{"NegativeHeight", "title\r\n320 -200\r\n", 0, 0},
        SizeCase{"AWord", "title\r\nwide 200\r\n", 0, 0},
        SizeCase{"DigitsThenLetters", "title\r\n320px 200\r\n", 0, 0},
        SizeCase{"DecimalPoint", "title\r\n320.0 200\r\n", 0, 0},
        SizeCase{"DollarAlone", "title\r\n$ 200\r\n", 0, 0},
        SizeCase{"Width40000", "title\r\n40000 200\r\n", 0, 0},
        SizeCase{"Width32768", "title\r\n32768 200\r\n", 0, 0},
        SizeCase{"Height40000", "title\r\n320 40000\r\n", 0, 0},
        SizeCase{"HeightMissing", "title\r\n320\r\n", 0, 0},
        SizeCase{"HighCharacterIsNoSeparator", "title\r\n320\xA0" "200\r\n", 0, 0},
        // Ctrl-Z ends the text: nothing after it is read, whatever it holds.
        SizeCase{"CtrlZBeforeTheHeight", "title\r\n320\x1a 200\r\n", 0, 0},
        SizeCase{"CtrlZRightAfterTheWidth", "title\r\n320\x1a" "200\r\n", 0, 0},
        SizeCase{"CtrlZInTheTitle", "title\x1a\r\n320 200\r\n", 0, 0},
        SizeCase{"CtrlZAfterTheTitle", "title\r\n\x1a" "320 200\r\n", 0, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FalSize, WideSizesAreReducedAfterTheSizeFile)
{
    // A Q0 wider than 2,048 is reduced as any source: one short of its
    // pixels, it ends in the first reduced line.
    Q0Run tooWide = runQ0("title\r\n3000 200\r\n", 1, 1);
    EXPECT_EQ(tooWide.exitCode, 2);
    EXPECT_EQ(tooWide.console, bannerLine() + " Convert: PIC.Q0 -> PIC.pcx\r\n Mapping .\r\n"
                               "\x07 error: Abnormal end of PIC.Q0\r\n");

    Q0Run widest = runQ0("title\r\n32767 8\r\n", 32767, 8, {"-o"});
    EXPECT_EQ(widest.exitCode, 0) << widest.console;

    Q0Run limit = runQ0("title\r\n2048 8\r\n", 2048, 8, {"-o"});
    EXPECT_EQ(limit.exitCode, 0) << limit.console;
}

TEST(FalSize, MissingSizeFileIsNotExistWithTheUpperCaseExtension)
{
    struct Case {
        std::string input;
        std::string console;
    };
    for (const Case& c : {Case{"PIC.Q0", "\x07 error: Not exist PIC.FAL\r\n"},
                          Case{"pic.q0", "\x07 error: Not exist pic.FAL\r\n"},
                          Case{"photo.Q0", "\x07 error: Not exist photo.FAL\r\n"}}) {
        MemoryPlatform platform;
        platform.files[c.input] = grayQ0(8, 8, 0);
        RunResult result = runWith(platform, {c.input});
        EXPECT_EQ(result.exitCode, 1) << c.input;
        EXPECT_EQ(result.console, bannerLine() + c.console);
    }
}

// The Q0 file is opened first: a missing picture is "Can't open", even
// without its size file.
TEST(FalSize, MissingPictureIsCantOpen)
{
    MemoryPlatform platform;
    RunResult result = runWith(platform, {"PIC.Q0"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.console, bannerLine() + "\x07 error: Can't open PIC.Q0\r\n");
}

// Q0 is decided on the upper-case extension: only ".Q0" counts. Its bytes
// are of no other format: named as a bitmap they are a broken one.
TEST(Q0Input, ExtensionDecidesTheKind)
{
    struct Case {
        std::string input;
        std::string fal;
        bool q0;
    };
    for (const Case& c : {Case{"pic.q0", "pic.fal", true}, Case{"Pic.Q0", "Pic.fal", true},
                          Case{"PIC.Q01", "PIC.fal", false}, Case{"PIC.BMP", "PIC.fal", false}}) {
        MemoryPlatform platform;
        platform.files[c.input] = grayQ0(16, 16, 100);
        platform.files[c.fal] = text("title\r\n16 16\r\n");
        RunResult result = runWith(platform, {c.input});
        if (c.q0) {
            EXPECT_EQ(result.exitCode, 0) << c.input << ": " << result.console;
        } else {
            EXPECT_EQ(result.exitCode, 2) << c.input;
            const std::string message = c.input == "PIC.BMP" ? " error: Not a BMP file " : " error: Unknown picture format ";
            EXPECT_EQ(result.console, bannerLine() + "\x07" + message + c.input + "\r\n");
        }
    }
}

// 8 x 17 pixels: one byte short, the last line (16) cannot be read in full.
// Its dot is written before the read, so two dots show that it got there.
TEST(Q0Input, OneByteShortEndsAtTheLastLine)
{
    MemoryPlatform platform;
    Bytes q0 = grayQ0(8, 17, 100);
    q0.pop_back();
    platform.files["PIC.Q0"] = q0;
    platform.files["PIC.fal"] = text("title\r\n8 17\r\n");
    RunResult result = runWith(platform, {"PIC.Q0"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.console, bannerLine() + " Convert: PIC.Q0 -> PIC.pcx\r\n Mapping ..\r\n"
                                             "\x07 error: Abnormal end of PIC.Q0\r\n");

    // Complete, and with bytes after the last line that are never read.
    q0.push_back(100);
    q0.insert(q0.end(), 50, 7);
    platform.files["PIC.Q0"] = q0;
    EXPECT_EQ(runWith(platform, {"PIC.Q0"}).exitCode, 0);
}

// Pixels are red, green, blue; the top line comes first. (255, 128, 0) is
// gray (510 + 640) / 8 = 143, light; read in the other order, as
// (0, 128, 255), it would be (640 + 255) / 8 = 111, dark. The light pixels
// stand in the top-left corner only.
TEST(Q0Input, RedGreenBlueTopLineFirst)
{
    MemoryPlatform platform;
    platform.files["PIC.Q0"] = makeQ0(8, 8, [](int x, int y) {
        return x < 2 && y < 3 ? Rgb{255, 128, 0} : Rgb{0, 128, 255};
    });
    platform.files["PIC.fal"] = text("8 by 8\r\n8 8\r\n");
    auto state = std::make_unique<RunState>();
    ASSERT_EQ(runDithra(platform, std::vector<std::string>{"PIC.Q0", "-x8", "-y8", "-p1", "-b"}, *state), 0)
        << platform.console;
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(state->buffers.canvas.rows[y][x], x < 2 && y < 3 ? 143 : 111) << x << "," << y;
    // Set bits are dark pixels: the two light columns of rows 0 to 2 clear.
    std::vector<Bytes> rows = decodePcxRows(platform.files["PIC.pcx"]);
    ASSERT_EQ(rows.size(), 8u);
    for (unsigned y = 0; y < 8; ++y)
        EXPECT_EQ(rows[y], Bytes{uint8_t(y < 3 ? 0x3F : 0xFF)}) << "row " << y;
}

#if !defined(_WIN32)
// Pictures copied from a DOS machine carry upper-case names: "PIC.Q0" with
// "PIC.FAL" beside it converts on a case-sensitive file system, through the
// program itself. (Windows file systems ignore case on their own.)
TEST(Q0Input, UpperCaseSizeFileFoundOnTheHost)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("dithra_q0_case_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("PIC.Q0", grayQ0(16, 16, 100));
    write("PIC.FAL", text("title\r\n16 16\r\n"));
    // Typed as on the disk, and typed in lower case.
    for (std::string typed : {"PIC.Q0", "pic.q0"}) {
        std::string output = typed.substr(0, 3) + ".pcx";
        std::string command = "cd '" + dir.string() + "' && '" DITHRA_BINARY "' " + typed + " -b > console.txt";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << typed;
        EXPECT_TRUE(fs::exists(dir / output)) << output;
        std::ifstream console(dir / "console.txt", std::ios::binary);
        std::string shown((std::istreambuf_iterator<char>(console)), std::istreambuf_iterator<char>());
        EXPECT_NE(shown.find(" Convert: " + typed + " -> " + output + "\r\n"), std::string::npos) << shown;
    }
    fs::remove_all(dir);
}
#endif

} // namespace

} // namespace dithra::test

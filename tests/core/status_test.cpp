// The refusals as a run shows them: every message of the table with its
// exit code, its bell and its place among the console lines, each as the
// run that meets it writes it; and a value without a row of the table
// still refuses.
#include "core/status.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

using Params = std::vector<std::string>;

// Expected only where the run fails after announcing the conversion, in the damaged run-length and
// cut-short cases. It fixes the names, so a case using it must convert PIC.bmp to PIC.pcx.
const std::string SUMMARY = " Convert: PIC.bmp -> PIC.pcx\r\n";

Bytes grayRamp(int width, int height)
{
    // The remainder keeps each level within a byte on wide pictures: at x = 37, y = 0 the sum 259
    // becomes 3. An 8 x 8 ramp peaks at 70 and never wraps.
    return makeGrayBmp(width, height, [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 256); });
}

} // namespace

TEST(Status, EveryRefusalOfARunWithItsExitCode)
{
    // The sound base for the bitmap cases: each patches one header field, at offset 14 the header
    // size, 18 the width, 22 the height and 30 the compression, so the refusal can be put down to
    // that field alone.
    const Bytes good = grayRamp(8, 8);
    const Bytes q0 = makeQ0(8, 8, [](int x, int y) { return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0}; });
    Bytes shortBmp = grayRamp(8, 40);
    // One byte short, so the header still promises all forty lines and the loss shows only while
    // lines are read. By then three progress dots are out, against one for the damaged eight-line
    // picture.
    shortBmp.resize(shortBmp.size() - 1);
    struct Case {
        std::string what;
        std::map<std::string, Bytes> files;
        Params params;
        // Compared byte for byte, so the bell must come after the summary and progress lines and
        // directly before the error text.
        std::string afterBanner;
        int exitCode;
    };
    // Command-line faults and an absent size file exit with 1, unusable or unopenable input files
    // with 2. The same option can end either way: -x641 is refused as misuse with 1, while -x7 is
    // accepted as an option and refused later as too small an output, with 2. The missing Q0
    // picture is given its size file, since without one the run would stop at that instead.
    const Case cases[] = {
        {"seventeen parameters", {}, Params(17, "-b"), BELL_TEXT + " error: Too many options\r\n", 1},
        {"bad -p", {}, {"PIC", "-p0.09"}, BELL_TEXT + " error: Misuse of option -p\r\n", 1},
        {"bad -g", {}, {"PIC", "-g-1"}, BELL_TEXT + " error: Misuse of option -g\r\n", 1},
        {"bad -x", {}, {"PIC", "-x641"}, BELL_TEXT + " error: Misuse of option -x\r\n", 1},
        {"bad -y", {}, {"PIC", "-y481"}, BELL_TEXT + " error: Misuse of option -y\r\n", 1},
        {"unknown option", {}, {"PIC", "-zoom"}, BELL_TEXT + " error: Unknown option -z\r\n", 1},
        {"third name", {}, {"A", "B", "C"},
         BELL_TEXT + " error: Too many filenames\r\n" +
             " hint: dithra --each NAME... converts each picture beside itself, dithra NAME... FOLDER/ into a folder\r\n",
         1},
        {"no name", {}, {"-b"}, BELL_TEXT + " error: No filename\r\n", 1},
        {"missing input", {}, {"PIC"}, BELL_TEXT + " error: Can't open PIC.bmp\r\n", 2},
        {"missing Q0 input", {{"PIC.fal", bytesOf("t\r\n8 8\r\n")}}, {"PIC.Q0"},
         BELL_TEXT + " error: Can't open PIC.Q0\r\n", 2},
        {"not a bitmap", {{"PIC.bmp", bytesOf("GIF88a")}}, {"PIC"}, BELL_TEXT + " error: Not a BMP file PIC.bmp\r\n", 2},
        {"OS/2 2.x bitmap", {{"PIC.bmp", patched(good, 14, 64, 4)}}, {"PIC"},
         BELL_TEXT + " error: Unknown or OS/2 BMP type PIC.bmp\r\n", 2},
        {"unknown compression", {{"PIC.bmp", patched(good, 30, 7, 4)}}, {"PIC"},
         BELL_TEXT + " error: Can't decode RLE PIC.bmp\r\n", 2},
        {"damaged run-length data", {{"PIC.bmp", patched(good, 30, 1, 4)}}, {"PIC"},
         SUMMARY + " Mapping .\r\n" + BELL_TEXT + " error: Can't decode RLE PIC.bmp\r\n", 2},
        {"Q0 without size file", {{"PIC.Q0", q0}}, {"PIC.Q0"}, BELL_TEXT + " error: Not exist PIC.FAL\r\n", 1},
        {"lower-case Q0 extension", {{"pic.q0", q0}}, {"pic.q0"}, BELL_TEXT + " error: Not exist pic.FAL\r\n", 1},
        {"Q0 after the last dot", {{"a.b.q0", q0}}, {"a.b.q0"}, BELL_TEXT + " error: Not exist a.b.FAL\r\n", 1},
        {"Q01 is no Q0 name", {{"PIC.Q01", q0}}, {"PIC.Q01"}, BELL_TEXT + " error: Unknown picture format PIC.Q01\r\n", 2},
        {"bytes of no format, named as a bitmap", {{"PIC.bmp", q0}}, {"PIC"}, BELL_TEXT + " error: Not a BMP file PIC.bmp\r\n", 2},
        {"size file without size", {{"PIC.Q0", q0}, {"PIC.fal", bytesOf("title\r\n0 8\r\n")}}, {"PIC.Q0"},
         BELL_TEXT + " error: Invalid PIC.fal\r\n", 2},
        // Reduced by 2, 2049 x 8 is 1025 x 4: three rows in the frame.
        {"too wide for its height", {{"PIC.bmp", patched(good, 18, 2049, 4)}}, {"PIC"},
         BELL_TEXT + " error: Too small output size\r\n", 2},
        {"no size", {{"PIC.bmp", patched(good, 22, 0, 4)}}, {"PIC"},
         BELL_TEXT + " error: Bad picture size PIC.bmp\r\n", 2},
        {"five rows high", {{"PIC.bmp", grayRamp(1000, 10)}}, {"PIC"}, BELL_TEXT + " error: Too small output size\r\n", 2},
        {"seven columns wide", {{"PIC.bmp", good}}, {"PIC", "-x7"}, BELL_TEXT + " error: Too small output size\r\n", 2},
        {"cut short", {{"PIC.bmp", shortBmp}}, {"PIC"},
         SUMMARY + " Mapping ...\r\n" + BELL_TEXT + " error: Abnormal end of PIC.bmp\r\n", 2},
    };
    for (const Case& c : cases) {
        // A new platform for each case, so files and recorded operations cannot carry over and
        // upset the count below.
        MemoryPlatform platform;
        platform.files = c.files;
        RunResult result = runWith(platform, c.params);
        EXPECT_EQ(result.console, bannerLine() + c.afterBanner) << c.what;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        // Holds even for the cases that fail during mapping: the output must not be created before
        // the input has been read.
        EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::CREATE), 0)
            << c.what << ": no output file";
    }
}

TEST(Status, AValueWithoutARowStillRefuses)
{
    // Rows are indexed from 0, so the table's size is the first value past its end.
    const ErrorText& text = errorText(static_cast<RunError>(errorTexts().size()));
    EXPECT_EQ(text.message, " error: ");
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_TRUE(text.bell);
}

} // namespace dithra::test

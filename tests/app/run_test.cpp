// Whole runs in-process: the console byte for byte, the exit code, and what
// reaches the disk, for conversions, previews and every way a run can stop.
#include "support/memory_platform.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace dithra::test {

namespace {

using Params = std::vector<std::string>;

// The BEL control character, which the tests expect directly before each " error: " text.
const std::string BELL_TEXT = "\x07";
// The summary of a run given just the name PIC, where both extensions are filled in by the
// program. Runs with other names, and previews, spell their line out themselves.
const std::string SUMMARY = " Convert: PIC.bmp -> PIC.pcx\r\n";

// Builds one finished progress line, so progress(" Mapping ", 3) is " Mapping ...\r\n". The title
// must bring its own spaces, since nothing is put between it and the dots.
std::string progress(const std::string& title, int dots)
{
    return title + std::string(static_cast<size_t>(dots), '.') + "\r\n";
}

// A gray slope that wraps at 256, so neighbouring pixels and lines differ. It depends on nothing
// but x and y, so two calls with the same size give the same file, which the tests that compare
// two runs rely on.
Bytes ramp(int width, int height)
{
    return makeGrayBmp(width, height, [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 256); });
}

// A one-bit picture of stripes three pixels wide that swap from line to line. The pixel function
// returns the palette index 0 or 1, not a gray level.
Bytes oneBit(int width, int height)
{
    BmpLayout layout;
    layout.bits = 1;
    layout.width = width;
    layout.height = height;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>((x / 3 + y) % 2); };
    return makeBmp(layout);
}

// Overwrites count bytes from offset with value, lowest byte first as BMP fields are stored: 2049
// in 4 bytes becomes 01 08 00 00. The bytes come in by value, so the caller's picture stays intact
// and one good file can serve several damaged cases. There is no range check, so offset + count
// must lie inside the data.
Bytes patched(Bytes bytes, size_t offset, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Puts each parameter in brackets for failure messages, so that an empty one or one with a space
// can still be told apart.
std::string describe(const Params& params)
{
    std::string d;
    for (const std::string& p : params)
        d += "[" + p + "]";
    return d;
}

// Finds the position of the given occurrence of an operation in a recorded run, counting
// occurrences from 0, or -1 if there are too few. The tests use the position as failAtOperation in
// a second run with the same input and parameters, which repeats the same operations up to that
// point.
long indexOf(const MemoryPlatform& platform, FileOp op, int occurrence = 0)
{
    for (size_t i = 0; i < platform.operations.size(); ++i) {
        // The order of the two conditions matters: occurrence is counted down only when the
        // operation matches.
        if (platform.operations[i] == op && occurrence-- == 0)
            return static_cast<long>(i);
    }
    return -1;
}

} // namespace

// Checks the number of dots in each phase against picture height, frame height and offset. The
// whole console is compared, so an additional line or a missing dot fails as well.
TEST(Run, ConsoleOfConversionsLineByLine)
{
    struct Case {
        std::string what;
        int width;
        int height;
        Params options;
        // One dot for each 16 source lines begun, whatever the output size: 16 lines give 1, 17
        // give 2, 33 give 3.
        int mappingDots;
        // One dot for each dithered row whose number in the frame is a multiple of 16. Rows 33 to
        // 164 contain 48, 64 and so on up to 160, which makes 8 dots; rows 0 to 198 contain 0 to
        // 192, which makes 13.
        int ditheringDots;  // -1: no such line
        // Counted over the rows of the frame and not of the picture in it: 200 rows give 13 dots,
        // 480 give 30, and 17 give 2.
        int codingDots;
    };
    const Case cases[] = {
        // 320 x 200 at offset 160, 0: dither rows 0 to 198, pack rows 0 to 199.
        {"48 lines", 64, 48, {}, 3, 13, 13},
        {"16 lines", 64, 16, {"-b"}, 1, -1, 13},
        {"17 lines", 64, 17, {"-b"}, 2, -1, 13},
        {"1 line", 64, 1, {"-b"}, 1, -1, 13},
        {"32 lines", 64, 32, {"-b"}, 2, -1, 13},
        {"33 lines", 64, 33, {"-b"}, 3, -1, 13},
        {"480 lines", 64, 480, {"-b"}, 30, -1, 13},
        // 640 x 133 at offset 0, 33: dither rows 33 to 164.
        {"offset 33", 1024, 256, {}, 16, 8, 13},
        // 640 x 400 at offset 0, 40 in 480 rows: dither rows 40 to 438.
        {"480 rows", 64, 48, {"-y480"}, 3, 25, 30},
        // 160 x 100 at offset 240, 0.
        {"100 rows", 64, 48, {"-y100"}, 3, 7, 7},
        {"trimmed", 64, 48, {"-t"}, 3, 13, 13},
        {"16 rows", 64, 48, {"-y16"}, 3, 1, 1},
        {"17 rows", 64, 48, {"-y17", "-b"}, 3, -1, 2},
    };
    for (const Case& c : cases) {
        MemoryPlatform platform;
        platform.files["PIC.bmp"] = ramp(c.width, c.height);
        Params params = c.options;
        params.insert(params.begin(), "PIC");
        RunResult result = runWith(platform, params);
        std::string expected = bannerLine() + SUMMARY + progress(" Mapping ", c.mappingDots);
        // With -b there is no dithering phase, and its line must be absent altogether rather than
        // present without dots.
        if (c.ditheringDots >= 0)
            expected += progress(" Dithering ", c.ditheringDots);
        expected += progress(" Coding ", c.codingDots);
        EXPECT_EQ(result.console, expected) << c.what;
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_TRUE(platform.files.count("PIC.pcx")) << c.what;
    }
}

// Checks how file names are completed: a missing extension becomes .bmp or .pcx, a given one is
// kept with its case, and an output without a name of its own takes the path of the input. Options
// may stand before or after the names.
TEST(Run, SummaryShowsTheNamesAsBuilt)
{
    struct Case {
        Params params;
        std::string file;
        std::string summary;
        std::string written;
    };
    const Case cases[] = {
        {{"PIC."}, "PIC.bmp", " Convert: PIC.bmp -> PIC.pcx\r\n", "PIC.pcx"},
        {{"pics/beach-2024.bmp"}, "pics/beach-2024.bmp", " Convert: pics/beach-2024.bmp -> pics/beach-2024.pcx\r\n",
         "pics/beach-2024.pcx"},
        {{"-b", "IN.DIB", "OUT"}, "IN.DIB", " Convert: IN.DIB -> OUT.pcx\r\n", "OUT.pcx"},
        {{"IN", "out.PCX", "-b"}, "IN.bmp", " Convert: IN.bmp -> out.PCX\r\n", "out.PCX"},
    };
    for (const Case& c : cases) {
        MemoryPlatform platform;
        platform.files[c.file] = ramp(16, 16);
        RunResult result = runWith(platform, c.params);
        EXPECT_EQ(result.exitCode, 0) << describe(c.params) << result.console;
        // Searches for banner, summary and the start of the mapping line as one unbroken piece, so
        // nothing may be printed between them. The dots after it are left to the test above.
        EXPECT_NE(result.console.find(bannerLine() + c.summary + " Mapping "), std::string::npos)
            << describe(c.params) << result.console;
        EXPECT_TRUE(platform.files.count(c.written)) << describe(c.params);
    }
}

// A preview goes through the same three phases as a conversion but must leave the disk as it was,
// even when an output name is given.
TEST(Run, PreviewWritesNoFile)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = ramp(64, 48);
    // A file already stands under the output name, so that overwriting or removing it would show.
    platform.files["OUT.pcx"] = text("keep me");
    RunResult result = runWith(platform, {"-v", "PIC", "OUT"});
    EXPECT_EQ(result.console, bannerLine() + " View: PIC.bmp\r\n" + progress(" Mapping ", 3) +
                                  progress(" Dithering ", 13) + progress(" Coding ", 13));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(platform.files.size(), 2u);
    EXPECT_EQ(platform.files["OUT.pcx"], text("keep me"));
    // The file map alone would not reveal an output that was created and then dropped, so the
    // operations are counted too.
    EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::CREATE), 0);
    EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::WRITE), 0);
}

// Guards against state that survives a run. The middle run turns the picture and changes the frame
// height; the third must then repeat the console and the file of the first exactly.
TEST(Run, RunsFollowEachOtherInOneProcess)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = ramp(64, 48);
    RunResult first = runWith(platform, {"PIC", "-n"});
    // Must be a copy, because the later runs write to the same PIC.pcx.
    Bytes firstFile = platform.files["PIC.pcx"];
    RunResult other = runWith(platform, {"PIC", "-l", "-y480", "-i"});
    RunResult again = runWith(platform, {"PIC", "-n"});
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.console, first.console);
    EXPECT_EQ(platform.files["PIC.pcx"], firstFile);
}

// Each case gives the disk, the parameters and the complete console after the banner. Exit code 1
// goes with bad parameters and with a Q0 picture whose size file is absent; 2 goes with files that
// cannot be opened or used and with an output that is too small.
TEST(Run, EveryErrorWithItsExitCode)
{
    const Bytes good = ramp(8, 8);
    const Bytes q0 = makeQ0(8, 8, [](int x, int y) { return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0}; });
    Bytes shortBmp = ramp(8, 40);
    // One byte less leaves the last stored line incomplete. The 40 lines fall into three groups of
    // 16 begun, so all three mapping dots appear before the error.
    shortBmp.resize(shortBmp.size() - 1);
    struct Case {
        std::string what;
        std::map<std::string, Bytes> files;
        Params params;
        // Contains the summary and the mapping line just for errors found while the pixels are
        // read. Errors found earlier must follow the banner directly.
        std::string afterBanner;
        int exitCode;
    };
    // The patched offsets are fields of the BMP header: 14 is the length of the info header, 18
    // the width, 22 the height and 30 the compression. Compression 1 announces run-length data,
    // which the plain pixels behind it are not, so that case fails only after mapping has begun.
    // Params(17, "-b") is seventeen copies of the same option. An absent size file is reported
    // with .FAL in capitals, an unusable one as .fal.
    const Case cases[] = {
        {"seventeen parameters", {}, Params(17, "-b"), BELL_TEXT + " error: Too many options\r\n", 1},
        {"bad -p", {}, {"PIC", "-p0.09"}, BELL_TEXT + " error: Misuse of option -p\r\n", 1},
        {"bad -g", {}, {"PIC", "-g-1"}, BELL_TEXT + " error: Misuse of option -g\r\n", 1},
        {"bad -x", {}, {"PIC", "-x641"}, BELL_TEXT + " error: Misuse of option -x\r\n", 1},
        {"bad -y", {}, {"PIC", "-y481"}, BELL_TEXT + " error: Misuse of option -y\r\n", 1},
        {"unknown option", {}, {"PIC", "-zoom"}, BELL_TEXT + " error: Unknown option -z\r\n", 1},
        {"third name", {}, {"A", "B", "C"}, BELL_TEXT + " error: Too many filenames\r\n", 1},
        {"no name", {}, {"-b"}, BELL_TEXT + " error: No filename\r\n", 1},
        {"missing input", {}, {"PIC"}, BELL_TEXT + " error: Can't open PIC.bmp\r\n", 2},
        {"missing Q0 input", {{"PIC.fal", text("t\r\n8 8\r\n")}}, {"PIC.Q0"},
         BELL_TEXT + " error: Can't open PIC.Q0\r\n", 2},
        {"not a bitmap", {{"PIC.bmp", text("GIF89a")}}, {"PIC"}, BELL_TEXT + " error: Not a BMP file PIC.bmp\r\n", 2},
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
        {"size file without size", {{"PIC.Q0", q0}, {"PIC.fal", text("title\r\n0 8\r\n")}}, {"PIC.Q0"},
         BELL_TEXT + " error: Invalid PIC.fal\r\n", 2},
        // Reduced by 2, 2049 x 8 is 1025 x 4: three rows in the frame.
        {"too wide for its height", {{"PIC.bmp", patched(good, 18, 2049, 4)}}, {"PIC"},
         BELL_TEXT + " error: Too small output size\r\n", 2},
        {"no size", {{"PIC.bmp", patched(good, 22, 0, 4)}}, {"PIC"},
         BELL_TEXT + " error: Bad picture size PIC.bmp\r\n", 2},
        {"five rows high", {{"PIC.bmp", ramp(1000, 10)}}, {"PIC"}, BELL_TEXT + " error: Too small output size\r\n", 2},
        {"seven columns wide", {{"PIC.bmp", good}}, {"PIC", "-x7"}, BELL_TEXT + " error: Too small output size\r\n", 2},
        {"cut short", {{"PIC.bmp", shortBmp}}, {"PIC"},
         SUMMARY + " Mapping ...\r\n" + BELL_TEXT + " error: Abnormal end of PIC.bmp\r\n", 2},
    };
    for (const Case& c : cases) {
        MemoryPlatform platform;
        platform.files = c.files;
        RunResult result = runWith(platform, c.params);
        EXPECT_EQ(result.console, bannerLine() + c.afterBanner) << c.what;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        // Holds also for the cases that fail in the middle of mapping: the output must not be
        // created before the source has been read successfully.
        EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::CREATE), 0)
            << c.what << ": no output file";
    }
}

// Runs each set of options with exactly the memory it needs and with one byte less. The refusal
// must follow the banner directly, without a summary line.
TEST(Run, MemoryNeedIsCheckedBeforeTheSummary)
{
    const std::string refusal = BELL_TEXT + " error: Not enough memory / use -t or -y(smaller)\r\n";
    struct Case {
        Params options;
        // For the 200 rows of the default this is 200 x 640 + 48,000 = 176,000; for 201 rows it is
        // 176,640, and for 480 rows 355,200.
        uint64_t need;  // (canvas rows) x 640 + 48,000
    };
    const Case cases[] = {
        {{}, 176000},
        {{"-y100"}, 176000},  // at least 200 canvas rows
        {{"-t"}, 176000},
        {{"-y201"}, 176640},
        {{"-y480"}, 355200},
        {{"-y480", "-t"}, 304000},  // 640 x 400, trimmed to 400 rows
        {{"-o"}, 355200},     // 800 x 600 kept at 640 x 480
    };
    for (const Case& c : cases) {
        Params params = c.options;
        params.insert(params.begin(), "PIC");
        // The two sides of the limit: need - 1 must be refused, and need itself must be enough.
        for (uint64_t freeBytes : {c.need - 1, c.need}) {
            MemoryPlatform platform;
            platform.files["PIC.bmp"] = oneBit(800, 600);
            platform.freeBytes = freeBytes;
            RunResult result = runWith(platform, params);
            if (freeBytes < c.need) {
                EXPECT_EQ(result.console, bannerLine() + refusal) << describe(params) << " with " << freeBytes;
                EXPECT_EQ(result.exitCode, 1) << describe(params) << " with " << freeBytes;
            } else {
                EXPECT_EQ(result.exitCode, 0) << describe(params) << " with " << freeBytes << result.console;
            }
        }
    }
}

// Seeking is limited to one jump to the pixels, with or without a prefix before the picture. A
// seek for each line would give 48 here.
TEST(Run, SourceIsReadFrontToBackWithoutSeeksBetweenLines)
{
    BmpLayout layout;
    layout.width = 64;
    layout.height = 48;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>(x * 4 + y); };
    for (bool prefix : {false, true}) {
        layout.prefix = prefix;
        MemoryPlatform platform;
        platform.files["PIC.bmp"] = makeBmp(layout);
        ASSERT_EQ(runWith(platform, {"PIC"}).exitCode, 0);
        // Past a prefix by reading, then once to the first pixel line.
        EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::SEEK), 1);
        EXPECT_EQ(platform.opened.front(), "PIC.bmp");
        EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::OPEN), 1);
    }
}

// Runs each colour depth without scaling or dithering, so each output bit can be traced to one
// source pixel.
TEST(Run, EachDepthKeptAtItsSize)
{
    // 13 x 9 with -o -b: the frame is the picture and a bit is set exactly
    // where the pixel is darker than 128; bits 13 to 15 of a row stay clear.
    auto dark = [](int x, int y) { return (x + 2 * y) % 3 == 0; };
    struct Case {
        std::string what;
        uint16_t bits;
        // The values handed to the pixel function for dark and light pixels. Pairs such as 7 and 8
        // or 127 and 128 lie on either side of the threshold, so a small error in the gray value
        // flips bits that 0 and 255 would leave alone.
        uint8_t darkIndex;
        uint8_t lightIndex;
        bool prefix;
    };
    const Case cases[] = {
        {"1 bit", 1, 0, 1, false},
        {"1 bit behind a prefix", 1, 0, 1, true},
        {"4 bits", 4, 0, 15, false},
        {"4 bits, near the threshold", 4, 7, 8, false},  // grays 119 and 136
        {"8 bits", 8, 0, 255, false},
        {"8 bits, near the threshold", 8, 127, 128, true},
        {"24 bits", 24, 0, 255, false},
        {"24 bits behind a prefix", 24, 127, 128, true},
    };
    for (const Case& c : cases) {
        BmpLayout layout;
        layout.bits = c.bits;
        layout.width = 13;
        layout.height = 9;
        layout.prefix = c.prefix;
        layout.pixel = [&](int x, int y) { return dark(x, y) ? c.darkIndex : c.lightIndex; };
        MemoryPlatform platform;
        platform.files["PIC.bmp"] = makeBmp(layout);
        RunResult result = runWith(platform, {"PIC", "-o", "-b"});
        ASSERT_EQ(result.exitCode, 0) << c.what << result.console;
        EXPECT_EQ(result.console, bannerLine() + SUMMARY + progress(" Mapping ", 1) + progress(" Coding ", 1)) << c.what;
        std::vector<Bytes> rows = decodePcxRows(platform.files["PIC.pcx"]);
        ASSERT_EQ(rows.size(), 9u) << c.what;
        for (int y = 0; y < 9; ++y) {
            unsigned bits = 0;
            // Runs to 16 because 13 pixels take two bytes, with the leftmost pixel in the highest
            // bit. In row 0 the pixels 0, 3, 6, 9 and 12 are dark, which gives 10010010 01001000,
            // or 92 48.
            for (int x = 0; x < 16; ++x)
                bits = (bits << 1) | (x < 13 && dark(x, y) ? 1u : 0u);
            EXPECT_EQ(rows[static_cast<size_t>(y)], (Bytes{static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)}))
                << c.what << ", row " << y;
        }
    }

    // Blue 255 with green 130 is dark as blue, green, red (gray 113); read
    // the other way round it would be light (145).
    BmpLayout colour;
    colour.bits = 24;
    colour.width = 8;
    colour.height = 8;
    // Four dark pixels on the left and four white ones on the right.
    colour.rgb = [](int x, int) { return x < 4 ? Rgb{0, 130, 255} : Rgb{255, 255, 255}; };
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = makeBmp(colour);
    ASSERT_EQ(runWith(platform, {"PIC", "-o", "-b"}).exitCode, 0);
    // Set bits are dark, so each row is 11110000.
    for (const Bytes& row : decodePcxRows(platform.files["PIC.pcx"]))
        EXPECT_EQ(row, (Bytes{0xF0}));
}

// Checks that a long source comes through without lost, repeated or shifted bytes. Along a line
// the pattern repeats every 11 pixels, so a shift by 8 or 16 pixels changes the output bits.
TEST(Run, LargeSourceArrivesIntact)
{
    // 384,000 bytes of pixels behind a prefix, kept at their size with -o
    // and reduced by the plain threshold: every output bit is known.
    auto dark = [](int x, int y) { return (x * 7 + y * 13) % 11 < 5; };
    BmpLayout layout;
    layout.bits = 24;
    layout.width = 640;
    layout.height = 200;
    layout.prefix = true;
    layout.rgb = [&](int x, int y) { return dark(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; };
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = makeBmp(layout);
    RunResult result = runWith(platform, {"PIC", "-o", "-b"});
    ASSERT_EQ(result.exitCode, 0) << result.console;

    std::vector<Bytes> rows = decodePcxRows(platform.files["PIC.pcx"]);
    ASSERT_EQ(rows.size(), 200u);
    for (int y = 0; y < 200; ++y) {
        Bytes expected(80, 0);
        for (int x = 0; x < 640; ++x) {
            // The leftmost pixel of a byte is its highest bit: x = 10 sets 0x20 in byte 1.
            if (dark(x, y))
                expected[static_cast<size_t>(x / 8)] = static_cast<uint8_t>(expected[static_cast<size_t>(x / 8)] | (0x80 >> (x % 8)));
        }
        ASSERT_EQ(rows[static_cast<size_t>(y)], expected) << "row " << y;
    }
}

// An undisturbed run first records the order of operations; the positions found in it then tell
// where to disturb further runs over the same picture.
TEST(Run, ReadsThatFailOrComeShort)
{
    MemoryPlatform reference;
    reference.files["PIC.bmp"] = ramp(64, 48);
    ASSERT_EQ(runWith(reference, {"PIC"}).exitCode, 0);
    const long firstLineSeek = indexOf(reference, FileOp::SEEK);
    // Without this check a result of -1 would turn into index 0 below, and the wrong operation
    // would be examined.
    ASSERT_GE(firstLineSeek, 0);
    ASSERT_EQ(reference.operations.at(static_cast<size_t>(firstLineSeek) + 1), FileOp::READ);

    // A failed read is the end of the source.
    MemoryPlatform failing;
    failing.files["PIC.bmp"] = ramp(64, 48);
    // The operation after the seek is the first read of pixels. The header is already accepted by
    // then, so the summary and one mapping dot come before the error.
    failing.failAtOperation = firstLineSeek + 1;
    RunResult failed = runWith(failing, {"PIC"});
    EXPECT_EQ(failed.console, bannerLine() + SUMMARY + " Mapping .\r\n" + BELL_TEXT + " error: Abnormal end of PIC.bmp\r\n");
    EXPECT_EQ(failed.exitCode, 2);

    // A read that brings fewer bytes than asked is not: the rest follows.
    for (long operation = 0; operation < static_cast<long>(reference.operations.size()); ++operation) {
        // Each read of the reference run, header reads included, is cut short in a run of its own;
        // the other operations are passed over.
        if (reference.operations[static_cast<size_t>(operation)] != FileOp::READ)
            continue;
        MemoryPlatform shortRead;
        shortRead.files["PIC.bmp"] = ramp(64, 48);
        shortRead.failAtOperation = operation;
        shortRead.shortTransfer = true;
        RunResult result = runWith(shortRead, {"PIC"});
        EXPECT_EQ(result.exitCode, 0) << "short read " << operation << result.console;
        // A successful exit is not enough: bytes skipped or read twice after the short read would
        // show up here as a different picture.
        EXPECT_EQ(shortRead.files["PIC.pcx"], reference.files["PIC.pcx"]) << "short read " << operation;
    }
}

// Makes creation, the header, and the first, a middle and the last row fail in turn. The user must
// see the same message and exit code wherever the failure occurs.
TEST(Run, OutputThatCannotBeWritten)
{
    MemoryPlatform reference;
    reference.files["PIC.bmp"] = ramp(64, 48);
    ASSERT_EQ(runWith(reference, {"PIC"}).exitCode, 0);
    const Bytes complete = reference.files["PIC.pcx"];
    const long create = indexOf(reference, FileOp::CREATE);
    ASSERT_GE(create, 0);
    // The same text serves all cases, so the coding line has its full 13 dots even when the file
    // cannot be created. That line is already ended, so the extra line break leaves an empty line
    // before the error.
    const std::string expected = bannerLine() + SUMMARY + progress(" Mapping ", 3) + progress(" Dithering ", 13) +
                                 progress(" Coding ", 13) + "\r\n" + BELL_TEXT + " error: Can't write PIC.pcx\r\n";
    struct Case {
        std::string what;
        long operation;
        bool shortTransfer;
    };
    // The first write is the header and each later one a row, so write n + 1 carries row n: write
    // 58 is row 57, and write 200 is row 199, the last of the 200 rows.
    const Case cases[] = {
        {"cannot be created", create, false},
        {"header write fails", indexOf(reference, FileOp::WRITE, 0), false},
        {"disk full in the header", indexOf(reference, FileOp::WRITE, 0), true},
        {"row 0 fails", indexOf(reference, FileOp::WRITE, 1), false},
        {"disk full at row 57", indexOf(reference, FileOp::WRITE, 58), true},
        {"last row fails", indexOf(reference, FileOp::WRITE, 200), false},
    };
    for (const Case& c : cases) {
        // Also catches a write that the reference run never made, for which indexOf gives -1.
        ASSERT_GE(c.operation, create) << c.what;
        MemoryPlatform platform;
        platform.files["PIC.bmp"] = ramp(64, 48);
        platform.failAtOperation = c.operation;
        platform.shortTransfer = c.shortTransfer;
        RunResult result = runWith(platform, {"PIC"});
        EXPECT_EQ(result.console, expected) << c.what;
        EXPECT_EQ(result.exitCode, 2) << c.what;
    }

    // Nothing of a failed write reaches the disk: no file cut short.
    MemoryPlatform full;
    full.files["PIC.bmp"] = ramp(64, 48);
    full.failAtOperation = indexOf(reference, FileOp::WRITE, 58);
    full.shortTransfer = true;
    // The result is not looked at, since the loop has checked console and exit code for this same
    // failure.
    runWith(full, {"PIC"});
    EXPECT_EQ(full.files.count("PIC.pcx"), 0u);
    // The unfinished output must be given up as well, not merely kept from appearing under its
    // final name.
    EXPECT_EQ(full.openTemporaries(), 0u);
    // Shows that the undisturbed run does leave a file with content, so the absence of PIC.pcx
    // above comes from the failed write.
    EXPECT_FALSE(complete.empty());
}

} // namespace dithra::test

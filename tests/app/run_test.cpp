// Whole runs in-process: the console byte for byte, the exit code, and what
// reaches the disk, for conversions, previews and every way a run can stop.
#include "input/bmp_reader.h"
#include "input/picture_format.h"
#include "support/fixtures.h"
#include "support/memory_platform.h"
#include "support/pcx_expect.h"
#include "support/test_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

using Params = std::vector<std::string>;

const std::string SUMMARY = " Convert: PIC.bmp -> PIC.pcx\r\n";

Bytes ramp(int width, int height)
{
    return makeGrayBmp(width, height, [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 256); });
}

Bytes oneBit(int width, int height)
{
    BmpLayout layout;
    layout.bits = 1;
    layout.width = width;
    layout.height = height;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>((x / 3 + y) % 2); };
    return makeBmp(layout);
}

long indexOf(const MemoryPlatform& platform, FileOp op, int occurrence = 0)
{
    for (size_t i = 0; i < platform.operations.size(); ++i) {
        if (platform.operations[i] == op && occurrence-- == 0)
            return static_cast<long>(i);
    }
    return -1;
}

} // namespace

TEST(Run, ConsoleOfConversionsLineByLine)
{
    struct Case {
        std::string what;
        int width;
        int height;
        Params options;
        int mappingDots;
        int ditheringDots;  // -1: no such line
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
        std::string expected = bannerLine() + SUMMARY + progressLine(" Mapping ", c.mappingDots);
        if (c.ditheringDots >= 0)
            expected += progressLine(" Dithering ", c.ditheringDots);
        expected += progressLine(" Coding ", c.codingDots);
        EXPECT_EQ(result.console, expected) << c.what;
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_TRUE(platform.files.count("PIC.pcx")) << c.what;
    }
}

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
        EXPECT_NE(result.console.find(bannerLine() + c.summary + " Mapping "), std::string::npos)
            << describe(c.params) << result.console;
        EXPECT_TRUE(platform.files.count(c.written)) << describe(c.params);
    }
}

TEST(Run, PreviewWritesNoFile)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = ramp(64, 48);
    platform.files["OUT.pcx"] = bytesOf("keep me");
    RunResult result = runWith(platform, {"-v", "PIC", "OUT"});
    EXPECT_EQ(result.console, bannerLine() + " View: PIC.bmp\r\n" + progressLine(" Mapping ", 3) +
                                  progressLine(" Dithering ", 13) + progressLine(" Coding ", 13));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(platform.files.size(), 2u);
    EXPECT_EQ(platform.files["OUT.pcx"], bytesOf("keep me"));
    EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::CREATE), 0);
    EXPECT_EQ(std::count(platform.operations.begin(), platform.operations.end(), FileOp::WRITE), 0);
}

TEST(Run, RunsFollowEachOtherInOneProcess)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = ramp(64, 48);
    RunResult first = runWith(platform, {"PIC", "-n"});
    Bytes firstFile = platform.files["PIC.pcx"];
    RunResult other = runWith(platform, {"PIC", "-l", "-y480", "-i"});
    RunResult again = runWith(platform, {"PIC", "-n"});
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.console, first.console);
    EXPECT_EQ(platform.files["PIC.pcx"], firstFile);
}

TEST(Run, MemoryNeedIsCheckedBeforeTheSummary)
{
    const std::string refusal = BELL_TEXT + " error: Not enough memory / use -t or -y(smaller)\r\n";
    struct Case {
        Params options;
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

TEST(Run, EachDepthKeptAtItsSize)
{
    // 13 x 9 with -o -b: the frame is the picture and a bit is set exactly
    // where the pixel is darker than 128; bits 13 to 15 of a row stay clear.
    auto dark = [](int x, int y) { return (x + 2 * y) % 3 == 0; };
    struct Case {
        std::string what;
        uint16_t bits;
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
        EXPECT_EQ(result.console, bannerLine() + SUMMARY + progressLine(" Mapping ", 1) + progressLine(" Coding ", 1)) << c.what;
        std::vector<Bytes> rows = decodePcxRows(platform.files["PIC.pcx"]);
        ASSERT_EQ(rows.size(), 9u) << c.what;
        for (int y = 0; y < 9; ++y) {
            unsigned bits = 0;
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
    colour.rgb = [](int x, int) { return x < 4 ? Rgb{0, 130, 255} : Rgb{255, 255, 255}; };
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = makeBmp(colour);
    ASSERT_EQ(runWith(platform, {"PIC", "-o", "-b"}).exitCode, 0);
    for (const Bytes& row : decodePcxRows(platform.files["PIC.pcx"]))
        EXPECT_EQ(row, (Bytes{0xF0}));
}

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
            if (dark(x, y))
                expected[static_cast<size_t>(x / 8)] = static_cast<uint8_t>(expected[static_cast<size_t>(x / 8)] | (0x80 >> (x % 8)));
        }
        ASSERT_EQ(rows[static_cast<size_t>(y)], expected) << "row " << y;
    }
}

TEST(Run, ReadsThatFailOrComeShort)
{
    MemoryPlatform reference;
    reference.files["PIC.bmp"] = ramp(64, 48);
    ASSERT_EQ(runWith(reference, {"PIC"}).exitCode, 0);
    const long firstLineSeek = indexOf(reference, FileOp::SEEK);
    ASSERT_GE(firstLineSeek, 0);
    ASSERT_EQ(reference.operations.at(static_cast<size_t>(firstLineSeek) + 1), FileOp::READ);

    // A failed read is the end of the source.
    MemoryPlatform failing;
    failing.files["PIC.bmp"] = ramp(64, 48);
    failing.failAtOperation = firstLineSeek + 1;
    RunResult failed = runWith(failing, {"PIC"});
    EXPECT_EQ(failed.console, bannerLine() + SUMMARY + " Mapping .\r\n" + BELL_TEXT + " error: Abnormal end of PIC.bmp\r\n");
    EXPECT_EQ(failed.exitCode, 2);

    // A read that brings fewer bytes than asked is not: the rest follows.
    for (long operation = 0; operation < static_cast<long>(reference.operations.size()); ++operation) {
        if (reference.operations[static_cast<size_t>(operation)] != FileOp::READ)
            continue;
        MemoryPlatform shortRead;
        shortRead.files["PIC.bmp"] = ramp(64, 48);
        shortRead.failAtOperation = operation;
        shortRead.shortTransfer = true;
        RunResult result = runWith(shortRead, {"PIC"});
        EXPECT_EQ(result.exitCode, 0) << "short read " << operation << result.console;
        EXPECT_EQ(shortRead.files["PIC.pcx"], reference.files["PIC.pcx"]) << "short read " << operation;
    }
}

TEST(Run, OutputThatCannotBeWritten)
{
    MemoryPlatform reference;
    reference.files["PIC.bmp"] = ramp(64, 48);
    ASSERT_EQ(runWith(reference, {"PIC"}).exitCode, 0);
    const Bytes complete = reference.files["PIC.pcx"];
    const long create = indexOf(reference, FileOp::CREATE);
    ASSERT_GE(create, 0);
    const std::string expected = bannerLine() + SUMMARY + progressLine(" Mapping ", 3) + progressLine(" Dithering ", 13) +
                                 progressLine(" Coding ", 13) + "\r\n" + BELL_TEXT + " error: Can't write PIC.pcx\r\n";
    struct Case {
        std::string what;
        long operation;
        bool shortTransfer;
    };
    const Case cases[] = {
        {"cannot be created", create, false},
        {"header write fails", indexOf(reference, FileOp::WRITE, 0), false},
        {"disk full in the header", indexOf(reference, FileOp::WRITE, 0), true},
        {"row 0 fails", indexOf(reference, FileOp::WRITE, 1), false},
        {"disk full at row 57", indexOf(reference, FileOp::WRITE, 58), true},
        {"last row fails", indexOf(reference, FileOp::WRITE, 200), false},
    };
    for (const Case& c : cases) {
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
    runWith(full, {"PIC"});
    EXPECT_EQ(full.files.count("PIC.pcx"), 0u);
    EXPECT_EQ(full.openTemporaries(), 0u);
    EXPECT_FALSE(complete.empty());
}

// Every file operation of a whole conversion fails in turn, once outright
// and once as a short transfer, and each run must end exactly as the
// failure of that operation calls for: its message, its exit code, the
// console up to that point, and what stays in the output file.
//
// The operations of a run are first recorded in a clean run; each one is
// given its role from its place in that sequence (the signature read, a
// header read, the seek to the first line, the read that delivers line y,
// the write of row y, ...). The clean run's console and file are the
// reference that a failing run is compared with. A failure of the output
// leaves no file at all, and a seek that fails is made up for by reading
// forward, as on a pipe.
namespace {

constexpr char IN_BMP[] = "IN.bmp";
constexpr char IN_Q0[] = "IN.Q0";
constexpr char OUT[] = "OUT.pcx";

enum class Role {
    OPEN_INPUT,
    READ_HEAD,              // the first bytes, looked at for the format; index: where the read starts
    READ_HEADER,            // the rest of the headers and the palette
    OPEN_SIZE_FILE,
    READ_SIZE_FILE,
    CLOSE_SIZE_FILE,
    SEEK_FIRST_LINE,
    READ_LINE,              // index: the stored line the read belongs to
    CLOSE_INPUT,
    CREATE_OUTPUT,
    WRITE_HEADER,
    WRITE_ROW,              // index: the row
    SEEK_HEADER,            // -i: back to position 0
    REWRITE_HEADER,         // -i: the header with "PCXX" and the band table
    CLOSE_OUTPUT,
};

struct Step {
    Role role;
    unsigned index = 0;
};

struct Scenario {
    const char* name;
    bool q0;
    bool prefix;
    size_t readChunk;        // 0: each read brings all it can
    size_t lineBytes;        // of one stored line, worked out by hand
    unsigned lines;
    unsigned rows;           // of the output file
    std::vector<std::string> params;
    std::function<std::map<std::string, Bytes>()> files;
};

uint8_t rampLevel(int x, int y)
{
    return static_cast<uint8_t>((x * 29 + y * 13) & 0xFF);
}

std::map<std::string, Bytes> grayBmp16x20()
{
    return {{IN_BMP, makeGrayBmp(16, 20, rampLevel)}};
}

std::map<std::string, Bytes> prefixedTrueColour8x18()
{
    BmpLayout layout;
    layout.bits = 24;
    layout.width = 8;
    layout.height = 18;
    layout.prefix = true;
    layout.pixel = rampLevel;
    return {{IN_BMP, makeBmp(layout)}};
}

std::map<std::string, Bytes> oneBit40x30()
{
    BmpLayout layout;
    layout.bits = 1;
    layout.width = 40;
    layout.height = 30;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>((x / 3 + y / 2) & 1); };
    return {{IN_BMP, makeBmp(layout)}};
}

std::map<std::string, Bytes> q0Picture16x20()
{
    std::string size = "title line\r\n16 20\r\n";
    return {{IN_Q0, makeQ0(16, 20, [](int x, int y) { return Rgb{rampLevel(x, y), rampLevel(y, x), 77}; })},
            {"IN.fal", Bytes(size.begin(), size.end())}};
}

// Reads bring two bytes at a time in the BMP scenarios, so that the
// first bytes, every header field and every line are reads of their own.
const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all = {
        {"Gray8Bit", false, false, 2, 16, 20, 200, {IN_BMP, OUT}, grayBmp16x20},
        {"Prefixed24Bit", false, true, 2, 24, 18, 200, {IN_BMP, OUT, "-q"}, prefixedTrueColour8x18},
        {"OneBitBanded", false, false, 0, 8, 30, 130, {IN_BMP, OUT, "-i", "-y130"}, oneBit40x30},
        {"Q0", true, false, 0, 48, 20, 200, {IN_Q0, OUT}, q0Picture16x20},
    };
    return all;
}

// Gives every operation of the clean run its role.
std::vector<Step> rolesOf(const std::vector<FileOp>& ops, const Scenario& scenario)
{
    std::vector<Step> steps;
    size_t i = 0;
    auto next = [&](FileOp expected) {
        EXPECT_LT(i, ops.size());
        EXPECT_TRUE(i < ops.size() && ops[i] == expected) << "operation " << i;
        return i++;
    };
    auto push = [&](FileOp op, Role role, unsigned index = 0) {
        next(op);
        steps.push_back({role, index});
    };
    auto readsUntil = [&](FileOp end, Role role) {
        while (i < ops.size() && ops[i] != end)
            push(FileOp::READ, role);
    };

    push(FileOp::OPEN, Role::OPEN_INPUT);
    if (scenario.q0) {
        push(FileOp::OPEN, Role::OPEN_SIZE_FILE);
        readsUntil(FileOp::CLOSE, Role::READ_SIZE_FILE);
        push(FileOp::CLOSE, Role::CLOSE_SIZE_FILE);
    } else {
        // The first bytes are looked at before anything else, as many as
        // the format table may need (FORMAT_HEAD_BYTES).
        const size_t headReads = scenario.readChunk == 0 ? 1 : (FORMAT_HEAD_BYTES + scenario.readChunk - 1) / scenario.readChunk;
        for (size_t read = 0; read < headReads; ++read)
            push(FileOp::READ, Role::READ_HEAD, static_cast<unsigned>(read * scenario.readChunk));
        readsUntil(FileOp::SEEK, Role::READ_HEADER);
    }
    push(FileOp::SEEK, Role::SEEK_FIRST_LINE);
    size_t delivered = 0;
    while (i < ops.size() && ops[i] == FileOp::READ) {
        push(FileOp::READ, Role::READ_LINE, static_cast<unsigned>(delivered / scenario.lineBytes));
        delivered += scenario.readChunk;
    }
    push(FileOp::CLOSE, Role::CLOSE_INPUT);
    push(FileOp::CREATE, Role::CREATE_OUTPUT);
    push(FileOp::WRITE, Role::WRITE_HEADER);
    for (unsigned row = 0; row < scenario.rows; ++row)
        push(FileOp::WRITE, Role::WRITE_ROW, row);
    if (std::find(scenario.params.begin(), scenario.params.end(), "-i") != scenario.params.end()) {
        push(FileOp::SEEK, Role::SEEK_HEADER);
        push(FileOp::WRITE, Role::REWRITE_HEADER);
    }
    push(FileOp::CLOSE, Role::CLOSE_OUTPUT);
    EXPECT_EQ(i, ops.size()) << "operations after the output was closed";
    return steps;
}

// Where each encoded row of a PCX file ends.
std::vector<size_t> rowEnds(const Bytes& pcx)
{
    std::vector<size_t> ends;
    unsigned bytesPerLine = word(pcx, 66);
    unsigned height = word(pcx, 10) + 1;
    size_t at = 128;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned decoded = 0; decoded < bytesPerLine;) {
            uint8_t b = pcx[at++];
            decoded += b >= 0xC0 ? (at++, b & 0x3Fu) : 1u;
        }
        ends.push_back(at);
    }
    return ends;
}

// Empty when equal; else the sizes and the first byte that differs, which
// reads better in a failure than two dumps of some thousand bytes.
std::string difference(const Bytes& actual, const Bytes& expected)
{
    if (actual == expected)
        return {};
    auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin();
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at " + std::to_string(at);
}

struct Outcome {
    int exitCode;
    std::string console;
    std::optional<Bytes> output;  // nullopt: no output file at all
};

struct Clean {
    std::string console;
    Bytes output;
    std::vector<size_t> rowEnds;
};

// What the run must end with when the operation of step fails (or moves
// only half of its bytes, with shortTransfer).
Outcome expectedOutcome(const Step& step, bool shortTransfer, const Scenario& scenario, const Clean& clean)
{
    const std::string input = scenario.params[0];
    const Outcome success{0, clean.console, clean.output};
    const std::string summary = clean.console.substr(0, clean.console.find(" Mapping "));
    const std::string mapping = summary + " Mapping ";
    const std::string writeError = clean.console + "\r\n\a error: Can't write OUT.pcx\r\n";

    // A short read is no end of the file: the input layer asks again and
    // the run goes on as if nothing had happened.
    const bool read = step.role == Role::READ_HEAD || step.role == Role::READ_HEADER ||
                      step.role == Role::READ_SIZE_FILE || step.role == Role::READ_LINE;
    if (shortTransfer && read)
        return success;

    switch (step.role) {
    case Role::OPEN_INPUT:
        return {2, refusal("Can't open " + input), std::nullopt};
    case Role::READ_HEAD:
        // The format is judged on the bytes that arrived before the failed
        // read: it must hold the signature, at 0 or behind the prefix.
        if (step.index >= (scenario.prefix ? BMP_PREFIX_BYTES + 2 : 2))
            return success;
        return {2, refusal("Not a BMP file " + input), std::nullopt};
    case Role::READ_HEADER:
        // A header cut short is refused before the summary line.
        return {2, refusal("Abnormal end of " + input), std::nullopt};
    case Role::SEEK_FIRST_LINE:
        // Read forward to the first line instead.
        return success;
    case Role::OPEN_SIZE_FILE:
        return {1, refusal("Not exist IN.FAL"), std::nullopt};
    case Role::READ_SIZE_FILE:
        // A failed read ends the text for good, inside its first line: no
        // width follows.
        return {2, refusal("Invalid IN.fal"), std::nullopt};
    case Role::READ_LINE:
        return {2, mapping + std::string(step.index / 16 + 1, '.') + "\r\n\a error: Abnormal end of " + input + "\r\n",
                std::nullopt};
    case Role::CLOSE_SIZE_FILE:
    case Role::CLOSE_INPUT:
        return success;
    case Role::CREATE_OUTPUT:
    case Role::WRITE_HEADER:
    case Role::WRITE_ROW:
    case Role::SEEK_HEADER:
    case Role::REWRITE_HEADER:
    case Role::CLOSE_OUTPUT:
        // Every failure of the output is reported, and none leaves a file:
        // the picture replaces its target only once it is complete.
        return {2, writeError, std::nullopt};
    }
    return {};
}

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class FaultInjection : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultInjection, EveryOperationFailsWithItsOwnOutcome)
{
    const Scenario& scenario = GetParam();
    MemoryPlatform cleanPlatform;
    cleanPlatform.files = scenario.files();
    cleanPlatform.readChunk = scenario.readChunk;
    RunResult cleanRun = runWith(cleanPlatform, scenario.params);
    ASSERT_EQ(cleanRun.exitCode, 0) << cleanRun.console;
    Clean clean{cleanRun.console, cleanPlatform.files.at(OUT), {}};
    clean.rowEnds = rowEnds(clean.output);
    ASSERT_EQ(clean.rowEnds.size(), scenario.rows);
    ASSERT_EQ(clean.rowEnds.back(), clean.output.size());

    std::vector<Step> steps = rolesOf(cleanPlatform.operations, scenario);
    ASSERT_EQ(steps.size(), cleanPlatform.operations.size());
    ASSERT_EQ(std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.role == Role::WRITE_ROW; }),
              scenario.rows);
    auto lastLineRead = std::find_if(steps.rbegin(), steps.rend(), [](const Step& s) { return s.role == Role::READ_LINE; });
    ASSERT_NE(lastLineRead, steps.rend());
    EXPECT_EQ(lastLineRead->index, scenario.readChunk > 0 ? scenario.lines - 1 : 0u);

    for (bool shortTransfer : {false, true}) {
        for (size_t at = 0; at <= steps.size(); ++at) {
            SCOPED_TRACE(::testing::Message() << "operation " << at << (shortTransfer ? " short" : " failed"));
            MemoryPlatform platform;
            platform.files = scenario.files();
            platform.readChunk = scenario.readChunk;
            platform.failAtOperation = static_cast<long>(at);
            platform.shortTransfer = shortTransfer;
            RunResult run = runWith(platform, scenario.params);

            // One past the last operation fails nothing.
            Outcome expected = at < steps.size() ? expectedOutcome(steps[at], shortTransfer, scenario, clean)
                                                 : Outcome{0, clean.console, clean.output};
            EXPECT_EQ(run.exitCode, expected.exitCode);
            EXPECT_EQ(run.console, expected.console);
            auto output = platform.files.find(OUT);
            if (!expected.output) {
                EXPECT_EQ(output, platform.files.end());
                continue;
            }
            ASSERT_NE(output, platform.files.end());
            EXPECT_EQ(difference(output->second, *expected.output), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WholeRuns, FaultInjection, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

} // namespace

// The console of the smallest conversion.
TEST(Run, ConsoleOfASmallConversion)
{
    PictureRun c = convertPicture(makeBmp(pictureIn(8, false)), {"-o", "-b"});
    EXPECT_EQ(c.result.console,
              bannerLine() + " Convert: PIC.bmp -> PIC.pcx\r\n Mapping .\r\n Coding .\r\n");
}

} // namespace dithra::test

// The PCX file: run-length encoding of a row, the header, the band table
// with -i, and what a failing write leaves behind.
#include "output/pcx_writer.h"

#include "support/fixtures.h"
#include "support/pcx_expect.h"
#include "support/test_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dithra::test {
namespace {

Bytes repeat(size_t count, uint8_t value)
{
    return Bytes(count, value);
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ---------------------------------------------------------------- encodeRow

struct RleCase {
    std::string name;
    Bytes row;
    Bytes encoded;
};

Bytes alternatingHighBytes()
{
    Bytes row;
    for (int i = 0; i < 80; ++i)
        row.push_back(i % 2 ? 0xC1 : 0xFE);
    return row;
}

Bytes alternatingHighBytesEncoded()
{
    Bytes encoded;
    for (int i = 0; i < 80; ++i) {
        encoded.push_back(0xC1);
        encoded.push_back(i % 2 ? 0xC1 : 0xFE);
    }
    return encoded;
}

const std::vector<RleCase> RLE_CASES = {
    {"EightyZeros", repeat(80, 0x00), {0xFF, 0x00, 0xD1, 0x00}},
    {"EightyOnes", repeat(80, 0xFF), {0xFF, 0xFF, 0xD1, 0xFF}},
    {"SixtyFourZeros", repeat(64, 0x00), {0xFF, 0x00, 0x00}},
    {"SixtyFourOnes", repeat(64, 0xFF), {0xFF, 0xFF, 0xC1, 0xFF}},
    {"SixtyThreeZeros", repeat(63, 0x00), {0xFF, 0x00}},
    {"Mixed",
     {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xC5, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12},
     {0xC3, 0x00, 0xC2, 0xFF, 0xC1, 0xC5, 0xC7, 0x12}},
    {"SingleLowByte", {0x3C}, {0x3C}},
    {"SingleHighByte", {0xC0}, {0xC1, 0xC0}},
    {"JustBelowHigh", {0xBF}, {0xBF}},
    {"PairOfLowBytes", {0x41, 0x41}, {0xC2, 0x41}},
    {"ChangingLowBytes", {0x01, 0x02, 0x01}, {0x01, 0x02, 0x01}},
    {"RunThenSingle", join({repeat(62, 0x00), {0x01}}), {0xFE, 0x00, 0x01}},
    {"ThirteenZeros", repeat(13, 0x00), {0xCD, 0x00}},
    {"AlternatingHighBytes", alternatingHighBytes(), alternatingHighBytesEncoded()},
};

void PrintTo(const RleCase& c, std::ostream* out) { *out << c.name; }

class RleTable : public testing::TestWithParam<RleCase> {};

TEST_P(RleTable, EncodesTheRow)
{
    const RleCase& c = GetParam();
    // Bytes past the last index are never part of the row.
    Bytes row(80, 0x77);
    std::copy(c.row.begin(), c.row.end(), row.begin());
    Bytes destination(RLE_LINE_BYTES + 8, 0xEE);
    size_t length = encodeRow(row.data(), static_cast<unsigned>(c.row.size() - 1), destination.data());
    ASSERT_EQ(length, c.encoded.size());
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + static_cast<ptrdiff_t>(length)), c.encoded);
    EXPECT_EQ(destination[length], 0xEE) << "written past the returned length";
}

INSTANTIATE_TEST_SUITE_P(PcxWriter, RleTable, testing::ValuesIn(RLE_CASES),
                         [](const testing::TestParamInfo<RleCase>& param) { return param.param.name; });

TEST(PcxWriter, WorstCaseFillsTheEncodedLine)
{
    EXPECT_EQ(alternatingHighBytesEncoded().size(), RLE_LINE_BYTES);
    EXPECT_EQ(RLE_LINE_BYTES, 160u);
}

// ---------------------------------------------------------------- writePcx

struct Written {
    Status status;
    Bytes file;
};

// Writes a bitmap whose row y, byte b is byte(y, b) for all 80 bytes.
Written writeBitmap(uint16_t outWidth, uint16_t outHeight, bool banded,
                    const std::function<uint8_t(size_t y, size_t b)>& byte)
{
    RunBuffers buffers;
    allocateBuffers(buffers, 479);
    for (size_t y = 0; y < MONO_ROWS; ++y)
        for (size_t b = 0; b < MONO_ROW_BYTES; ++b)
            monoRow(buffers, y)[b] = byte(y, b);
    Geometry geometry;
    geometry.outWidth = outWidth;
    geometry.outHeight = outHeight;
    geometry.lastByteIndex = static_cast<uint16_t>((outWidth + 7) / 8 - 1);
    MemoryPlatform platform;
    Written written;
    written.status = writePcx(platform, buffers, geometry, banded, "OUT.pcx");
    written.file = platform.files["OUT.pcx"];
    EXPECT_TRUE(platform.console.empty()) << platform.console;
    return written;
}

TEST(PcxWriter, HeaderFieldByField)
{
    struct Field {
        size_t offset;
        uint8_t value;
    };
    struct Case {
        uint16_t width, height;
        std::vector<Field> fields;  // every byte not listed is 0
    };
    const std::vector<Field> common = {
        {0, 10}, {1, 5}, {2, 1}, {3, 1}, {16, 255}, {17, 255}, {18, 255}, {65, 1}, {68, 1},
    };
    const std::vector<Case> cases = {
        // Xmax 99, Ymax 49, 100 and 50, 13 bytes per line (not rounded up to 14).
        {100, 50, {{8, 99}, {10, 49}, {12, 100}, {14, 50}, {66, 13}}},
        // Xmax 639 = 0x027F, Ymax 479 = 0x01DF, 640 = 0x0280, 480 = 0x01E0.
        {640, 480, {{8, 0x7F}, {9, 0x02}, {10, 0xDF}, {11, 0x01}, {12, 0x80}, {13, 0x02},
                    {14, 0xE0}, {15, 0x01}, {66, 80}}},
    };
    for (const Case& c : cases) {
        Written w = writeBitmap(c.width, c.height, false, [](size_t, size_t) { return uint8_t{0}; });
        ASSERT_TRUE(w.status.ok());
        ASSERT_GE(w.file.size(), 128u);
        Bytes expected(128, 0);
        for (const Field& f : common)
            expected[f.offset] = f.value;
        for (const Field& f : c.fields)
            expected[f.offset] = f.value;
        for (size_t i = 0; i < 128; ++i)
            EXPECT_EQ(w.file[i], expected[i]) << c.width << "x" << c.height << " offset " << i;
    }
}

TEST(PcxWriter, AllWhiteAndAllBlackFrames)
{
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
        Written w = writeBitmap(640, 200, false, [value](size_t, size_t) { return value; });
        ASSERT_TRUE(w.status.ok());
        Bytes expected = expectedPcxHeader(640, 200);
        for (int y = 0; y < 200; ++y)
            expected.insert(expected.end(), {0xFF, value, 0xD1, value});
        EXPECT_EQ(w.file.size(), 128u + 800u);
        EXPECT_EQ(w.file, expected) << "value " << int{value};
    }
}

TEST(PcxWriter, NarrowFrameEncodesOnlyItsBytes)
{
    // Bytes 13 to 79 hold garbage that is not part of a 100-pixel row.
    Written w = writeBitmap(100, 50, false, [](size_t, size_t b) { return uint8_t(b < 13 ? 0x00 : 0x77); });
    ASSERT_TRUE(w.status.ok());
    Bytes expected = expectedPcxHeader(100, 50);
    for (int y = 0; y < 50; ++y)
        expected.insert(expected.end(), {0xCD, 0x00});
    EXPECT_EQ(w.file, expected);
    for (const Bytes& row : decodePcxRows(w.file))
        EXPECT_EQ(row.size(), 13u);
}

// Band test picture, one byte per row (width 8): row y is black (two
// encoded bytes instead of one) when it is the last row of its band, or
// among the first k rows of band k. So band k encodes to 65 + k bytes.
uint8_t bandRow(size_t y, size_t b)
{
    if (b > 0)
        return 0x77;  // outside the frame
    size_t inBand = y % 64;
    return inBand == 63 || inBand < y / 64 ? 0xFF : 0x00;
}

TEST(PcxWriter, BandTableCoversCompleteBandsOnly)
{
    struct Case {
        uint16_t height;
        std::vector<unsigned> bands;  // entries after these are 0
        size_t fileSize;
    };
    const std::vector<Case> cases = {
        {200, {65, 66, 67}, 128 + 200 + 6 + 3},     // rows 192-194 black, no entry
        {448, {65, 66, 67, 68, 69, 70, 71}, 128 + 448 + 28},
        {480, {65, 66, 67, 68, 69, 70, 71}, 128 + 480 + 28 + 7},  // rows 448-454 black, no entry
        {50, {}, 128 + 50},
        {63, {}, 128 + 63},
        {64, {65}, 128 + 64 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        Written banded = writeBitmap(8, c.height, true, bandRow);
        ASSERT_TRUE(banded.status.ok());
        Bytes header = expectedPcxHeader(8, c.height, true, c.bands);
        ASSERT_EQ(banded.file.size(), c.fileSize);
        EXPECT_EQ(Bytes(banded.file.begin(), banded.file.begin() + 128), header);
        std::vector<Bytes> rows = decodePcxRows(banded.file);
        ASSERT_EQ(rows.size(), c.height);
        for (size_t y = 0; y < c.height; ++y)
            EXPECT_EQ(rows[y], Bytes{bandRow(y, 0)}) << "row " << y;

        // Without -i the same rows follow a header with zeros from offset 74 on.
        Written plain = writeBitmap(8, c.height, false, bandRow);
        ASSERT_EQ(plain.file.size(), c.fileSize);
        EXPECT_EQ(Bytes(plain.file.begin(), plain.file.begin() + 128), expectedPcxHeader(8, c.height));
        EXPECT_TRUE(std::all_of(plain.file.begin() + 74, plain.file.begin() + 128, [](uint8_t v) { return v == 0; }));
        EXPECT_TRUE(std::equal(plain.file.begin() + 128, plain.file.end(), banded.file.begin() + 128));
    }
}

// ---------------------------------------------------------------- failures

// An 8 x 8 picture converted at its own size without dithering: rows (top
// first) 80 40 C3 00 FF 18 3C 81, set bits black.
const uint8_t PICTURE_ROWS[8] = {0x80, 0x40, 0xC3, 0x00, 0xFF, 0x18, 0x3C, 0x81};

Bytes pictureBmp()
{
    return makeGrayBmp(8, 8, [](int x, int y) {
        return static_cast<uint8_t>((PICTURE_ROWS[y] >> (7 - x)) & 1 ? 0 : 255);
    });
}

const std::vector<Bytes> PICTURE_ENCODED = {
    {0x80}, {0x40}, {0xC1, 0xC3}, {0x00}, {0xC1, 0xFF}, {0x18}, {0x3C}, {0x81},
};

const std::string CONSOLE_UP_TO_CODING = bannerLine() + " Convert: PIC.bmp -> PIC.pcx\r\n" +
                                         " Mapping .\r\n" + " Coding .\r\n";
const std::string CANT_WRITE = "\r\n\x07 error: Can't write PIC.pcx\r\n";

struct FaultRun {
    RunResult result;
    bool fileExists = false;
    Bytes file;
};

FaultRun runWithFault(const std::vector<std::string>& params, long failAt, bool shortTransfer)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = pictureBmp();
    platform.failAtOperation = failAt;
    platform.shortTransfer = shortTransfer;
    FaultRun run;
    run.result = runWith(platform, params);
    run.fileExists = platform.files.count("PIC.pcx") > 0;
    if (run.fileExists)
        run.file = platform.files["PIC.pcx"];
    return run;
}

// The file operations of a run that does not fail, from the output's creation on.
long creationIndex(const std::vector<std::string>& params, std::vector<FileOp>& outputOps)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = pictureBmp();
    runWith(platform, params);
    auto create = std::find(platform.operations.begin(), platform.operations.end(), FileOp::CREATE);
    outputOps.assign(create, platform.operations.end());
    return static_cast<long>(create - platform.operations.begin());
}

TEST(PcxWriter, CleanRunWritesHeaderThenOneWritePerRow)
{
    const std::vector<std::string> params = {"PIC", "-o", "-b"};
    FaultRun run = runWithFault(params, -1, false);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.console, CONSOLE_UP_TO_CODING);
    EXPECT_EQ(run.file, expectedPcxFile(expectedPcxHeader(8, 8), PICTURE_ENCODED));

    std::vector<FileOp> ops;
    creationIndex(params, ops);
    std::vector<FileOp> expected = {FileOp::CREATE};
    expected.insert(expected.end(), 9, FileOp::WRITE);
    expected.push_back(FileOp::CLOSE);
    EXPECT_EQ(ops, expected);

    creationIndex({"PIC", "-o", "-b", "-i"}, ops);
    expected.pop_back();
    expected.insert(expected.end(), {FileOp::SEEK, FileOp::WRITE, FileOp::CLOSE});
    EXPECT_EQ(ops, expected);
}

// Every operation on the output fails in turn, outright and as a short
// transfer: the creation, the header, each row, and with -i the seek back,
// the rewrite of the header and the close. Each is reported, after the
// " Coding " line, and leaves the target exactly as it was: absent, or the
// earlier picture; never a file cut short.
TEST(PcxWriter, EveryFailedOutputOperationIsReportedAndDamagesNothing)
{
    const Bytes earlier = expectedPcxFile(expectedPcxHeader(8, 8, true), {Bytes{0xC5, 0x12}});
    for (const std::vector<std::string>& params :
         {std::vector<std::string>{"PIC", "-o", "-b"}, std::vector<std::string>{"PIC", "-o", "-b", "-i"}}) {
        std::vector<FileOp> ops;
        long create = creationIndex(params, ops);
        ASSERT_EQ(ops.size(), params.size() == 4 ? 13u : 11u);  // create, 9 writes, (seek, write,) close
        for (long k = 0; k < static_cast<long>(ops.size()); ++k) {
            for (bool shortTransfer : {false, true}) {
                if (shortTransfer && ops[static_cast<size_t>(k)] != FileOp::WRITE)
                    continue;
                for (bool existing : {false, true}) {
                    SCOPED_TRACE("output operation " + std::to_string(k) + (shortTransfer ? " short" : "") +
                                 (existing ? " over an earlier picture" : "") + (params.size() == 4 ? " with -i" : ""));
                    MemoryPlatform platform;
                    platform.files["PIC.bmp"] = pictureBmp();
                    if (existing)
                        platform.files["PIC.pcx"] = earlier;
                    platform.failAtOperation = create + k;
                    platform.shortTransfer = shortTransfer;
                    RunResult result = runWith(platform, params);
                    EXPECT_EQ(result.exitCode, 2);
                    EXPECT_EQ(result.console, CONSOLE_UP_TO_CODING + CANT_WRITE);
                    EXPECT_EQ(platform.files.count("PIC.pcx"), existing ? 1u : 0u);
                    if (existing) {
                        EXPECT_EQ(platform.files["PIC.pcx"], earlier);
                    }
                    EXPECT_EQ(platform.openTemporaries(), 0u);
                }
            }
        }
    }
}

// A stream (a FIFO, a terminal) is written directly, and cannot take the
// header rewrite of -i, which is therefore refused before any byte.
TEST(PcxWriter, StreamTakesThePictureDirectlyButNotABandedHeader)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = pictureBmp();
    platform.streams["PIPE.pcx"];
    RunResult plain = runWith(platform, {"PIC", "PIPE.pcx", "-o", "-b"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(platform.streams["PIPE.pcx"], expectedPcxFile(expectedPcxHeader(8, 8), PICTURE_ENCODED));

    platform.streams["PIPE.pcx"].clear();
    RunResult banded = runWith(platform, {"PIC", "PIPE.pcx", "-o", "-b", "-i"});
    EXPECT_EQ(banded.exitCode, 2);
    EXPECT_EQ(banded.console, bannerLine() + " Convert: PIC.bmp -> PIPE.pcx\r\n Mapping .\r\n Coding .\r\n" +
                                  "\r\n\a error: Can't write PIPE.pcx\r\n");
    EXPECT_TRUE(platform.streams["PIPE.pcx"].empty());
}

// ---------------------------------------------------------------- real files
// Through the real program with popen and /dev/full: POSIX hosts only (the
// Windows build's real files are tested in
// tests/host/host_platform_windows_test.cpp and by tests/wine/compare.sh).
#if !defined(_WIN32)

// A scratch directory holding the picture, removed with everything in it.
struct ScratchDirectory {
    std::string path;

    ScratchDirectory()
    {
        char pattern[] = "/tmp/dithra-pcx-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made ? made : "";
        std::ofstream(path + "/PIC.bmp", std::ios::binary).write(
            reinterpret_cast<const char*>(pictureBmp().data()), static_cast<std::streamsize>(pictureBmp().size()));
    }
    ~ScratchDirectory() { std::system(("rm -rf '" + path + "'").c_str()); }

    // Runs the program inside the directory; console and exit code.
    RunResult run(const std::string& params) const
    {
        RunResult result;
        std::string command = "cd '" + path + "' && '" DITHRA_BINARY "' " + params;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return result;
        char buffer[256];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.console.append(buffer, n);
        int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    Bytes read(const std::string& name) const
    {
        std::ifstream in(path + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool exists(const std::string& name) const { return ::access((path + "/" + name).c_str(), F_OK) == 0; }
};

TEST(PcxWriterOnDisk, WritesTheFile)
{
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    RunResult result = dir.run("PIC -o -b");
    EXPECT_EQ(result.exitCode, 0) << result.console;
    EXPECT_EQ(result.console, CONSOLE_UP_TO_CODING);
    EXPECT_EQ(dir.read("PIC.pcx"), expectedPcxFile(expectedPcxHeader(8, 8), PICTURE_ENCODED));
}

TEST(PcxWriterOnDisk, FullDiskIsAWriteError)
{
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(::symlink("/dev/full", (dir.path + "/FULL.pcx").c_str()), 0);
    RunResult result = dir.run("PIC FULL -o -b");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.console, bannerLine() + " Convert: PIC.bmp -> FULL.pcx\r\n Mapping .\r\n Coding .\r\n" +
                                  "\r\n\x07 error: Can't write FULL.pcx\r\n");
}

TEST(PcxWriterOnDisk, MissingDirectoryIsAWriteError)
{
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    RunResult result = dir.run("PIC nodir/OUT -o -b");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.console, bannerLine() + " Convert: PIC.bmp -> nodir/OUT.pcx\r\n Mapping .\r\n Coding .\r\n" +
                                  "\r\n\x07 error: Can't write nodir/OUT.pcx\r\n");
    EXPECT_FALSE(dir.exists("nodir"));
}
#endif

} // namespace

// Whole runs compared with PCX files written out by hand: the band table
// of -i, and the full frame of white rows.
TEST(PcxWriter, BandedHeader)
{
    // 8 x 130, black rows 0, 63, 64 and 129: band 0 (rows 0-63) encodes to
    // 62 + 2 + 2 = 66 bytes, band 1 to 63 + 2 = 65; rows 128-129 have no entry.
    Bytes bmp = makeGrayBmp(8, 130, [](int, int y) {
        return uint8_t(y == 0 || y == 63 || y == 64 || y == 129 ? 0 : 255);
    });
    std::vector<Bytes> rows;
    for (int y = 0; y < 130; ++y)
        rows.push_back(y == 0 || y == 63 || y == 64 || y == 129 ? Bytes{0xC1, 0xFF} : Bytes{0x00});
    PictureRun banded = convertPicture(bmp, {"-o", "-b", "-i"});
    EXPECT_EQ(banded.result.exitCode, 0) << banded.result.console;
    EXPECT_EQ(banded.file, expectedPcxFile(expectedPcxHeader(8, 130, true, {66, 65}), rows));
    EXPECT_EQ(banded.file.size(), 128u + 66 + 65 + 1 + 2);

    PictureRun plain = convertPicture(bmp, {"-o", "-b"});
    EXPECT_EQ(plain.file, expectedPcxFile(expectedPcxHeader(8, 130), rows));

    // A small picture still carries the signature, with an empty table.
    PictureRun small = convertPicture(makeBmp(pictureIn(8, false)), {"-o", "-b", "-i"});
    EXPECT_EQ(small.file, expectedPcxFile(expectedPcxHeader(16, 8, true), UPRIGHT));
}

TEST(PcxWriter, AllWhiteFullFrame)
{
    // 640 x 200 with square pixels fills the frame; dithering keeps white white.
    Bytes bmp = makeGrayBmp(640, 200, [](int, int) { return uint8_t{255}; });
    for (bool negate : {false, true}) {
        std::vector<std::string> params = {"-p1"};
        if (negate)
            params.push_back("-n");
        PictureRun c = convertPicture(bmp, params);
        EXPECT_EQ(c.result.exitCode, 0) << c.result.console;
        uint8_t value = negate ? 0xFF : 0x00;
        std::vector<Bytes> rows(200, Bytes{0xFF, value, 0xD1, value});
        EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(640, 200), rows)) << (negate ? "-n" : "");
        EXPECT_EQ(c.file.size(), 128u + 800u);
    }
}

} // namespace dithra::test

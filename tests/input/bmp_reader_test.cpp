// BMP headers: the prefix, the order in which a file is judged, the palette
// grays, stored line lengths, and files that end too early.
#include "input/bmp_reader.h"
#include "support/picture_reading.h"

#include <gtest/gtest.h>

#include <string>

namespace dithra::test {

namespace {

const std::string BELL_TEXT = "\x07";

Bytes patched(Bytes bytes, size_t offset, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

Bytes joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Bytes truncated(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

Bytes grayBmp(int width, int height)
{
    return makeGrayBmp(width, height, [](int x, int y) { return static_cast<uint8_t>(x * 16 + y); });
}

Bytes bmpOfDepth(uint16_t bits, int width, int height)
{
    BmpLayout layout;
    layout.bits = bits;
    layout.width = width;
    layout.height = height;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>((x + y) % 2); };
    return makeBmp(layout);
}

using Header = OpenedPicture;

// Opens PIC.bmp holding bytes and reads its header and palette.
void readHeader(Header& header, const Bytes& bytes)
{
    openPictureFile(header, "PIC.bmp", bytes);
}

Bytes firstStoredLine(Header& header)
{
    EXPECT_TRUE(startFullSize(header).ok());
    Bytes line = nextDeliveredLine(header, 4);
    EXPECT_TRUE(header.status.ok());
    return line;
}

RunResult runOn(const Bytes& bytes, const std::vector<std::string>& params = {"PIC"})
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = bytes;
    return runWith(platform, params);
}

// The console after the banner and the summary line.
std::string afterSummary(const RunResult& result)
{
    const std::string summary = " Convert: PIC.bmp -> PIC.pcx\r\n";
    size_t at = result.console.find(summary);
    return at == std::string::npos ? "(no summary) " + result.console : result.console.substr(at + summary.size());
}

} // namespace

TEST(BmpReader, PrefixOfAnyContentGivesTheSamePicture)
{
    BmpLayout layout;
    layout.bits = 4;
    layout.width = 13;
    layout.height = 9;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 16); };
    Bytes plain = makeBmp(layout);
    layout.prefix = true;
    Bytes prefixed = makeBmp(layout);
    ASSERT_EQ(prefixed.size(), plain.size() + 128);

    Header a;
    readHeader(a, plain);
    Header b;
    readHeader(b, prefixed);
    ASSERT_TRUE(a.status.ok());
    ASSERT_TRUE(b.status.ok());
    EXPECT_EQ(b.picture.stored.width, 13u);
    EXPECT_EQ(b.picture.stored.height, 9u);
    EXPECT_EQ(b.picture.stored.bitsPerPixel, 4);
    EXPECT_EQ(Bytes(b.picture.stored.paletteGray, b.picture.stored.paletteGray + 256),
              Bytes(a.picture.stored.paletteGray, a.picture.stored.paletteGray + 256));
    EXPECT_EQ(firstStoredLine(b), firstStoredLine(a));

    MemoryPlatform plainRun;
    plainRun.files["PIC.bmp"] = plain;
    MemoryPlatform prefixedRun;
    prefixedRun.files["PIC.bmp"] = prefixed;
    RunResult first = runWith(plainRun, {"PIC"});
    RunResult second = runWith(prefixedRun, {"PIC"});
    EXPECT_EQ(first.exitCode, 0) << first.console;
    EXPECT_EQ(second.console, first.console);
    EXPECT_EQ(prefixedRun.files["PIC.pcx"], plainRun.files["PIC.pcx"]);
}

TEST(BmpReader, SignatureAtTheStartIsNeverLookedForAgainAt128)
{
    BmpLayout layout;
    layout.prefix = true;
    Bytes good = makeBmp(layout);
    Header behindPrefix;
    readHeader(behindPrefix, good);
    ASSERT_TRUE(behindPrefix.status.ok());

    // The same bytes, but "BM" and an OS/2 header size at 0: judged there.
    Bytes atStart = patched(patched(good, 0, 'B' | ('M' << 8), 2), 14, 12, 4);
    Header judgedAtStart;
    readHeader(judgedAtStart, atStart);
    EXPECT_EQ(judgedAtStart.status.error, RunError::UNKNOWN_BMP_TYPE);

    // Only the two signature bytes decide: "BX" sends the reader to 128,
    // where it finds the same picture.
    Header oneLetter;
    readHeader(oneLetter, patched(atStart, 0, 'B' | ('X' << 8), 2));
    ASSERT_TRUE(oneLetter.status.ok());
    EXPECT_EQ(firstStoredLine(oneLetter), firstStoredLine(behindPrefix));
}

TEST(BmpReader, JudgedBySignatureThenHeaderSizeThenCompressionThenDepth)
{
    const Bytes bmp8 = grayBmp(8, 8);
    const Bytes bmp24 = bmpOfDepth(24, 8, 8);
    const Bytes bmp4 = bmpOfDepth(4, 8, 8);
    const std::string notBmp = BELL_TEXT + " error: Not a BMP file PIC.bmp\r\n";
    const std::string unknown = BELL_TEXT + " error: Unknown or OS/2 BMP type PIC.bmp\r\n";
    const std::string rle = BELL_TEXT + " error: Can't decode RLE PIC.bmp\r\n";
    struct Case {
        std::string what;
        Bytes file;
        std::string afterBanner;
    };
    // Headers, compressions and depths that writers use are read (their
    // files are tested whole in bmp_variants_test.cpp); what is left is
    // refused where the first release refused it, and damage that only
    // shows in the pixels is refused as they are read.
    const std::string mapping = " Convert: PIC.bmp -> PIC.pcx\r\n Mapping .\r\n";
    const std::string abnormal = BELL_TEXT + " error: Abnormal end of PIC.bmp\r\n";
    const Case cases[] = {
        {"empty file", {}, notBmp},
        {"one byte", {'B'}, notBmp},
        {"no signature, 129 bytes", Bytes(129, 'B'), notBmp},
        {"\"BM\" at 128 only, cut after one byte", truncated(joined(Bytes(128, 0), {'B', 'M'}), 129), notBmp},
        {"\"MB\"", patched(bmp8, 0, 'M' | ('B' << 8), 2), notBmp},
        {"no signature, OS/2 header and RLE", patched(patched(patched(bmp8, 0, 0, 2), 14, 12, 4), 30, 1, 4), notBmp},
        {"64-byte OS/2 2 header", patched(bmp8, 14, 64, 4), unknown},
        {"16-byte header", patched(bmp24, 14, 16, 4), unknown},
        {"RLE 8 over plain pixels", patched(bmp8, 30, 1, 4), mapping + rle},
        {"RLE 4 over plain pixels", patched(bmp4, 30, 2, 4), mapping + rle},
        {"RLE 8 with 4 bits", patched(bmp4, 30, 1, 4), rle},
        {"bit fields with 24 bits", patched(bmp24, 30, 3, 4), rle},
        {"bit fields of zero", patched(patched(patched(bmp24, 28, 16, 2), 30, 3, 4), 54, 0, 4),
         BELL_TEXT + " error: Bad colour masks in PIC.bmp\r\n"},
        {"JPEG compression with 32 bits", patched(patched(bmp24, 28, 32, 2), 30, 4, 4), rle},
        {"PNG compression with 24 bits", patched(bmp24, 30, 5, 4), rle},
        {"32 bits uncompressed, pixels too few", patched(bmp24, 28, 32, 2), mapping + abnormal},
        {"2 bits", patched(bmp8, 28, 2, 2), unknown},
        {"0 bits", patched(bmp8, 28, 0, 2), unknown},
        {"OS/2 header with 16 bits", patched(patched(bmp8, 14, 12, 4), 24, 16, 2), unknown},
    };
    for (const Case& c : cases) {
        RunResult result = runOn(c.file);
        EXPECT_EQ(result.console, bannerLine() + c.afterBanner) << c.what;
        EXPECT_EQ(result.exitCode, 2) << c.what;
    }
}

TEST(BmpReader, FieldsReadOnlyWhereTheirLowBitsOrSignCount)
{
    const Bytes bmp8 = grayBmp(8, 8);
    struct Case {
        std::string what;
        Bytes file;
    };
    const Case cases[] = {
        {"header size with high bits", patched(bmp8, 14, 0x10028, 4)},
        {"negative compression", patched(bmp8, 30, 0xFFFFFFFF, 4)},
        {"colours used and file size nonsense", patched(patched(bmp8, 46, 3, 4), 2, 7, 4)},
    };
    RunResult reference = runOn(bmp8);
    ASSERT_EQ(reference.exitCode, 0) << reference.console;
    for (const Case& c : cases) {
        RunResult result = runOn(c.file);
        EXPECT_EQ(result.exitCode, 0) << c.what << result.console;
        EXPECT_EQ(result.console, reference.console) << c.what;
    }
}

TEST(BmpReader, PaletteEntriesBecomeGrays)
{
    BmpLayout layout;
    layout.bits = 8;
    layout.palette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 1, 1}, {100, 50, 30}};
    Bytes bmp = makeBmp(layout);
    // Entry 7 written here byte by byte: blue 255, green 0, red 0, reserved 9.
    bmp[54 + 28] = 255;
    bmp[54 + 29] = 0;
    bmp[54 + 30] = 0;
    bmp[54 + 31] = 9;
    Header header;
    readHeader(header, bmp);
    ASSERT_TRUE(header.status.ok());
    const uint8_t* gray = header.picture.stored.paletteGray;
    EXPECT_EQ(gray[0], 0);
    EXPECT_EQ(gray[1], 255);
    EXPECT_EQ(gray[2], 63);    // red
    EXPECT_EQ(gray[3], 159);   // green
    EXPECT_EQ(gray[4], 31);    // blue
    EXPECT_EQ(gray[5], 1);
    EXPECT_EQ(gray[6], 60);    // (200 + 250 + 30) >> 3
    EXPECT_EQ(gray[7], 31);
    EXPECT_EQ(gray[255], 255); // the fixture's gray ramp ends in white

    BmpLayout mono;
    mono.bits = 1;
    mono.palette = {{0, 0, 0}, {255, 255, 255}};
    Header oneBit;
    readHeader(oneBit, makeBmp(mono));
    ASSERT_TRUE(oneBit.status.ok());
    EXPECT_EQ(oneBit.picture.stored.paletteGray[0], 0);
    EXPECT_EQ(oneBit.picture.stored.paletteGray[1], 255);
    for (int i = 2; i < 256; ++i)
        ASSERT_EQ(oneBit.picture.stored.paletteGray[i], 0) << "entry " << i << " is not part of a 1-bit palette";
}

TEST(BmpReader, PaletteIsTwoToTheDepthEntriesWhereTheFileHoldsThem)
{
    // An 8-bit file that says 16 colours and stores only 16 entries: the
    // pixel lines follow at 54 + 64 = 118, yet 256 entries are read.
    const uint32_t dataOffset = 118;
    Bytes bmp(dataOffset, 0);
    bmp = patched(bmp, 0, 'B' | ('M' << 8), 2);
    bmp = patched(bmp, 10, dataOffset, 4);
    bmp = patched(bmp, 14, 40, 4);
    bmp = patched(bmp, 18, 4, 4);   // width
    bmp = patched(bmp, 22, 2, 4);   // height
    bmp = patched(bmp, 26, 1, 2);
    bmp = patched(bmp, 28, 8, 2);
    bmp = patched(bmp, 46, 16, 4);  // colours used
    for (size_t i = 0; i < 16; ++i)
        bmp = patched(bmp, 54 + 4 * i, static_cast<uint32_t>(0x010101 * (i * 17)), 4);
    const Bytes lines = {16, 17, 0, 1, 2, 3, 4, 5};  // bottom line first
    bmp.insert(bmp.end(), lines.begin(), lines.end());

    // As stored it ends inside the palette of the depth: the palette is
    // then the 16 entries before the pixels, which name entries 16 and 17.
    Header shortFile;
    readHeader(shortFile, bmp);
    EXPECT_TRUE(shortFile.status.ok());
    RunResult refused = runOn(bmp);
    EXPECT_EQ(refused.console, bannerLine() + " Convert: PIC.bmp -> PIC.pcx\r\n Mapping .\r\n" + BELL_TEXT +
                                   " error: Colour outside the palette in PIC.bmp\r\n");
    EXPECT_EQ(refused.exitCode, 2);
    // With pixels inside those 16 entries it converts.
    Bytes inside = bmp;
    inside[dataOffset] = 15;
    inside[dataOffset + 1] = 14;
    RunResult converted = runOn(inside);
    EXPECT_EQ(converted.exitCode, 0) << converted.console;

    // Filled up to 54 + 1,024 bytes, entries 16 on come from what follows.
    Bytes filled = bmp;
    filled.resize(54 + 1024, 0xFF);
    Header header;
    readHeader(header, filled);
    ASSERT_TRUE(header.status.ok());
    const uint8_t* gray = header.picture.stored.paletteGray;
    EXPECT_EQ(gray[1], 17);
    EXPECT_EQ(gray[15], 255);
    EXPECT_EQ(gray[16], 12);   // blue 16, green 17, red 0: (85 + 16) >> 3
    EXPECT_EQ(gray[17], 3);    // blue 2, green 3, red 4: (8 + 15 + 2) >> 3
    EXPECT_EQ(gray[18], 255);
    EXPECT_EQ(firstStoredLine(header), (Bytes{16, 17, 0, 1}));
}

// A stored line is its pixels padded to whole 4-byte words (a Q0 line is
// not padded): a file of two lines of exactly that length delivers the
// second one where it starts, and one byte less cuts it.
TEST(BmpReader, StoredLineLengths)
{
    struct Case {
        uint16_t bits;
        int width;
        size_t expected;
    };
    const Case cases[] = {
        {1, 1, 4}, {1, 32, 4}, {1, 33, 8}, {1, 2048, 256},
        {4, 1, 4}, {4, 8, 4}, {4, 9, 8}, {4, 2047, 1024},
        {8, 1, 4}, {8, 4, 4}, {8, 5, 8}, {8, 2045, 2048},
        {24, 1, 4}, {24, 2, 8}, {24, 4, 12}, {24, 5, 16}, {24, 2048, 6144},
        {0, 5, 15},  // Q0
    };
    for (const Case& c : cases) {
        const bool q0 = c.bits == 0;
        Bytes file;
        if (q0) {
            file = makeQ0(c.width, 2, [](int, int) { return Rgb{}; });
        } else {
            BmpLayout layout;
            layout.bits = c.bits;
            layout.width = c.width;
            layout.height = 2;
            file = makeBmp(layout);
        }
        const size_t dataOffset = file.size() - 2 * c.expected;
        std::fill(file.begin() + static_cast<ptrdiff_t>(dataOffset), file.end() - static_cast<ptrdiff_t>(c.expected), 0x11);
        std::fill(file.end() - static_cast<ptrdiff_t>(c.expected), file.end(), 0x22);
        for (bool cut : {false, true}) {
            Header header;
            if (q0)
                header.platform.files["PIC.fal"] = {'t', '\n', '5', ' ', '2', '\n'};
            openPictureFile(header, q0 ? "PIC.Q0" : "PIC.bmp", cut ? Bytes(file.begin(), file.end() - 1) : file);
            ASSERT_TRUE(header.status.ok()) << c.bits << " bits, width " << c.width;
            ASSERT_TRUE(startFullSize(header).ok());
            EXPECT_EQ(nextDeliveredLine(header, 1), Bytes{0x11}) << c.bits << " bits, width " << c.width;
            EXPECT_EQ(nextDeliveredLine(header, 1), cut ? Bytes{} : Bytes{0x22}) << c.bits << " bits, width " << c.width;
            EXPECT_EQ(header.status.error, cut ? RunError::ABNORMAL_END : RunError::NONE);
        }
    }
}

TEST(BmpReader, FileEndingInsideTheHeadersOrThePalette)
{
    const std::string abnormal = BELL_TEXT + " error: Abnormal end of PIC.bmp\r\n";
    const Bytes bmp8 = grayBmp(8, 8);
    const Bytes bmp1 = bmpOfDepth(1, 8, 8);
    const Bytes bmp24 = bmpOfDepth(24, 8, 8);
    struct Case {
        const Bytes* file;
        size_t first;  // every length from first to last, inclusive
        size_t last;
    };
    const Case cases[] = {
        {&bmp8, 2, 54 + 1024 - 1},  // from just after "BM" to one byte short of the palette
        {&bmp1, 2, 54 + 8 - 1},
        {&bmp24, 2, 53},
    };
    for (const Case& c : cases) {
        for (size_t length = c.first; length <= c.last; ++length) {
            RunResult result = runOn(truncated(*c.file, length));
            ASSERT_EQ(result.console, bannerLine() + abnormal) << "length " << length;
            ASSERT_EQ(result.exitCode, 2) << "length " << length;
        }
    }
}

TEST(BmpReader, FileEndingInsideAPixelLine)
{
    // 8 bits, width 5: stored lines of 8 bytes from offset 1,078.
    const Bytes bmp = grayBmp(5, 40);
    ASSERT_EQ(bmp.size(), 1078u + 40 * 8);
    const std::string end = "\r\n" + BELL_TEXT + " error: Abnormal end of PIC.bmp\r\n";
    struct Case {
        size_t length;
        std::string afterSummary;
    };
    const Case cases[] = {
        {1078, " Mapping ." + end},               // no pixel at all
        {1078 + 3, " Mapping ." + end},           // inside line 0
        {1078 + 16 * 8 - 1, " Mapping ." + end},  // inside line 15
        {1078 + 16 * 8, " Mapping .." + end},     // lines 0 to 15 complete, line 16 missing
        {1078 + 32 * 8 + 7, " Mapping ..." + end},
        {1078 + 40 * 8 - 1, " Mapping ..." + end},  // one byte short
    };
    for (const Case& c : cases) {
        RunResult result = runOn(truncated(bmp, c.length));
        EXPECT_EQ(afterSummary(result), c.afterSummary) << "length " << c.length;
        EXPECT_EQ(result.exitCode, 2) << "length " << c.length;
    }

    // A pixel data offset beyond the end of the file fails at the first line.
    RunResult farAway = runOn(patched(bmp, 10, 0xFFFFFFF0, 4));
    EXPECT_EQ(afterSummary(farAway), " Mapping ." + end);
    EXPECT_EQ(farAway.exitCode, 2);
    Bytes prefixed = joined(Bytes(128, 0), patched(bmp, 10, 0xFFFFFFA0, 4));
    RunResult wrapped = runOn(prefixed);  // 128 + offset must not wrap to the file's start
    EXPECT_EQ(afterSummary(wrapped), " Mapping ." + end);
}

TEST(BmpReader, ZeroOrNegativeSidesAreRefused)
{
    const Bytes bmp = grayBmp(8, 8);
    const std::string bad = BELL_TEXT + " error: Bad picture size PIC.bmp\r\n";
    const std::string cut = " Convert: PIC.bmp -> PIC.pcx\r\n Mapping .\r\n" + BELL_TEXT +
                            " error: Abnormal end of PIC.bmp\r\n";
    struct Case {
        std::string what;
        Bytes file;
        std::string afterBanner;
        int exitCode;
    };
    const Case cases[] = {
        {"width 0", patched(bmp, 18, 0, 4), bad, 2},
        {"height 0", patched(bmp, 22, 0, 4), bad, 2},
        {"width -1", patched(bmp, 18, 0xFFFFFFFF, 4), bad, 2},
        {"width beyond any reader", patched(bmp, 18, 0x70008, 4), bad, 2},
        {"width 65536", patched(bmp, 18, 0x10000, 4), BELL_TEXT + " error: Too small output size\r\n", 2},
        {"width 40000", patched(bmp, 18, 40000, 4), BELL_TEXT + " error: Too small output size\r\n", 2},
        {"height 65544: reduced by 3, 8 columns are too few", patched(bmp, 22, 0x10008, 4), BELL_TEXT + " error: Too small output size\r\n", 2},
        {"width 2049, height 0", patched(patched(bmp, 18, 2049, 4), 22, 0, 4), bad, 2},
        // Wider than 2,048 is reduced first: by 2 (or 16) the 8 lines are
        // 4 (or 1), too low to place; taller, this file lacks the pixels.
        {"width 2049", patched(bmp, 18, 2049, 4), BELL_TEXT + " error: Too small output size\r\n", 2},
        {"width 32767", patched(bmp, 18, 32767, 4), BELL_TEXT + " error: Too small output size\r\n", 2},
        {"width 2049, height 200", patched(patched(bmp, 18, 2049, 4), 22, 200, 4), cut, 2},
    };
    for (const Case& c : cases) {
        RunResult result = runOn(c.file);
        EXPECT_EQ(result.console, bannerLine() + c.afterBanner) << c.what;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    }
    // A negative height stores the top line first; 0x0000FFF8 is no
    // negative height but 65,528 lines this file does not hold.
    EXPECT_EQ(runOn(patched(bmp, 22, 0xFFFFFFF8u, 4)).exitCode, 0);
    EXPECT_EQ(runOn(patched(bmp, 22, 0x0000FFF8u, 4)).exitCode, 2);
}

TEST(BmpReader, AnyCorruptedHeaderByteEndsTheRunCleanly)
{
    // Every byte of the headers and palette set to a few telling values:
    // each run ends with one of the three codes and a finished console line.
    const Bytes bmp = bmpOfDepth(4, 8, 8);
    for (size_t offset = 0; offset < 54 + 64; ++offset) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
            Bytes corrupted = bmp;
            corrupted[offset] = value;
            MemoryPlatform platform;
            platform.files["PIC.bmp"] = corrupted;
            RunResult result = runWith(platform, {"PIC"});
            ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1 || result.exitCode == 2)
                << "offset " << offset << " value " << int{value};
            ASSERT_GE(result.console.size(), 2u);
            ASSERT_EQ(result.console.substr(result.console.size() - 2), "\r\n")
                << "offset " << offset << " value " << int{value};
            ASSERT_EQ(result.exitCode == 0, platform.files.count("PIC.pcx") == 1)
                << "offset " << offset << " value " << int{value} << result.console;
        }
    }
}

TEST(BmpReader, SourcesWiderThan2048AreReducedFirst)
{
    RunResult widest = runOn(bmpOfDepth(1, 2048, 64));
    EXPECT_EQ(widest.exitCode, 0) << widest.console;
    EXPECT_EQ(widest.console.find(BELL_TEXT), std::string::npos) << widest.console;

    // Whole reductions are compared with their smaller twins in
    // picture_source_test.cpp; here: they convert, turned or not.
    for (const char* option : {"-b", "-l", "-r"}) {
        RunResult wider = runOn(bmpOfDepth(1, 2049, 200), {"PIC", option});
        EXPECT_EQ(wider.exitCode, 0) << option << wider.console;
    }
}

// A bitmap whose header and palette are written here field by field, for
// the few-byte files that declare huge pictures.
Bytes declaredBmp(uint32_t headerBytes, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                  const Bytes& pixels, unsigned paletteEntries)
{
    Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes info(headerBytes, 0);
    info[0] = static_cast<uint8_t>(headerBytes);
    info = patched(info, 4, static_cast<uint32_t>(width), 4);
    info = patched(info, 8, static_cast<uint32_t>(height), 4);
    info = patched(info, 12, 1, 2);
    info = patched(info, 14, bits, 2);
    info = patched(info, 16, compression, 4);
    info = patched(info, 32, paletteEntries, 4);
    file.insert(file.end(), info.begin(), info.end());
    for (unsigned i = 0; i < paletteEntries; ++i) {
        const uint8_t level = static_cast<uint8_t>(i == 0 ? 255 : 0);  // entry 0 white
        file.insert(file.end(), {level, level, level, 0});
    }
    file = patched(file, 10, static_cast<uint32_t>(file.size()), 4);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return patched(file, 2, static_cast<uint32_t>(file.size()), 4);
}

// A few bytes that declare billions of pixels cost what the bytes hold,
// not what they declare: empty run-length lines are nothing to reduce.
// (A slow case is a hang here: the suite's timeout catches it; the
// benchmark measures the time.) Every such picture is white: index 0.
TEST(BmpReader, DeclaredSizeCostsWhatTheFileHolds)
{
    Bytes endOfLines;
    for (int y = 0; y < 131071; ++y)
        endOfLines.insert(endOfLines.end(), {0, 0});
    endOfLines.insert(endOfLines.end(), {0, 1});
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"RLE8 end of picture", declaredBmp(124, 131072, 131072, 8, 1, {0, 1}, 2), {}},
        {"RLE8 end of picture, -q", declaredBmp(56, 131072, 131072, 8, 1, {0, 1}, 2), {"-q"}},
        {"RLE4 end of picture", declaredBmp(108, 131072, 131072, 4, 2, {0, 1}, 16), {"-q", "-l"}},
        {"RLE8 an end of line per line", declaredBmp(124, 131072, 131072, 8, 1, endOfLines, 2), {"-q"}},
        {"RLE8 a delta over the picture", declaredBmp(124, 131072, 131072, 8, 1, {0, 2, 0, 255, 0, 1}, 2), {}},
    };
    for (const Case& c : cases) {
        MemoryPlatform platform;
        platform.files["BIG.bmp"] = c.file;
        std::vector<std::string> params = {"BIG.bmp", "OUT.pcx"};
        params.insert(params.end(), c.options.begin(), c.options.end());
        RunResult run = runWith(platform, params);
        ASSERT_EQ(run.exitCode, 0) << c.what << run.console;
        for (const Bytes& row : decodePcxRows(platform.files["OUT.pcx"]))
            for (uint8_t byte : row)
                ASSERT_EQ(byte, 0) << c.what << ": a set bit in a white picture";
    }
}

// A 40-byte header's sides are 32-bit numbers: 65,600 x 40,000 is that
// shape (read as 16 bits they were 64 x -25,536), reduced by 33 to
// 1,988 x 1,213 and placed 393 x 200 (200 x 1,988 x 1.2 / 1,213 = 393.3),
// white as its data says.
TEST(BmpReader, SidesOfAClassicHeaderAreReadWhole)
{
    MemoryPlatform platform;
    platform.files["WIDE.bmp"] = declaredBmp(40, 65600, 40000, 8, 1, {0, 1}, 2);
    RunResult run = runWith(platform, {"WIDE.bmp", "OUT.pcx", "-t"});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    const Bytes& pcx = platform.files["OUT.pcx"];
    EXPECT_EQ(word(pcx, 8) + 1, 393u);
    EXPECT_EQ(word(pcx, 10) + 1, 200u);
    for (const Bytes& row : decodePcxRows(pcx))
        for (uint8_t byte : row)
            ASSERT_EQ(byte, 0);
}

} // namespace dithra::test

// JPEG files as whole runs: they place as the Q0 of libjpeg's own pixels
// at the scale chosen, the camera's orientation composes with -l and -r,
// and cut files are refused.
#include "input/jpeg_source.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

TEST(JpegFiles, PlaceAsTheQ0OfTheDecodersPixelsAtTheScaleChosen)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    struct Case {
        const char* what;
        uint32_t width;
        uint32_t height;
        bool progressive;
        bool gray;
        bool cmyk;
        unsigned eighths;   // for the default frame, 640 x 200 of pixels 1.2 high
    };
    // 1600 x 1200 stands 320 x 200 in the frame: 2/8 gives 400 x 300.
    // 700 x 90 stands 640 x 69: 7/8 gives 613, 8/8 the 700 needed.
    const Case cases[] = {
        {"baseline", 1600, 1200, false, false, false, 2},
        {"progressive", 1600, 1200, true, false, false, 2},
        {"gray", 1600, 1200, false, true, false, 2},
        {"CMYK", 1600, 1200, false, false, true, 2},
        {"wide", 700, 90, false, false, false, 8},
        {"small", 64, 48, false, false, false, 8},
    };
    for (const Case& c : cases) {
        JpegLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.rgb = photoPixel;
        layout.progressive = c.progressive;
        layout.gray = c.gray;
        layout.cmyk = c.cmyk;
        Bytes jpeg = makeJpeg(layout);
        uint32_t width = 0;
        uint32_t height = 0;
        Bytes rgb = decodeJpegReference(jpeg, c.eighths, width, height);
        Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", {});
        ASSERT_EQ(reference.exitCode, 0) << c.what << reference.console;
        Outcome ours = convert({{"PIC.jpg", jpeg}}, "PIC.jpg", {});
        EXPECT_EQ(ours.exitCode, 0) << c.what << ours.console;
        EXPECT_TRUE(ours.pcx == reference.pcx) << c.what;
    }
}

TEST(JpegFiles, ScaleIsTheSmallestThatCoversThePlacement)
{
    EXPECT_EQ(chooseJpegScale(4000, 3000, 320, 200), 1u);
    EXPECT_EQ(chooseJpegScale(1600, 1200, 320, 200), 2u);
    EXPECT_EQ(chooseJpegScale(1600, 1200, 401, 200), 3u);
    EXPECT_EQ(chooseJpegScale(700, 90, 640, 69), 8u);
    EXPECT_EQ(chooseJpegScale(100, 100, 640, 480), 8u);
    // libjpeg rounds scaled sides up.
    EXPECT_EQ(scaledSide(4001, 1), 501u);
    EXPECT_EQ(chooseJpegScale(4001, 3001, 501, 376), 1u);
}

TEST(JpegFiles, CameraOrientationComposesWithTheUsersTurn)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    JpegLayout layout;
    layout.width = 120;
    layout.height = 80;
    layout.rgb = photoPixel;
    const Bytes upright = makeJpeg(layout);
    auto tagged = [&](uint8_t tag) {
        JpegLayout withTag = layout;
        withTag.exifOrientation = tag;
        return makeJpeg(withTag);
    };
    auto pcxOf = [](const Bytes& jpeg, const std::vector<std::string>& options) {
        Outcome outcome = convert({{"PIC.jpg", jpeg}}, "PIC.jpg", options);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
        return outcome.pcx;
    };
    // Tag 6 asks for a quarter turn clockwise: as -r on the upright file;
    // and -l undoes it.
    EXPECT_TRUE(pcxOf(tagged(6), {}) == pcxOf(upright, {"-r"}));
    EXPECT_TRUE(pcxOf(tagged(6), {"-l"}) == pcxOf(upright, {}));
    EXPECT_TRUE(pcxOf(tagged(8), {"-q"}) == pcxOf(upright, {"-l", "-q"}));
    EXPECT_TRUE(pcxOf(tagged(1), {"-r"}) == pcxOf(upright, {"-r"}));

    // Tag 3 stands it on its head: the Q0 of the pixels turned half round.
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb = decodeJpegReference(upright, 8, width, height);
    Bytes turned(rgb.size());
    const size_t pixels = rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i)
        std::copy(rgb.begin() + static_cast<ptrdiff_t>(3 * i), rgb.begin() + static_cast<ptrdiff_t>(3 * i + 3),
                  turned.begin() + static_cast<ptrdiff_t>(3 * (pixels - 1 - i)));
    Outcome reference = convert(q0Files(turned, width, height), "REF.Q0", {"-o"});
    ASSERT_EQ(reference.exitCode, 0) << reference.console;
    EXPECT_TRUE(pcxOf(tagged(3), {"-o"}) == reference.pcx);
}

TEST(JpegFiles, CutFilesAreRefusedNotPadded)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    for (bool progressive : {false, true}) {
        JpegLayout layout;
        layout.width = 48;
        layout.height = 40;
        layout.rgb = photoPixel;
        layout.progressive = progressive;
        const Bytes jpeg = makeJpeg(layout);
        ASSERT_EQ(convert({{"PIC.jpg", jpeg}}, "PIC.jpg", {}).exitCode, 0);
        for (size_t size = 3; size < jpeg.size(); ++size) {
            Outcome cut = convert({{"PIC.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.jpg", {});
            ASSERT_TRUE(isRefusal(cut, {" error: Abnormal end of ", " error: Can't decode JPEG "}, "PIC.jpg"))
                << size << " of " << jpeg.size() << " bytes: " << cut.console;
        }
        // Cut inside the pixels, it is the early end the library would hide.
        Outcome half = convert({{"PIC.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() / 2))}},
                               "PIC.jpg", {});
        EXPECT_TRUE(isRefusal(half, {" error: Abnormal end of "}, "PIC.jpg")) << half.console;
        // Cut and given its end marker again, the data still stops short.
        Bytes ended(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() / 2));
        ended.insert(ended.end(), {0xFF, 0xD9});
        Outcome marked = convert({{"PIC.jpg", ended}}, "PIC.jpg", {});
        EXPECT_TRUE(isRefusal(marked, {" error: Abnormal end of "}, "PIC.jpg")) << marked.console;
    }
}

TEST(JpegFiles, ProgressivePicturesBeyondTheMemoryAreRefused)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    JpegLayout layout;
    layout.width = 640;
    layout.height = 480;   // coefficients of 4,800 + 2 x 1,200 blocks: 921,600 bytes
    layout.rgb = photoPixel;
    layout.progressive = true;
    Outcome scarce = convert({{"PIC.jpg", makeJpeg(layout)}}, "PIC.jpg", {}, 800000);
    EXPECT_EQ(scarce.exitCode, 1) << scarce.console;
    // The need is the file's, whatever the frame: no advice to make it smaller.
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.jpg (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    layout.progressive = false;
    EXPECT_EQ(convert({{"PIC.jpg", makeJpeg(layout)}}, "PIC.jpg", {}, 800000).exitCode, 0);
}

// Where a marker segment of the given code starts (its FF byte), from
// the byte after the start-of-image marker; the file's size if none.
size_t markerAt(const Bytes& jpeg, uint8_t code, size_t from = 2)
{
    for (size_t at = from; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == code)
            return at;
    return jpeg.size();
}

// Damage libjpeg warns about and would decode as gray or noise: refused.
TEST(JpegFiles, DataTheLibraryWarnsAboutIsRefused)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    JpegLayout layout;
    layout.width = 64;
    layout.height = 48;
    layout.rgb = photoPixel;
    const std::vector<std::string> refusals = {" error: Can't decode JPEG ", " error: Abnormal end of "};
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"bytes between the data and the end marker", [&] {
             Bytes jpeg = makeJpeg(layout);
             jpeg.insert(jpeg.end() - 2, {0x12, 0x34, 0x56});
             return jpeg;
         }, {" error: Can't decode JPEG "}},
        {"a wrong restart marker", [&] {
             JpegLayout restarts = layout;
             restarts.restartRows = 1;
             Bytes jpeg = makeJpeg(restarts);
             const size_t at = markerAt(jpeg, 0xD1, markerAt(jpeg, 0xDA));
             jpeg[at + 1] = 0xD5;
             return jpeg;
         }, refusals},
        {"a scan given twice (an inconsistent progression)", [&] {
             JpegLayout progressive = layout;
             progressive.progressive = true;
             Bytes jpeg = makeJpeg(progressive);
             const size_t first = markerAt(jpeg, 0xDA);
             size_t next = first + 2;
             while (next < jpeg.size() && !(jpeg[next] == 0xFF && jpeg[next + 1] != 0 &&
                                            (jpeg[next + 1] < 0xD0 || jpeg[next + 1] > 0xD7)))
                 ++next;
             Bytes scan(jpeg.begin() + static_cast<ptrdiff_t>(first), jpeg.begin() + static_cast<ptrdiff_t>(next));
             jpeg.insert(jpeg.begin() + static_cast<ptrdiff_t>(next), scan.begin(), scan.end());
             return jpeg;
         }, {" error: Can't decode JPEG "}},
        {"damaged Huffman codes", [&] {
             Bytes jpeg = makeJpeg(layout);
             const size_t data = markerAt(jpeg, 0xDA) + 14;
             for (size_t i = data; i < data + 40 && i + 2 < jpeg.size(); i += 3)
                 jpeg[i] = jpeg[i] == 0xFF ? 0xFF : static_cast<uint8_t>(jpeg[i] ^ 0x5A);
             return jpeg;
         }, refusals},
    };
    ASSERT_EQ(convert({{"PIC.jpg", makeJpeg(layout)}}, "PIC.jpg", {}).exitCode, 0);
    for (const Case& c : cases) {
        Outcome refused = convert({{"PIC.jpg", c.make()}}, "PIC.jpg", {});
        EXPECT_TRUE(isRefusal(refused, c.messages, "PIC.jpg")) << c.what << ": " << refused.console;
    }
}

// The scans a progressive file may have: the 64 of one coefficient each
// convert, the 127 of each coefficient's first scan and refinement too
// many.
TEST(JpegFiles, ScansBeyondTheLimitAreRefused)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    JpegLayout layout;
    layout.width = 48;
    layout.height = 32;
    layout.gray = true;
    layout.rgb = photoPixel;
    layout.coefficientScans = 64;
    const Bytes allowed = makeJpeg(layout);
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb = decodeJpegReference(allowed, 8, width, height);
    Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", {});
    Outcome ours = convert({{"PIC.jpg", allowed}}, "PIC.jpg", {});
    EXPECT_EQ(ours.exitCode, 0) << ours.console;
    EXPECT_TRUE(ours.pcx == reference.pcx);
    layout.coefficientScans = 127;
    Outcome refused = convert({{"PIC.jpg", makeJpeg(layout)}}, "PIC.jpg", {});
    EXPECT_TRUE(isRefusal(refused, {" error: Can't decode JPEG "}, "PIC.jpg")) << refused.console;
}

// A first scan of coefficients that an earlier scan coded already adds
// nothing; libjpeg lets it pass when nothing was left to refine (these
// scans code their coefficients to the last bit), so each repeat would
// cost a pass over the picture. Once is one too many.
TEST(JpegFiles, ARepeatedScanIsRefused)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    JpegLayout layout;
    layout.width = 48;
    layout.height = 32;
    layout.gray = true;
    layout.rgb = photoPixel;
    layout.coefficientScans = 64;
    const Bytes file = makeJpeg(layout);
    ASSERT_EQ(convert({{"PIC.jpg", file}}, "PIC.jpg", {}).exitCode, 0);
    // The last scan, from its header to the end marker.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_NE(lastScan, 0u);
    const Bytes scan(file.begin() + static_cast<std::ptrdiff_t>(lastScan), file.end() - 2);
    for (int repeats : {1, 30}) {
        Bytes repeated(file.begin(), file.end() - 2);
        for (int r = 0; r < repeats; ++r)
            repeated.insert(repeated.end(), scan.begin(), scan.end());
        repeated.push_back(0xFF);
        repeated.push_back(0xD9);
        Outcome refused = convert({{"PIC.jpg", repeated}}, "PIC.jpg", {});
        EXPECT_TRUE(isRefusal(refused, {" error: Can't decode JPEG "}, "PIC.jpg")) << repeats << ": " << refused.console;
    }
}

// Arithmetic-coded data may stop short of its end; the library pads it
// without a word. Cut before the last row of blocks and given a new end
// marker it is an early end (within the last row, and between the scans
// of a progressive file, such a cut is a valid file).
TEST(JpegFiles, CutArithmeticCodedFilesAreRefused)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    for (bool progressive : {false, true}) {
        JpegLayout layout;
        layout.width = 64;
        layout.height = 256;   // 16 rows of blocks
        layout.rgb = photoPixel;
        layout.arithmetic = true;
        layout.progressive = progressive;
        const Bytes jpeg = makeJpeg(layout);
        uint32_t width = 0;
        uint32_t height = 0;
        Bytes rgb = decodeJpegReference(jpeg, 8, width, height);
        Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", {});
        Outcome whole = convert({{"PIC.jpg", jpeg}}, "PIC.jpg", {});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        EXPECT_TRUE(whole.pcx == reference.pcx);
        auto endedAt = [&](size_t size) {
            Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(size));
            cut.insert(cut.end(), {0xFF, 0xD9});
            return convert({{"PIC.jpg", cut}}, "PIC.jpg", {});
        };
        const size_t data = markerAt(jpeg, 0xDA);
        for (size_t size = data + 16; size + 2 < jpeg.size(); size += 23) {
            Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(size));
            Outcome refused = convert({{"PIC.jpg", cut}}, "PIC.jpg", {});
            ASSERT_TRUE(isRefusal(refused, {" error: Abnormal end of "}, "PIC.jpg")) << size << refused.console;
            if (!progressive && size < data + (jpeg.size() - data) * 85 / 100) {
                // Now and then the cut makes a bad code before the end is met.
                Outcome ended = endedAt(size);
                EXPECT_TRUE(isRefusal(ended, {" error: Abnormal end of ", " error: Can't decode JPEG "}, "PIC.jpg"))
                    << size << " of " << jpeg.size() << ": " << ended.console;
            }
        }
        // A third of the file, given a new end: the case of a download cut short.
        Outcome third = endedAt(jpeg.size() / 3);
        EXPECT_TRUE(isRefusal(third, {" error: Abnormal end of "}, "PIC.jpg")) << progressive << third.console;
    }
}

// Only the first EXIF segment counts; segments of other kinds before it
// are passed over.
TEST(JpegFiles, TheFirstExifSegmentGivesTheOrientation)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    auto exif = [](uint8_t tag) {
        return Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                     0x12, 0x01, 3, 0, 1, 0, 0, 0, tag, 0, 0, 0, 0, 0, 0, 0};
    };
    JpegLayout layout;
    layout.width = 120;
    layout.height = 80;
    layout.rgb = photoPixel;
    auto pcxOf = [](const JpegLayout& jpeg, const std::vector<std::string>& options) {
        Outcome outcome = convert({{"PIC.jpg", makeJpeg(jpeg)}}, "PIC.jpg", options);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
        return outcome.pcx;
    };
    const Bytes upright = pcxOf(layout, {});
    const Bytes right = pcxOf(layout, {"-r"});
    JpegLayout tagged = layout;
    const Bytes xmp(5000, 'x');
    tagged.markers = {{0xE1, xmp}, {0xE1, exif(6)}, {0xE1, exif(8)}, {0xE1, xmp}};
    EXPECT_TRUE(pcxOf(tagged, {}) == right);
    tagged.markers = {{0xE1, exif(1)}, {0xE1, exif(6)}};
    EXPECT_TRUE(pcxOf(tagged, {}) == upright);
}
} // namespace

} // namespace dithra::test

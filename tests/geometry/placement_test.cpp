// How the stored lines reach the canvas, in whole runs: the nearest
// placement (also with -q when -o keeps the size) upright, turned, centred,
// trimmed and cropped gives the rows worked out by hand, and it reads only
// the lines and pixels it samples: no output pixel comes from anything
// else.
#include "geometry/placement.h"
#include "support/pcx_expect.h"
#include "support/test_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

// Only the pixels the nearest placement samples are white: pixel x of line
// y when some output column u has x = u (w - 1) / (k - 1) and some output
// row i has y = i (h - 1) / (rows - 1). Every output pixel must come out
// white; one taken from a line or a column that is not sampled is black,
// and so is one never written (the canvas starts black).
std::vector<bool> sampled(int n, int k)
{
    std::vector<bool> used(static_cast<size_t>(n), false);
    for (int i = 0; i < k; ++i)
        used[static_cast<size_t>(i * (n - 1) / (k - 1))] = true;
    return used;
}

TEST(Placement, EveryOutputPixelComesFromASampledPixel)
{
    const int width = 700;
    const int height = 1500;
    MemoryPlatform platform;
    platform.files["S.bmp"] = makeGrayBmp(width, height, [](int, int) { return uint8_t{0}; });
    ASSERT_EQ(runWith(platform, {"S", "-t"}).exitCode, 0);
    const Bytes& probe = platform.files["S.pcx"];
    const int columns = static_cast<int>(word(probe, 8)) + 1;
    const int rows = static_cast<int>(word(probe, 10)) + 1;

    std::vector<bool> usedColumns = sampled(width, columns);
    // BMP lines are stored bottom first; the picture function is top first.
    std::vector<bool> usedLines = sampled(height, rows);
    platform.files["S.bmp"] = makeGrayBmp(width, height, [&](int x, int y) {
        bool used = usedColumns[static_cast<size_t>(x)] && usedLines[static_cast<size_t>(height - 1 - y)];
        return static_cast<uint8_t>(used ? 255 : 0);
    });
    ASSERT_EQ(runWith(platform, {"S", "-t", "-b"}).exitCode, 0);
    std::vector<Bytes> pcxRows = decodePcxRows(platform.files["S.pcx"]);
    ASSERT_EQ(pcxRows.size(), static_cast<size_t>(rows));
    for (size_t r = 0; r < pcxRows.size(); ++r) {
        for (int x = 0; x < columns; ++x) {
            const uint8_t byte = pcxRows[r][static_cast<size_t>(x / 8)];
            ASSERT_FALSE((byte >> (7 - x % 8)) & 1) << "row " << r << " column " << x;
        }
    }
}

} // namespace

TEST(Placement, TurnedCroppedTrimmedNegated)
{
    const std::vector<PictureCase> cases = {
        {"own size", {"-o", "-b"}, 16, 8, UPRIGHT},
        {"left", {"-o", "-b", "-l"}, 8, 16, TURNED_LEFT},
        {"right", {"-o", "-b", "-r"}, 8, 16, TURNED_RIGHT},
        {"negated", {"-o", "-b", "-n"}, 16, 8, NEGATED},
        // Square output pixels and an 8-row frame leave the picture its
        // size: 16 x 8 at offset 312, or the frame trimmed to it.
        {"centred", {"-p1", "-y8", "-b"}, 640, 8, CENTRED},
        {"trimmed", {"-p1", "-y8", "-b", "-t"}, 16, 8, UPRIGHT},
        // -o picks pixels even when -q asks for area averaging.
        {"-q with -o", {"-o", "-b", "-q"}, 16, 8, UPRIGHT},
        {"-q with -o, left", {"-o", "-b", "-q", "-l"}, 8, 16, TURNED_LEFT},
    };
    for (uint16_t bits : {uint16_t{8}, uint16_t{24}}) {
        for (const PictureCase& k : cases) {
            SCOPED_TRACE(k.name + ", " + std::to_string(bits) + " bits");
            PictureRun c = convertPicture(makeBmp(pictureIn(bits, false)), k.params);
            EXPECT_EQ(c.result.exitCode, 0) << c.result.console;
            EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(k.width, k.height), k.rows));
            expectRowWidths(c.file, k.rows, k.width);
        }
    }
}

TEST(Placement, OriginalSizeOfALargeSourceKeepsItsBottomLeft)
{
    // 700 x 500: -o keeps the first 640 pixels of the first 480 stored
    // lines, the bottom-left of the picture. Black only in the parts that
    // fall away: the top 20 rows and the right 60 columns.
    Bytes bmp = makeGrayBmp(700, 500, [](int x, int y) { return uint8_t(x >= 640 || y < 20 ? 0 : 255); });
    PictureRun c = convertPicture(bmp, {"-o", "-b"});
    ASSERT_EQ(c.result.exitCode, 0) << c.result.console;
    std::vector<Bytes> white(480, Bytes{0xFF, 0x00, 0xD1, 0x00});
    EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(640, 480), white));
}

} // namespace dithra::test

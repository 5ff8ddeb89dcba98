// A conversion reads only the lines and pixels the nearest placement
// samples; it must never take an output pixel from anything else.
#include "support/fixtures.h"

#include <gtest/gtest.h>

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

TEST(NearestSampling, EveryOutputPixelComesFromASampledPixel)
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
} // namespace dithra::test

// The limits of the picture sizes, met from both sides and with every
// rotation: the widest source and one pixel more, the highest one, width
// and height fields whose high 16 bits are set, pixel data offsets beyond
// the file and near 2^32, the smallest placed image and the largest frame.
//
// Every picture that passes is black, so that the output shows exactly
// the placed image: set bits inside the rectangle, clear ones outside.
// The frames and rectangles were worked out by hand from the geometry
// rules (640 x 200 frame, pixel aspect 1.2 unless given).
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>

namespace dithra::test {

namespace {

struct Frame {
    unsigned width, height;     // of the output file
    unsigned left, top;         // the placed image
    unsigned imageWidth, imageHeight;
};

struct Edge {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<std::string> options;
    std::optional<Frame> frame;  // nullopt: refused with refusalLine
    std::string refusalLine;
    int exitCode;
    uint32_t widthField = 0;     // above 0: stored instead of width
    uint32_t heightField = 0;
    int64_t dataOffset = -1;     // -1: right after the palette
    bool prefix = false;
};

constexpr uint32_t HIGH_BITS_WIDTH_8 = 0x00010008;
constexpr uint32_t HIGH_BITS_HEIGHT_8 = 0x00030008;

const std::string TOO_LARGE = "\a error: Too large X_size IN.bmp\r\n";
const std::string TOO_SMALL = "\a error: Too small output size\r\n";
const std::string BAD_SIZE = "\a error: Bad picture size IN.bmp\r\n";
// The first line's dot, then the line end and the refusal.
const std::string BEYOND = " Convert: IN.bmp -> OUT.pcx\r\n Mapping .\r\n\a error: Abnormal end of IN.bmp\r\n";

const std::vector<Edge>& edges()
{
    static const std::vector<Edge> all = {
        // The widest source: 2048 x 80 gives a ratio of 30.72 (640 x 21);
        // turned, 0.046875 of 200 rows is 9 columns.
        {"Width2048", 2048, 80, {}, Frame{640, 200, 0, 89, 640, 21}, "", 0},
        {"Width2048Quality", 2048, 80, {"-q"}, Frame{640, 200, 0, 89, 640, 21}, "", 0},
        {"Width2048Left", 2048, 80, {"-l"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        {"Width2048RightQuality", 2048, 80, {"-r", "-q"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        // One pixel wider is reduced by 2 to 1025 x 40, the same shape.
        {"Width2049", 2049, 80, {}, Frame{640, 200, 0, 89, 640, 21}, "", 0},
        {"Width2049Left", 2049, 80, {"-l"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        {"Width2049Right", 2049, 80, {"-r"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        // The highest source: kept at its size it is cut to 480 rows (or,
        // turned, 640 columns); fitted, 8 pixels across are far too few.
        {"Height32767Original", 8, 32767, {"-o"}, Frame{8, 480, 0, 0, 8, 480}, "", 0},
        {"Height32767OriginalLeft", 8, 32767, {"-o", "-l"}, Frame{640, 8, 0, 0, 640, 8}, "", 0},
        {"Height32767OriginalRight", 8, 32767, {"-o", "-r", "-q"}, Frame{640, 8, 0, 0, 640, 8}, "", 0},
        {"Height32767Fitted", 8, 32767, {}, std::nullopt, TOO_SMALL, 2},
        {"Height32767FittedLeft", 8, 32767, {"-l"}, std::nullopt, TOO_SMALL, 2},
        // 456 x 32767 into 480 rows: 480 x 547.2 / 32767 = 8.016 columns,
        // the narrowest that passes; turned, 640 / 86.23 = 7.4 rows do not.
        {"Height32767Narrowest", 456, 32767, {"-y480"}, Frame{640, 480, 316, 0, 8, 480}, "", 0},
        {"Height32767NarrowestLeft", 456, 32767, {"-y480", "-l"}, std::nullopt, TOO_SMALL, 2},
        // Higher is kept with -o: the crop takes the first lines as stored.
        {"Height32768", 8, 32768, {"-o"}, Frame{8, 480, 0, 0, 8, 480}, "", 0},
        // The size fields are read whole: 196,616 lines are beyond any
        // reader; 131,071 or 65,536 pixels wide, 8 lines reduce to one.
        {"SizeFieldsHighBits", 8, 8, {}, std::nullopt, BAD_SIZE, 2, HIGH_BITS_WIDTH_8, HIGH_BITS_HEIGHT_8},
        {"SizeFieldsHighBitsLeft", 8, 8, {"-l"}, std::nullopt, BAD_SIZE, 2, HIGH_BITS_WIDTH_8, HIGH_BITS_HEIGHT_8},
        {"SizeFieldsHighBitsRightOriginal", 8, 8, {"-r", "-o"}, std::nullopt, BAD_SIZE, 2, HIGH_BITS_WIDTH_8, HIGH_BITS_HEIGHT_8},
        {"WidthField131071", 8, 8, {}, std::nullopt, TOO_SMALL, 2, 0x0001FFFF},
        {"WidthField65536", 8, 8, {"-l"}, std::nullopt, TOO_SMALL, 2, 0x00010000},
        // Pixel data that is not in the file: the first line cannot be read.
        {"DataOffsetBeyondFile", 8, 8, {}, std::nullopt, BEYOND, 2, 0, 0, 100000},
        {"DataOffsetNear2To32", 8, 8, {"-l"}, std::nullopt, BEYOND, 2, 0, 0, 0xFFFFFFFF},
        // 0xFFFFFF80 + 128 is 2^32, which is 0 in 32 bits: the start of the
        // file, whose bytes would make eight whole lines.
        {"DataOffsetWrapsBehindPrefix", 8, 8, {}, std::nullopt, BEYOND, 2, 0, 0, 0xFFFFFF80, true},
        {"DataOffsetWrapsBehindPrefixRight", 8, 8, {"-r"}, std::nullopt, BEYOND, 2, 0, 0, 0xFFFFFF80, true},
        // The smallest placed image, 8 x 8, and one pixel less.
        {"Smallest8x8Original", 8, 8, {"-o"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8OriginalLeft", 8, 8, {"-o", "-l", "-q"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8OriginalRight", 8, 8, {"-o", "-r"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8Frame", 8, 8, {"-x8", "-y8", "-p1"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8FrameLeftQuality", 8, 8, {"-x8", "-y8", "-p1", "-l", "-q"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8FrameRight", 8, 8, {"-x8", "-y8", "-p1", "-r"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"FrameWithTallPixels", 8, 8, {"-x8", "-y8"}, std::nullopt, TOO_SMALL, 2},  // 8 / 1.2 = 6.7 rows
        {"Original7Wide", 7, 8, {"-o"}, std::nullopt, TOO_SMALL, 2},
        {"Original7HighLeft", 8, 7, {"-o", "-l"}, std::nullopt, TOO_SMALL, 2},
        // The largest frame, 640 x 480: the ratios are equal, which fills it.
        {"Largest640x480", 640, 480, {"-y480", "-p1"}, Frame{640, 480, 0, 0, 640, 480}, "", 0},
        {"Largest640x480Quality", 640, 480, {"-y480", "-p1", "-q"}, Frame{640, 480, 0, 0, 640, 480}, "", 0},
        {"Largest640x480Left", 640, 480, {"-y480", "-p1", "-l"}, Frame{640, 480, 140, 0, 360, 480}, "", 0},
        {"Largest640x480Right", 640, 480, {"-y480", "-p1", "-r", "-q"}, Frame{640, 480, 140, 0, 360, 480}, "", 0},
        {"Largest800x600Original", 800, 600, {"-o"}, Frame{640, 480, 0, 0, 640, 480}, "", 0},
        {"Largest800x600OriginalLeft", 800, 600, {"-o", "-l"}, Frame{600, 480, 0, 0, 600, 480}, "", 0},
        {"Largest800x600OriginalRight", 800, 600, {"-o", "-r", "-q"}, Frame{600, 480, 0, 0, 600, 480}, "", 0},
    };
    return all;
}

void put32(Bytes& bmp, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bmp[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A black one-bit picture (palette entry 0 is black).
Bytes edgePicture(const Edge& edge)
{
    BmpLayout layout;
    layout.bits = 1;
    layout.width = edge.width;
    layout.height = edge.height;
    layout.prefix = edge.prefix;
    Bytes bmp = makeBmp(layout);
    size_t base = edge.prefix ? 128 : 0;
    if (edge.dataOffset >= 0)
        put32(bmp, base + 10, static_cast<uint32_t>(edge.dataOffset));
    if (edge.widthField > 0)
        put32(bmp, base + 18, edge.widthField);
    if (edge.heightField > 0)
        put32(bmp, base + 22, edge.heightField);
    return bmp;
}

void PrintTo(const Edge& edge, std::ostream* out)
{
    *out << edge.name;
}

class EdgeLimits : public ::testing::TestWithParam<Edge> {};

TEST_P(EdgeLimits, PlacesExactlyTheRectangleOrRefuses)
{
    const Edge& edge = GetParam();
    MemoryPlatform platform;
    platform.files["IN.bmp"] = edgePicture(edge);
    std::vector<std::string> params{"IN.bmp", "OUT.pcx"};
    params.insert(params.end(), edge.options.begin(), edge.options.end());
    RunResult run = runWith(platform, params);

    EXPECT_EQ(run.exitCode, edge.exitCode);
    if (!edge.frame) {
        EXPECT_EQ(run.console, bannerLine() + edge.refusalLine);
        return;
    }
    const Frame& frame = *edge.frame;
    // A source wider than 2,048 is reduced by k first; the progress line
    // counts the lines of the reduced source.
    const int k = std::max(1, (edge.width + 2047) / 2048);
    unsigned lines = static_cast<unsigned>((edge.height + k - 1) / k);
    EXPECT_NE(run.console.find(" Mapping " + std::string((lines + 15) / 16, '.') + "\r\n"), std::string::npos);

    ASSERT_EQ(platform.files.count("OUT.pcx"), 1u) << run.console;
    const Bytes& pcx = platform.files["OUT.pcx"];
    ASSERT_GE(pcx.size(), 128u);
    EXPECT_EQ(word(pcx, 8) + 1, frame.width);
    EXPECT_EQ(word(pcx, 10) + 1, frame.height);
    std::vector<Bytes> rows = decodePcxRows(pcx);
    ASSERT_EQ(rows.size(), frame.height);
    unsigned wrongPixels = 0;
    for (unsigned y = 0; y < frame.height; ++y) {
        ASSERT_EQ(rows[y].size(), (frame.width + 7) / 8) << "row " << y;
        for (unsigned x = 0; x < frame.width; ++x) {
            bool black = (rows[y][x / 8] >> (7 - x % 8)) & 1;
            bool inside = x >= frame.left && x < frame.left + frame.imageWidth && y >= frame.top &&
                          y < frame.top + frame.imageHeight;
            if (black != inside && wrongPixels++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " should be black" : " should be white");
        }
    }
    EXPECT_EQ(wrongPixels, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EdgeLimits, ::testing::ValuesIn(edges()),
                         [](const ::testing::TestParamInfo<Edge>& param) { return std::string(param.param.name); });

} // namespace

} // namespace dithra::test

// PNG files as whole runs: each colour type and depth, interlaced or not,
// places as the Q0 picture of the same pixels over white; an interlaced
// picture beyond the memory is refused; the eXIf chunk turns the picture;
// pipes give the same picture. (The stream's own checks of the bytes are
// png_stream_test.cpp's.)
#include "input/png_source.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace dithra::test {

namespace {

class PngFormats : public ::testing::TestWithParam<std::tuple<uint8_t, uint8_t>> {};

TEST_P(PngFormats, PlaceAsTheQ0OfTheirPixelsOverWhite)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    auto [colourType, depth] = GetParam();
    for (bool interlaced : {false, true}) {
        PngLayout png = pngOf(colourType, depth, interlaced);
        std::string what = "type " + std::to_string(colourType) + " depth " + std::to_string(depth) +
                           (interlaced ? " interlaced" : "");
        expectPlacedAsQ0(what, "PIC.png", makePng(png), pngShownRgb(png), png.width, png.height);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndDepth, PngFormats,
                         ::testing::Values(std::tuple<uint8_t, uint8_t>{0, 1}, std::tuple<uint8_t, uint8_t>{0, 2},
                                           std::tuple<uint8_t, uint8_t>{0, 4}, std::tuple<uint8_t, uint8_t>{0, 8},
                                           std::tuple<uint8_t, uint8_t>{0, 16}, std::tuple<uint8_t, uint8_t>{2, 8},
                                           std::tuple<uint8_t, uint8_t>{2, 16}, std::tuple<uint8_t, uint8_t>{3, 1},
                                           std::tuple<uint8_t, uint8_t>{3, 2}, std::tuple<uint8_t, uint8_t>{3, 4},
                                           std::tuple<uint8_t, uint8_t>{3, 8}, std::tuple<uint8_t, uint8_t>{4, 8},
                                           std::tuple<uint8_t, uint8_t>{4, 16}, std::tuple<uint8_t, uint8_t>{6, 8},
                                           std::tuple<uint8_t, uint8_t>{6, 16}),
                         [](const ::testing::TestParamInfo<std::tuple<uint8_t, uint8_t>>& row) {
                             return "Type" + std::to_string(std::get<0>(row.param)) + "Depth" +
                                    std::to_string(std::get<1>(row.param));
                         });


TEST(PngFiles, InterlacedPicturesBeyondTheMemoryAreRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout layout = pngOf(2, 8, true);
    layout.width = 300;
    layout.height = 300;   // 360,000 bytes as RGBA
    const Bytes png = makePng(layout);
    Outcome scarce = convert({{"PIC.png", png}}, "PIC.png", {}, 300000);
    EXPECT_EQ(scarce.exitCode, 1);
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.png (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    // Streamed, the same picture needs a line only.
    layout.interlaced = false;
    EXPECT_EQ(convert({{"PIC.png", makePng(layout)}}, "PIC.png", {}, 300000).exitCode, 0);
}

// The eXIf chunk's orientation turns the picture as a JPEG's does.
TEST(PngFiles, ExifOrientationTurnsThePicture)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout layout = pngOf(2, 8, false);
    auto pcxOf = [](const PngLayout& png, const std::vector<std::string>& options) {
        Outcome outcome = convert({{"PIC.png", makePng(png)}}, "PIC.png", options);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
        return outcome.pcx;
    };
    auto exif = [](uint8_t tag) {
        return Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, tag, 0, 0, 0, 0, 0, 0, 0, 0};
    };
    PngLayout turned = layout;
    turned.beforeData = {{"eXIf", exif(6)}};
    EXPECT_TRUE(pcxOf(turned, {}) == pcxOf(layout, {"-r"}));
    EXPECT_TRUE(pcxOf(turned, {"-l"}) == pcxOf(layout, {}));
    turned.beforeData = {{"eXIf", exif(8)}};
    EXPECT_TRUE(pcxOf(turned, {"-q"}) == pcxOf(layout, {"-l", "-q"}));
    EXPECT_FALSE(pcxOf(layout, {}) == pcxOf(layout, {"-l"}));
}

// Palette and gray files through a pipe that gives a few bytes a read.
TEST(PngFiles, PipesGiveTheSamePicture)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    for (auto [type, depth] : {std::pair<uint8_t, uint8_t>{3, 2}, {0, 1}, {2, 8}}) {
        for (bool interlaced : {false, true}) {
            PngLayout layout = pngOf(type, depth, interlaced);
            layout.textChunk = true;
            const Bytes png = makePng(layout);
            Outcome whole = convert({{"PIC.png", png}}, "PIC.png", {});
            ASSERT_EQ(whole.exitCode, 0) << whole.console;
            for (size_t chunk : {1u, 2u, 7u, 200u}) {
                MemoryPlatform platform;
                platform.files["PIC.png"] = png;
                platform.readChunk = chunk;
                RunResult run = runWith(platform, {"PIC.png", "OUT.pcx"});
                EXPECT_EQ(run.exitCode, 0) << run.console;
                EXPECT_TRUE(platform.files["OUT.pcx"] == whole.pcx) << int(type) << " " << chunk;
            }
        }
    }
}
} // namespace

} // namespace dithra::test

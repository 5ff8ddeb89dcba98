// QOI files as whole runs: RGB and RGBA of every op place as the Q0
// picture of their pixels (alpha over white); ops that stop early, overrun
// the picture or lose the end marker are refused before anything is
// decoded; the memory held is checked; a build without libqoi says so.
#include "input/qoi_source.h"
#include "support/conversions.h"
#include "support/small_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

constexpr uint32_t WIDTH = 53;
constexpr uint32_t HEIGHT = 31;

uint8_t overWhiteByHand(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// Flat stretches (runs), colours seen before (index), small steps (diff,
// luma), jumps (RGB) and changes of alpha (RGBA).
Rgba photoPixel(uint32_t x, uint32_t y)
{
    if (y % 7 == 0)
        return {10, 200, 30, 255};
    if (x % 11 < 3)
        return {static_cast<uint8_t>(100 + x), static_cast<uint8_t>(50 + x), static_cast<uint8_t>(y), 255};
    if (x % 11 < 6)
        return {static_cast<uint8_t>(100 + x * 5), static_cast<uint8_t>(100 + x * 4), static_cast<uint8_t>(100 + x * 6), 255};
    if (x % 11 < 8)
        return {static_cast<uint8_t>(x * 37 + y * 91), static_cast<uint8_t>(x * y), static_cast<uint8_t>(255 - x), 255};
    return {static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 90, static_cast<uint8_t>(x * 23 + y * 7)};
}

QoiLayout layoutOf(uint8_t channels)
{
    QoiLayout layout;
    layout.width = WIDTH;
    layout.height = HEIGHT;
    layout.channels = channels;
    layout.rgba = photoPixel;
    return layout;
}

Bytes shownPixels(const QoiLayout& layout)
{
    Bytes rgb;
    for (uint32_t y = 0; y < layout.height; ++y)
        for (uint32_t x = 0; x < layout.width; ++x) {
            Rgba p = layout.rgba(x, y);
            const uint8_t a = layout.channels == 4 ? p[3] : 255;
            rgb.insert(rgb.end(), {overWhiteByHand(p[0], a), overWhiteByHand(p[1], a), overWhiteByHand(p[2], a)});
        }
    return rgb;
}

// The first byte of each op the encoder chose, by its kind.
std::vector<unsigned> opKinds(const Bytes& qoi)
{
    std::vector<unsigned> kinds(6, 0);   // run, index, diff, luma, RGB, RGBA
    for (size_t at = 14; at + 8 < qoi.size();) {
        const uint8_t op = qoi[at];
        if (op == 0xFE) {
            ++kinds[4];
            at += 4;
        } else if (op == 0xFF) {
            ++kinds[5];
            at += 5;
        } else {
            const unsigned kind = op >> 6;
            ++kinds[kind == 3 ? 0 : kind == 0 ? 1 : kind == 1 ? 2 : 3];
            at += kind == 2 ? 2 : 1;
        }
    }
    return kinds;
}

TEST(QoiFiles, RgbAndRgbaPlaceAsTheQ0OfTheirPixels)
{
    if (!QOI_FORMAT.built)
        GTEST_SKIP() << "built without libqoi";
    for (uint8_t channels : {uint8_t{3}, uint8_t{4}}) {
        for (uint8_t colourSpace : {uint8_t{0}, uint8_t{1}}) {
            QoiLayout layout = layoutOf(channels);
            layout.colourSpace = colourSpace;
            const Bytes qoi = makeQoi(layout);
            const std::vector<unsigned> kinds = opKinds(qoi);
            for (size_t k = 0; k < kinds.size(); ++k) {
                if (k != 5 || channels == 4) {
                    ASSERT_GT(kinds[k], 0u) << "the fixture uses op kind " << k;
                }
            }
            const std::string what = std::to_string(channels) + " channels, colour space " + std::to_string(colourSpace);
            expectPlacedAsQ0(what, "PIC.qoi", qoi, shownPixels(layout), WIDTH, HEIGHT);
            expectSameThroughPipes(what, "PIC.qoi", qoi);
        }
    }
}

TEST(QoiFiles, EveryCutIsRefused)
{
    if (!QOI_FORMAT.built)
        GTEST_SKIP() << "built without libqoi";
    QoiLayout layout = layoutOf(4);
    layout.width = 9;
    layout.height = 6;
    const Bytes qoi = makeQoi(layout);
    ASSERT_EQ(convert({{"PIC.qoi", qoi}}, "PIC.qoi", {}).exitCode, 0);
    for (size_t size = 0; size < qoi.size(); ++size) {
        Outcome cut = convert({{"PIC.qoi", Bytes(qoi.begin(), qoi.begin() + static_cast<ptrdiff_t>(size))}}, "PIC.qoi", {});
        ASSERT_TRUE(isRefusal(cut, {" error: Abnormal end of ", " error: Unknown picture format "}, "PIC.qoi"))
            << size << " of " << qoi.size() << ": " << cut.console;
    }
}

TEST(QoiFiles, DamagedFilesAreRefusedBeforeTheyAreDecoded)
{
    if (!QOI_FORMAT.built)
        GTEST_SKIP() << "built without libqoi";
    QoiLayout flat = layoutOf(3);
    flat.width = 10;
    flat.height = 10;
    flat.rgba = [](uint32_t, uint32_t) { return Rgba{1, 2, 3, 255}; };
    // The header, a luma op and runs of 62 and 37 (100 pixels), the end
    // marker.
    const Bytes good = makeQoi(flat);
    ASSERT_EQ(good.size(), 14u + 2 + 2 + 8);
    ASSERT_EQ(convert({{"PIC.qoi", good}}, "PIC.qoi", {}).exitCode, 0);
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        std::string message;
    };
    const Case cases[] = {
        {"five channels", 12, 5, " error: Can't decode QOI "},
        {"colour space 2", 13, 2, " error: Can't decode QOI "},
        {"the last run overruns the picture", 17, 0xC0 | 40, " error: Can't decode QOI "},
        {"the end marker is wrong", 25, 2, " error: Can't decode QOI "},
        {"the ops stop early, the marker kept", 17, 0xC0 | 20, " error: Abnormal end of "},
        {"no width", 7, 0, " error: Bad picture size "},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.offset] = c.value;
        if (c.offset == 7)
            bad[4] = bad[5] = bad[6] = 0;
        Outcome refused = convert({{"PIC.qoi", bad}}, "PIC.qoi", {});
        EXPECT_TRUE(isRefusal(refused, {c.message}, "PIC.qoi")) << c.what << ": " << refused.console;
    }
}

// The file and its pixels are held whole: within what the machine has, and
// a header's promise alone costs nothing until the file bears it out.
TEST(QoiFiles, WhatIsHeldIsBoundedByTheMemoryAndTheFile)
{
    if (!QOI_FORMAT.built)
        GTEST_SKIP() << "built without libqoi";
    QoiLayout layout = layoutOf(4);
    layout.width = 300;
    layout.height = 300;   // 360,000 bytes of pixels
    const Bytes qoi = makeQoi(layout);
    Outcome scarce = convert({{"PIC.qoi", qoi}}, "PIC.qoi", {}, 700000);
    EXPECT_EQ(scarce.exitCode, 1) << scarce.console;
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.qoi (1 MiB)\r\n"), std::string::npos)
        << scarce.console;

    // 19,999 x 20,000 RGBA in a few bytes: refused at the file's end, not
    // decoded into 1.6 GB; then the library's own limit of 400 million
    // pixels.
    Bytes huge = makeQoi(layoutOf(4));
    huge[4] = huge[8] = 0;
    huge[5] = huge[9] = 0;
    huge[6] = huge[10] = 0x4E;
    huge[7] = 0x1F;
    huge[11] = 0x20;
    Outcome promised = convert({{"PIC.qoi", huge}}, "PIC.qoi", {}, uint64_t{1} << 36);
    EXPECT_TRUE(isRefusal(promised, {" error: Abnormal end of "}, "PIC.qoi")) << promised.console;
    huge[7] = 0x20;
    Outcome beyond = convert({{"PIC.qoi", huge}}, "PIC.qoi", {}, uint64_t{1} << 36);
    EXPECT_TRUE(isRefusal(beyond, {" error: Can't decode QOI "}, "PIC.qoi")) << beyond.console;
}

TEST(QoiFiles, WithoutTheLibraryAQoiFileIsRefusedSayingSo)
{
    if (QOI_FORMAT.built)
        GTEST_SKIP() << "built with libqoi";
    Outcome refused = convert({{"PIC.qoi", makeQoi(layoutOf(3))}}, "PIC.qoi", {});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.console, bannerLine() + "\a error: Built without QOI support, can't read PIC.qoi\r\n");
}

} // namespace

} // namespace dithra::test

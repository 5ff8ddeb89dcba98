// Every length a file can be cut to, from nothing to one byte short: each
// cut must end the run with the refusal that belongs to where it falls.
// A cut before the signature is complete is no BMP at all; one inside the
// headers or the palette is an abnormal end before anything is converted;
// one inside the pixels ends the " Mapping " line after the dots of the
// lines begun.
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace dithra::test {

namespace {

// 8 bits, 16 x 40: 54 + 1024 header and palette bytes, lines of 16 bytes,
// so that a cut in line 16 or later shows a second dot.
constexpr size_t PIXELS_AT = 54 + 1024;
constexpr size_t LINE_BYTES = 16;
constexpr size_t LINES = 40;

std::string bmpOutcome(size_t length)
{
    const std::string banner = bannerLine();
    if (length < 2)
        return banner + "\a error: Not a BMP file IN.bmp\r\n";
    if (length < PIXELS_AT)
        return banner + "\a error: Abnormal end of IN.bmp\r\n";
    size_t line = (length - PIXELS_AT) / LINE_BYTES;
    return banner + " Convert: IN.bmp -> OUT.pcx\r\n Mapping " + std::string(line / 16 + 1, '.') +
           "\r\n\a error: Abnormal end of IN.bmp\r\n";
}

TEST(Truncation, EveryCutOfABmp)
{
    Bytes whole = makeGrayBmp(16, LINES, [](int x, int y) { return static_cast<uint8_t>(x * y); });
    ASSERT_EQ(whole.size(), PIXELS_AT + LINES * LINE_BYTES);
    for (size_t length = 0; length < whole.size(); ++length) {
        MemoryPlatform platform;
        platform.files["IN.bmp"] = Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        RunResult run = runWith(platform, {"IN.bmp", "OUT.pcx"});
        ASSERT_EQ(run.exitCode, 2) << "cut to " << length;
        ASSERT_EQ(run.console, bmpOutcome(length)) << "cut to " << length;
        ASSERT_EQ(platform.files.count("OUT.pcx"), 0u) << "cut to " << length;
    }
}

// The same picture behind the 128-byte prefix: with fewer than 130 bytes
// there is no signature at 128 either.
TEST(Truncation, EveryCutOfAPrefixedBmp)
{
    BmpLayout layout;
    layout.bits = 4;
    layout.width = 6;
    layout.height = 20;
    layout.prefix = true;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>((x + y) & 15); };
    Bytes whole = makeBmp(layout);
    constexpr size_t PREFIXED_PIXELS_AT = 128 + 54 + 64;
    constexpr size_t PREFIXED_LINE_BYTES = 4;  // 6 pixels in 3 bytes, padded to 4
    ASSERT_EQ(whole.size(), PREFIXED_PIXELS_AT + 20 * PREFIXED_LINE_BYTES);
    for (size_t length = 0; length < whole.size(); ++length) {
        MemoryPlatform platform;
        platform.files["IN.bmp"] = Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        RunResult run = runWith(platform, {"IN.bmp", "OUT.pcx", "-l"});
        std::string expected = bannerLine();
        if (length < 130)
            expected += "\a error: Not a BMP file IN.bmp\r\n";
        else if (length < PREFIXED_PIXELS_AT)
            expected += "\a error: Abnormal end of IN.bmp\r\n";
        else
            expected += " Convert: IN.bmp -> OUT.pcx\r\n Mapping " +
                        std::string((length - PREFIXED_PIXELS_AT) / PREFIXED_LINE_BYTES / 16 + 1, '.') +
                        "\r\n\a error: Abnormal end of IN.bmp\r\n";
        ASSERT_EQ(run.exitCode, 2) << "cut to " << length;
        ASSERT_EQ(run.console, expected) << "cut to " << length;
    }
}

// A Q0 picture of 10 x 33 pixels: lines of 30 bytes, the third dot for
// line 32.
TEST(Truncation, EveryCutOfAQ0)
{
    Bytes whole = makeQ0(10, 33, [](int x, int y) { return Rgb{uint8_t(x), uint8_t(y), 9}; });
    std::string size = "q0\r\n10 33\r\n";
    for (size_t length = 0; length < whole.size(); ++length) {
        MemoryPlatform platform;
        platform.files["IN.Q0"] = Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        platform.files["IN.fal"] = Bytes(size.begin(), size.end());
        RunResult run = runWith(platform, {"IN.Q0", "OUT.pcx", "-q"});
        ASSERT_EQ(run.exitCode, 2) << "cut to " << length;
        ASSERT_EQ(run.console, bannerLine() + " Convert: IN.Q0 -> OUT.pcx\r\n Mapping " +
                                   std::string(length / 30 / 16 + 1, '.') + "\r\n\a error: Abnormal end of IN.Q0\r\n")
            << "cut to " << length;
    }
}

} // namespace

} // namespace dithra::test

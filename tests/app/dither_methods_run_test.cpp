// The -d methods in whole runs over the in-memory platform: the console and
// the PCX bytes of a flat gray with the Bayer matrix, every method in every
// frame, rotation and option, -b unchanged by -d, and the preview showing
// what the file would hold.
#include "support/fixtures.h"
#include "support/pcx_expect.h"
#include "tone/dither_methods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

using Params = std::vector<std::string>;

// Every -d spelling but the default's: each method of the table after the
// classic one, and in linear light each that spreads an error.
std::vector<std::string> otherMethods()
{
    std::vector<std::string> options;
    for (const DitherMethod& method : DITHER_METHODS.subspan(1))
        options.push_back("-d" + std::string(method.name));
    for (const DitherMethod& method : DITHER_METHODS)
        if (method.spreadsError)
            options.push_back("-d" + std::string(method.name) + "-linear");
    return options;
}

const std::vector<std::string> METHODS = otherMethods();

std::string progress(const std::string& title, int dots)
{
    return title + std::string(static_cast<size_t>(dots), '.') + "\r\n";
}

std::string describe(const Params& params)
{
    std::string d;
    for (const std::string& p : params)
        d += "[" + p + "]";
    return d;
}

Bytes busyPicture()
{
    return makeGrayBmp(120, 90, [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 3) % 256); });
}

struct Converted {
    RunResult result;
    Bytes pcx;
};

Converted convert(const Bytes& bmp, const Params& options)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = bmp;
    Params params = {"PIC"};
    params.insert(params.end(), options.begin(), options.end());
    Converted converted;
    converted.result = runWith(platform, params);
    converted.pcx = platform.files["PIC.pcx"];
    return converted;
}

} // namespace

// A flat gray of 128 at its own size through the Bayer matrix is a
// checkerboard with white where column + row is even: set (black) bits at
// the odd columns of even rows, 0x55, and at the even columns of odd rows,
// 0xAA. Every row of the 640 x 200 frame, and the console line by line.
TEST(DitherMethodRun, BayerCheckerboardByteForByte)
{
    Converted c = convert(makeGrayBmp(640, 200, [](int, int) { return uint8_t{128}; }), {"-o", "-dbayer"});
    ASSERT_EQ(c.result.exitCode, 0) << c.result.console;
    EXPECT_EQ(c.result.console, bannerLine() + " Convert: PIC.bmp -> PIC.pcx\r\n" + progress(" Mapping ", 13) +
                                    progress(" Dithering ", 13) + progress(" Coding ", 13));
    ASSERT_GE(c.pcx.size(), 128u);
    EXPECT_EQ(Bytes(c.pcx.begin(), c.pcx.begin() + 128), expectedPcxHeader(640, 200));
    std::vector<Bytes> rows = decodePcxRows(c.pcx);
    ASSERT_EQ(rows.size(), 200u);
    for (size_t y = 0; y < rows.size(); ++y)
        ASSERT_EQ(rows[y], Bytes(80, y % 2 == 0 ? 0x55 : 0xAA)) << "row " << y;
    // Two rows of 80 equal bytes each encode as runs of 63 and 17.
    EXPECT_EQ(c.pcx.size(), 128u + 200u * 4u);
}

// The specified diffusion leaves the last row to the packing and gives no
// dot for it; the methods decide it and give its dot: a 640 x 193 picture
// at its own size has its last row at 192.
TEST(DitherMethodRun, DotForTheLastRow)
{
    Bytes bmp = makeGrayBmp(640, 193, [](int x, int) { return static_cast<uint8_t>(x % 256); });
    Converted classic = convert(bmp, {"-o"});
    Converted fs = convert(bmp, {"-o", "-dfs"});
    ASSERT_EQ(fs.result.exitCode, 0);
    EXPECT_NE(classic.result.console.find(progress(" Dithering ", 12)), std::string::npos) << classic.result.console;
    EXPECT_NE(fs.result.console.find(progress(" Dithering ", 13)), std::string::npos) << fs.result.console;
}

// -dclassic is the default, byte for byte; -b runs no method, so with it
// any -d gives the plain threshold's file and console.
TEST(DitherMethodRun, ClassicIsTheDefaultAndThresholdIgnoresTheMethod)
{
    const Bytes bmp = busyPicture();
    Converted plain = convert(bmp, {});
    Converted classic = convert(bmp, {"-dclassic"});
    EXPECT_EQ(classic.result.console, plain.result.console);
    EXPECT_EQ(classic.pcx, plain.pcx);
    Converted threshold = convert(bmp, {"-b"});
    for (const std::string& method : METHODS) {
        Converted withMethod = convert(bmp, {method, "-b"});
        EXPECT_EQ(withMethod.result.console, threshold.result.console) << method;
        EXPECT_EQ(withMethod.pcx, threshold.pcx) << method;
    }
}

// Every method in every frame, rotation and option: the run ends well, the
// file has the frame's size, the margins stay white, and the picture is
// not the classic one.
TEST(DitherMethodRun, EveryMethodInEveryMode)
{
    struct Mode {
        Params options;
        unsigned width, height;  // the frame in the file
    };
    const Mode modes[] = {
        {{}, 640, 200},          {{"-l"}, 640, 200},  {{"-r"}, 640, 200},   {{"-t"}, 320, 200},
        {{"-x100", "-y300"}, 100, 300}, {{"-y480"}, 640, 480}, {{"-o"}, 120, 90}, {{"-q"}, 640, 200},
        {{"-s"}, 640, 200},      {{"-i"}, 640, 200},  {{"-q", "-r", "-s", "-y480"}, 640, 480},
    };
    const Bytes bmp = busyPicture();
    for (const Mode& mode : modes) {
        Converted classic = convert(bmp, mode.options);
        ASSERT_EQ(classic.result.exitCode, 0) << describe(mode.options);
        for (const std::string& method : METHODS) {
            Params options = mode.options;
            options.push_back(method);
            Converted c = convert(bmp, options);
            ASSERT_EQ(c.result.exitCode, 0) << describe(options) << c.result.console;
            EXPECT_NE(c.result.console.find(" Dithering "), std::string::npos) << describe(options);
            ASSERT_GE(c.pcx.size(), 128u) << describe(options);
            EXPECT_EQ(word(c.pcx, 8) + 1, mode.width) << describe(options);
            EXPECT_EQ(word(c.pcx, 10) + 1, mode.height) << describe(options);
            EXPECT_NE(c.pcx, classic.pcx) << describe(options);
            std::vector<Bytes> rows = decodePcxRows(c.pcx);
            ASSERT_EQ(rows.size(), mode.height) << describe(options);
            if (mode.options.empty())  // 120 x 90 fills 320 x 200: columns 160 to 479
                for (const Bytes& row : rows) {
                    EXPECT_EQ(row[0], 0) << describe(options);
                    EXPECT_EQ(row[79], 0) << describe(options);
                }
        }
    }
}

// -n inverts what the method made; the preview shows the same rows the
// file would hold.
TEST(DitherMethodRun, NegativeAndPreviewShowTheMethod)
{
    const Bytes bmp = busyPicture();
    for (const std::string& method : METHODS) {
        Converted c = convert(bmp, {method});
        Converted negative = convert(bmp, {method, "-n"});
        std::vector<Bytes> rows = decodePcxRows(c.pcx);
        std::vector<Bytes> negativeRows = decodePcxRows(negative.pcx);
        ASSERT_EQ(rows.size(), 200u);
        ASSERT_EQ(negativeRows.size(), 200u);
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < 80; ++x)
                ASSERT_EQ(negativeRows[y][x], static_cast<uint8_t>(~rows[y][x])) << method << " " << x << "," << y;

        MemoryPlatform platform;
        platform.files["PIC.bmp"] = bmp;
        RunResult preview = runWith(platform, {"PIC", "-v", method});
        ASSERT_EQ(preview.exitCode, 0) << preview.console;
        ASSERT_EQ(platform.previewCalls.size(), 5u);
        const Bytes& picture = platform.previewCalls[2].picture;
        ASSERT_EQ(picture.size(), 8u + 200u * 80u);
        for (size_t y = 0; y < 200; ++y)
            ASSERT_EQ(Bytes(picture.begin() + 8 + static_cast<long>(y * 80), picture.begin() + 8 + static_cast<long>((y + 1) * 80)),
                      rows[y]) << method << " row " << y;
    }
}

} // namespace dithra::test

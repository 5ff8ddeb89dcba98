// Runs that take their lines from a replay: each file of every format the
// test support makes is converted under a sequence of option sets, once
// with one replay kept across the sequence (as the page keeps it) and once
// as the command line runs, from the file alone. The console, the exit code
// and the PCX file must be the same at every step; the options that change
// nothing of the decode must replay, and the ones that change a JPEG's
// scale must decode again.
#include "app/run.h"
#include "input/jpeg_source.h"
#include "input/line_replay.h"
#include "input/png_source.h"
#include "input/qoi_source.h"
#include "support/bmp_variants.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"
#include "support/small_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

Outcome convertWithReplay(const std::map<std::string, Bytes>& files, const std::string& input,
                          const std::vector<std::string>& options, LineReplay& replay)
{
    MemoryPlatform platform;
    platform.files = files;
    platform.freeBytes = 64u << 20;
    std::vector<std::string> params{input, "OUT.pcx"};
    params.insert(params.end(), options.begin(), options.end());
    auto state = std::make_unique<RunState>();
    state->replay = &replay;
    platform.console.clear();
    Outcome outcome;
    outcome.exitCode = runDithra(platform, params, *state);
    outcome.console = platform.console;
    if (platform.files.count("OUT.pcx"))
        outcome.pcx = platform.files["OUT.pcx"];
    return outcome;
}

// What a step changes: only what comes after the decode, or perhaps the
// decode itself (the frame, the crop, the turn, the colours).
enum class Change { AFTER_DECODE, FRAME };

struct Step {
    std::vector<std::string> options;
    Change change;
};

// The first step records; each later one changes one thing from the one
// before it.
const std::vector<Step> STEPS = {
    {{}, Change::FRAME},
    {{"-g1.6"}, Change::AFTER_DECODE},
    {{"-g0.8", "-dfs"}, Change::AFTER_DECODE},
    {{"-g0.8", "-dfs", "-n"}, Change::AFTER_DECODE},
    {{"-g0.8", "-s", "-b"}, Change::AFTER_DECODE},
    {{"-g0.8", "-s", "-i"}, Change::AFTER_DECODE},
    {{"-q"}, Change::FRAME},
    {{"-q", "-datkinson-linear"}, Change::AFTER_DECODE},
    {{"-x320"}, Change::FRAME},
    {{"-y480"}, Change::FRAME},
    {{"-y480", "-p1.0"}, Change::FRAME},
    {{"-l"}, Change::FRAME},
    {{"-r", "-t"}, Change::FRAME},
    {{"-o"}, Change::FRAME},
    {{"-o", "-g2"}, Change::AFTER_DECODE},
    {{"--no-colour-profiles"}, Change::FRAME},
    {{"--no-colour-profiles", "-dbayer"}, Change::AFTER_DECODE},
    {{}, Change::FRAME},
};

struct ReplayCase {
    std::string what;
    std::string name;
    Bytes file;
    std::map<std::string, Bytes> others;  // a Q0's .fal
    // Whether a step that changes only what comes after the decode finds
    // the lines kept: always, but for a picture whose placement passes
    // over lines its reader skips by itself, whose lines are kept only when
    // -q (area sampling) reads every one.
    bool replaysAlways = true;
    std::vector<std::string> base = {};   // before every step's options
};

Rgb photoPixel(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>((x * 3 + y) % 256), static_cast<uint8_t>((x * y / 7) % 256),
            static_cast<uint8_t>(255 - (y * 5) % 256)};
}

Rgb photoPixelInt(int x, int y) { return photoPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)); }

std::vector<ReplayCase> replayCases()
{
    std::vector<ReplayCase> cases;
    BmpPicture picture;
    picture.width = 61;
    picture.height = 47;
    picture.rgb = photoPixelInt;
    cases.push_back({"24-bit bitmap", "PIC.bmp", makeBmpVariant(picture, BmpVariant{40, 24, 0}), {}});
    BmpPicture indexed = picture;
    indexed.rgb = nullptr;
    for (int i = 0; i < 256; ++i)
        indexed.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    indexed.index = [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 3) % 256); };
    cases.push_back({"8-bit bitmap, top line first", "PIC.bmp", makeBmpVariant(indexed, BmpVariant{40, 8, 0, true}), {}});
    // Wider than the placement takes: reduced by 2, its empty run-length
    // lines known to be of one colour; -q reads every line.
    BmpPicture wide = indexed;
    wide.width = 2100;
    wide.height = 120;
    wide.index = [](int x, int y) { return static_cast<uint8_t>(y % 5 == 0 ? 0 : (x / 3 + y) % 256); };
    cases.push_back({"RLE8 bitmap 2100 wide, -q", "PIC.bmp", makeBmpVariant(wide, BmpVariant{40, 8, 1}), {}, true,
                     {"-q"}});
    // Taller than the frame: the default placement passes over lines,
    // which a bitmap's reader seeks past.
    BmpPicture tall = picture;
    tall.width = 30;
    tall.height = 700;
    cases.push_back({"bitmap of more lines than the frame", "PIC.bmp", makeBmpVariant(tall, BmpVariant{40, 24, 0}), {},
                     false});

    Bytes rgb;
    for (uint32_t y = 0; y < 37; ++y)
        for (uint32_t x = 0; x < 53; ++x)
            for (uint8_t c : photoPixel(x, y))
                rgb.push_back(c);
    std::map<std::string, Bytes> q0 = q0Files(rgb, 53, 37);
    cases.push_back({"Q0 picture", "REF.Q0", q0["REF.Q0"], {{"REF.fal", q0["REF.fal"]}}});

    TgaLayout tga;
    tga.width = 45;
    tga.height = 33;
    tga.imageType = 10;
    tga.pixel = [](uint32_t x, uint32_t y) {
        Rgb c = photoPixel(x / 4, y);
        return Rgba{c[0], c[1], c[2], 255};
    };
    cases.push_back({"run-length TGA", "PIC.tga", makeTga(tga), {}});
    PcxLayout pcx;
    pcx.width = 50;
    pcx.height = 31;
    pcx.index = [](uint32_t x, uint32_t y) { return (x / 3 + y) % 256; };
    for (int i = 0; i < 256; ++i)
        pcx.endPalette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i / 3), static_cast<uint8_t>(255 - i)});
    cases.push_back({"8-bit PCX", "PIC.pcx", makePcx(pcx), {}});
    if (QOI_FORMAT.built) {
        QoiLayout qoi;
        qoi.width = 41;
        qoi.height = 29;
        qoi.rgba = [](uint32_t x, uint32_t y) {
            Rgb c = photoPixel(x, y / 2);
            return Rgba{c[0], c[1], c[2], 255};
        };
        cases.push_back({"QOI", "PIC.qoi", makeQoi(qoi), {}});
    }
    if (PNG_FORMAT.built) {
        PngLayout png;
        png.width = 57;
        png.height = 43;
        png.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 9 + y * 4 + c * 80) & 0xFFu; };
        cases.push_back({"RGB PNG", "PIC.png", makePng(png), {}});
        PngLayout interlaced = png;
        interlaced.interlaced = true;
        interlaced.colourType = 6;
        // A gAMA of 1.0: with the colour stage, --no-colour-profiles
        // changes the lines delivered.
        interlaced.beforePalette.push_back({"gAMA", {0x00, 0x01, 0x86, 0xA0}});
        cases.push_back({"interlaced RGBA PNG with gAMA", "PIC.png", makePng(interlaced), {}});
        PngLayout palette = png;
        palette.colourType = 3;
        palette.bitDepth = 4;
        for (int i = 0; i < 16; ++i)
            palette.palette.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9), 40});
        palette.sample = [](uint32_t x, uint32_t y, unsigned) { return (x / 4 + y) % 16; };
        cases.push_back({"4-bit palette PNG", "PIC.png", makePng(palette), {}});
        IcoImage entry;
        entry.picture = makePng(png);
        entry.width = 57;
        entry.height = 43;
        cases.push_back({"icon of a PNG entry", "PIC.ico", makeIco({entry}), {}});
    }
    if (JPEG_FORMAT.built) {
        JpegLayout jpeg;
        jpeg.width = 1280;
        jpeg.height = 800;
        jpeg.rgb = photoPixel;
        cases.push_back({"JPEG decoded at a scale", "PIC.jpg", makeJpeg(jpeg), {}});
        JpegLayout progressive;
        progressive.width = 96;
        progressive.height = 72;
        progressive.rgb = photoPixel;
        progressive.progressive = true;
        cases.push_back({"progressive JPEG", "PIC.jpg", makeJpeg(progressive), {}});
        JpegLayout gray = progressive;
        gray.progressive = false;
        gray.gray = true;
        gray.exifOrientation = 6;
        cases.push_back({"gray JPEG, turned by its EXIF tag", "PIC.jpg", makeJpeg(gray), {}});
    }
    return cases;
}

TEST(LineReplay, RunsFromTheReplayEqualRunsFromTheFile)
{
    for (const ReplayCase& c : replayCases()) {
        std::map<std::string, Bytes> files = c.others;
        files[c.name] = c.file;
        LineReplay replay;
        std::set<uint32_t> decodedWidths;
        for (size_t i = 0; i < STEPS.size(); ++i) {
            const Step& step = STEPS[i];
            const std::string what = c.what + ", step " + std::to_string(i);
            const unsigned before = replay.replays;
            std::vector<std::string> options = c.base;
            options.insert(options.end(), step.options.begin(), step.options.end());
            Outcome kept = convertWithReplay(files, c.name, options, replay);
            Outcome plain = convert(files, c.name, options);
            ASSERT_EQ(plain.exitCode, 0) << what << plain.console;
            EXPECT_EQ(kept.exitCode, plain.exitCode) << what;
            EXPECT_EQ(kept.console, plain.console) << what;
            EXPECT_TRUE(kept.pcx == plain.pcx) << what;
            const bool replayed = replay.replays > before;
            const bool areaSampled = std::find(options.begin(), options.end(), "-q") != options.end();
            // (-o's crop of the tall picture is left open: whether it reads
            // every line is the crop's business.)
            const bool cropped = std::find(options.begin(), options.end(), "-o") != options.end();
            if (step.change == Change::AFTER_DECODE && (c.replaysAlways || areaSampled)) {
                EXPECT_TRUE(replayed) << what;
            } else if (step.change == Change::AFTER_DECODE && !cropped) {
                EXPECT_FALSE(replayed) << what;
            }
            decodedWidths.insert(replay.width);
        }
        // A JPEG decoded at a scale is decoded again at another when the
        // frame asks for more or fewer of its pixels.
        if (c.what == "JPEG decoded at a scale") {
            EXPECT_GE(decodedWidths.size(), 3u) << c.what;
        }
    }
}

// A file that fails part-way keeps nothing: the next run reads it again
// and fails as the first did.
TEST(LineReplay, AFailedRunKeepsNothing)
{
    if (!PNG_FORMAT.built || !JPEG_FORMAT.built)
        GTEST_SKIP() << "built without a decoder";
    PngLayout png;
    png.width = 40;
    png.height = 30;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 7 + y * 3 + c) & 0xFFu; };
    Bytes cutPng = makePng(png);
    cutPng.resize(cutPng.size() * 2 / 3);
    JpegLayout jpeg;
    jpeg.width = 64;
    jpeg.height = 48;
    jpeg.rgb = photoPixel;
    Bytes cutJpeg = makeJpeg(jpeg);
    cutJpeg.resize(cutJpeg.size() * 2 / 3);
    for (const auto& [name, file] : {std::pair{std::string("CUT.png"), cutPng}, std::pair{std::string("CUT.jpg"), cutJpeg}}) {
        LineReplay replay;
        for (const char* gamma : {"-g1", "-g1.5"}) {
            Outcome kept = convertWithReplay({{name, file}}, name, {gamma}, replay);
            Outcome plain = convert({{name, file}}, name, {gamma});
            EXPECT_EQ(plain.exitCode, 2) << name << plain.console;
            EXPECT_EQ(kept.exitCode, plain.exitCode) << name;
            EXPECT_EQ(kept.console, plain.console) << name;
            EXPECT_TRUE(kept.pcx.empty()) << name;
            EXPECT_FALSE(replay.complete) << name;
            EXPECT_EQ(replay.replays, 0u) << name;
        }
    }
}

// The replay holds the delivered lines only while the plan decodes alike.
TEST(LineReplay, HoldsForTheSameDecodeOnly)
{
    LineReplay replay;
    ASSERT_TRUE(startLineRecording(replay, &PNG_FORMAT, 100, 50, true, 300));
    EXPECT_EQ(replay.lines.size(), 300u * 50u);
    EXPECT_FALSE(lineReplayHolds(replay, &PNG_FORMAT, 100, 50, true)) << "not complete yet";
    replay.complete = true;
    struct Plan {
        const PictureFormat* format;
        uint32_t width, height;
        bool applyProfiles, holds;
    };
    for (const Plan& plan : {Plan{&PNG_FORMAT, 100, 50, true, true}, Plan{&JPEG_FORMAT, 100, 50, true, false},
                             Plan{&PNG_FORMAT, 50, 50, true, false}, Plan{&PNG_FORMAT, 100, 25, true, false},
                             Plan{&PNG_FORMAT, 100, 50, false, false}})
        EXPECT_EQ(lineReplayHolds(replay, plan.format, plan.width, plan.height, plan.applyProfiles), plan.holds)
            << plan.width << " x " << plan.height;
    // Beyond the bound nothing is kept, and what was kept goes.
    EXPECT_FALSE(startLineRecording(replay, &PNG_FORMAT, 60000, 60000, true, 180000));
    EXPECT_FALSE(replay.complete);
    EXPECT_TRUE(replay.lines.empty());
    EXPECT_EQ(deliveredLineBytes(LineLayout::PALETTE, 1, 9), 2u);
    EXPECT_EQ(deliveredLineBytes(LineLayout::PALETTE, 4, 9), 5u);
    EXPECT_EQ(deliveredLineBytes(LineLayout::BLUE_FIRST, 24, 9), 27u);
}

} // namespace

} // namespace dithra::test

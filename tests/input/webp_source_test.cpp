// WebP files as whole runs: a lossless picture places as the Q0 picture of
// its pixels over white, a lossy one as that of libwebp's own decoding at
// the size dithra decodes it at, an animation's first frame on a white
// canvas; the ICC profile is handed on, and cut or damaged files are
// refused.
#include "input/webp_source.h"
#include "input/picture_source.h"
#include "support/conversions.h"
#include "support/webp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

const std::vector<std::string> CUT = {" error: Abnormal end of "};
const std::vector<std::string> DAMAGED = {" error: Can't decode WEBP "};

bool canTest()
{
    return WEBP_FORMAT.built && webpEncoderAvailable();
}

Rgba photoPixel(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>((x * y) % 251), static_cast<uint8_t>(255 - y * 7),
            255};
}

// An alpha ramp across, every level from clear to opaque.
Rgba translucentPixel(uint32_t x, uint32_t y)
{
    Rgba p = photoPixel(x, y);
    p[3] = static_cast<uint8_t>((x * 255) / 36 ^ (y & 1));
    return p;
}

WebpLayout pictureOf(bool lossless, bool alpha)
{
    WebpLayout layout;
    layout.width = 37;
    layout.height = 29;
    layout.lossless = lossless;
    layout.pixel = alpha ? translucentPixel : photoPixel;
    return layout;
}

struct Variant {
    const char* name;
    WebpLayout layout;
};

std::vector<Variant> variants()
{
    std::vector<Variant> all;
    for (bool lossless : {true, false}) {
        all.push_back({lossless ? "lossless, opaque" : "lossy, opaque", pictureOf(lossless, false)});
        all.push_back({lossless ? "lossless, alpha" : "lossy, alpha (ALPH)", pictureOf(lossless, true)});
        WebpLayout extended = pictureOf(lossless, false);
        extended.extended = true;
        extended.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0};
        all.push_back({lossless ? "lossless, VP8X and EXIF" : "lossy, VP8X and EXIF", extended});
        WebpLayout profiled = pictureOf(lossless, true);
        profiled.iccProfile = Bytes(301, 0x5A);
        all.push_back({lossless ? "lossless, alpha and ICCP" : "lossy, alpha and ICCP", profiled});
        WebpLayout odd = pictureOf(lossless, false);
        odd.width = 9;
        odd.height = 131;
        all.push_back({lossless ? "lossless, 9 x 131" : "lossy, 9 x 131", odd});
    }
    return all;
}

// The pixels dithra must place: the lossless picture's own, libwebp's
// decoding of a lossy one at its own size (each option set's placement
// needs at least as many pixels as these small pictures hold).
TEST(WebpFiles, PlaceAsTheQ0OfTheirPixelsOverWhite)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    for (const Variant& variant : variants()) {
        const WebpLayout& layout = variant.layout;
        const Bytes webp = makeWebp(layout);
        ASSERT_FALSE(webp.empty()) << variant.name;
        const Bytes rgb = layout.lossless ? webpPixelsOverWhite(layout)
                                          : decodeWebpOverWhite(webp, layout.width, layout.height);
        ASSERT_EQ(rgb.size(), 3 * size_t{layout.width} * layout.height) << variant.name;
        expectPlacedAsQ0(variant.name, "PIC.webp", webp, rgb, layout.width, layout.height);
    }
}

// A lossy picture larger than the placement needs is decoded by libwebp's
// scaler at the smallest size that still covers it, its shape kept; with
// -o, whose crop takes the stored pixels, at its own size.
TEST(WebpFiles, LossyPicturesDecodeAtTheSizeThePlacementNeeds)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    WebpLayout layout = pictureOf(false, true);
    layout.width = 800;
    layout.height = 600;
    const Bytes webp = makeWebp(layout);
    struct Case {
        std::vector<std::string> options;
        uint32_t width;
        uint32_t height;
    };
    // 800 x 600 fills 320 x 200 of the frame; turned, 180 x 200.
    const Case cases[] = {{{}, 320, 240}, {{"-q"}, 320, 240}, {{"-l"}, 240, 180}, {{"-o"}, 800, 600}};
    for (const Case& c : cases) {
        const Bytes rgb = decodeWebpOverWhite(webp, c.width, c.height);
        ASSERT_FALSE(rgb.empty());
        Outcome reference = convert(q0Files(rgb, c.width, c.height), "REF.Q0", c.options);
        Outcome ours = convert({{"PIC.webp", webp}}, "PIC.webp", c.options);
        ASSERT_EQ(ours.exitCode, 0) << ours.console;
        EXPECT_TRUE(ours.pcx == reference.pcx) << c.width << " x " << c.height;
    }
}

TEST(WebpScale, KeepsTheShapeAndCoversWhatIsNeeded)
{
    struct Case {
        uint32_t width, height, neededWidth, neededHeight;
        bool scaled;
        uint32_t scaledWidth, scaledHeight;
    };
    const Case cases[] = {
        {1600, 1200, 320, 200, true, 320, 240},    // the width binds
        {1200, 1600, 100, 200, true, 150, 200},    // the height binds
        {1000, 999, 333, 1, true, 333, 333},       // the other side rounded up
        {640, 480, 640, 200, false, 640, 480},     // one side needs all
        {100, 80, 320, 200, false, 100, 80},       // enlarged
        {4000, 3000, 0, 200, false, 4000, 3000},   // nothing known
    };
    for (const Case& c : cases) {
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_EQ(chooseWebpScale(c.width, c.height, c.neededWidth, c.neededHeight, width, height), c.scaled)
            << c.width << " x " << c.height;
        EXPECT_EQ(width, c.scaledWidth) << c.width << " x " << c.height;
        EXPECT_EQ(height, c.scaledHeight) << c.width << " x " << c.height;
    }
}

WebpAnimation animationOf(bool lossless)
{
    WebpAnimation animation;
    animation.canvasWidth = 40;
    animation.canvasHeight = 30;
    WebpFrame first;
    first.left = 6;
    first.top = 4;
    first.picture = pictureOf(lossless, true);
    first.picture.width = 21;
    first.picture.height = 13;
    WebpFrame second;
    second.picture = pictureOf(lossless, false);
    second.picture.width = 40;
    second.picture.height = 30;
    animation.frames = {first, second};
    return animation;
}

// The first frame on the canvas, what it leaves uncovered white; later
// frames are not shown.
Bytes firstFrameOnCanvas(const WebpAnimation& animation)
{
    const WebpFrame& frame = animation.frames[0];
    const WebpLayout& layout = frame.picture;
    const Bytes pixels = layout.lossless ? webpPixelsOverWhite(layout)
                                         : decodeWebpOverWhite(makeWebp(layout), layout.width, layout.height);
    Bytes canvas(3 * size_t{animation.canvasWidth} * animation.canvasHeight, 255);
    for (uint32_t y = 0; y < layout.height; ++y) {
        const size_t at = 3 * ((frame.top + y) * size_t{animation.canvasWidth} + frame.left);
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(3 * size_t{y} * layout.width), 3 * layout.width,
                    canvas.begin() + static_cast<ptrdiff_t>(at));
    }
    return canvas;
}

TEST(WebpFiles, AnAnimationShowsItsFirstFrameOnAWhiteCanvas)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    for (bool lossless : {true, false}) {
        const WebpAnimation animation = animationOf(lossless);
        expectPlacedAsQ0(lossless ? "lossless frames" : "lossy frames", "PIC.webp", makeWebpAnimation(animation),
                         firstFrameOnCanvas(animation), animation.canvasWidth, animation.canvasHeight);
    }
}

// A few bytes that declare a vast canvas cost what they hold: the lines
// the first frame does not reach are white throughout and nothing to
// reduce. (A slow case is a hang here: the suite's timeout catches it.)
TEST(WebpFiles, AVastCanvasCostsWhatTheFileHolds)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    WebpAnimation animation;
    // The demuxer takes canvases of fewer than 2^32 pixels.
    animation.canvasWidth = 65536;
    animation.canvasHeight = 65535;
    WebpFrame frame;
    frame.left = 40000;
    frame.top = 50000;
    frame.picture = pictureOf(true, true);
    frame.picture.width = 4;
    frame.picture.height = 3;
    frame.picture.pixel = [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; };
    animation.frames = {frame};
    const Bytes webp = makeWebpAnimation(animation);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-q", "-l"}}) {
        Outcome run = convert({{"BIG.webp", webp}}, "BIG.webp", options);
        ASSERT_EQ(run.exitCode, 0) << run.console;
        for (const Bytes& row : decodePcxRows(run.pcx))
            for (uint8_t byte : row)
                ASSERT_EQ(byte, 0) << "a set bit in a white picture";
    }
}

// The profile goes on to the colour stage as the file holds it.
TEST(WebpFiles, TheIccProfileIsHandedOn)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    Bytes profile(517);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<uint8_t>(i * 7);
    WebpLayout still = pictureOf(false, false);
    still.iccProfile = profile;
    WebpAnimation animation = animationOf(true);
    animation.iccProfile = profile;
    WebpLayout plain = pictureOf(true, false);
    const struct {
        const char* name;
        Bytes file;
        Bytes profile;
    } cases[] = {{"still", makeWebp(still), profile}, {"animation", makeWebpAnimation(animation), profile},
                 {"none", makeWebp(plain), {}}};
    for (const auto& c : cases) {
        MemoryPlatform platform;
        platform.files["PIC.webp"] = c.file;
        InputFile file;
        SourceInfo source;
        PictureSource picture;
        ASSERT_TRUE(openPicture(platform, "PIC.webp", file, source, picture).ok()) << c.name;
        EXPECT_EQ(picture.stored.iccProfile, c.profile) << c.name;
        closePicture(picture);
        closeInput(platform, file);
    }
}

TEST(WebpFiles, EveryCutIsAnAbnormalEnd)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    WebpLayout lossy = pictureOf(false, true);
    lossy.width = 24;
    lossy.height = 17;
    lossy.iccProfile = Bytes(40, 1);
    lossy.exif = Bytes(31, 2);
    WebpLayout lossless = lossy;
    lossless.lossless = true;
    WebpAnimation animation = animationOf(true);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {{"lossy", makeWebp(lossy)},
                 {"lossless", makeWebp(lossless)},
                 {"animation", makeWebpAnimation(animation)}};
    for (const auto& c : cases) {
        ASSERT_EQ(convert({{"PIC.webp", c.file}}, "PIC.webp", {}).exitCode, 0) << c.name;
        for (size_t size = 12; size < c.file.size(); ++size) {
            Outcome cut = convert({{"PIC.webp", Bytes(c.file.begin(), c.file.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.webp", {});
            ASSERT_TRUE(isRefusal(cut, CUT, "PIC.webp")) << c.name << ", " << size << " of " << c.file.size()
                                                         << " bytes: " << cut.console;
        }
    }
}

void putLittle(Bytes& bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

struct Damage {
    const char* name;
    std::function<Bytes()> make;
};

const Damage DAMAGES[] = {
    {"a lossy frame header of another signature", [] {
         Bytes webp = makeWebp(pictureOf(false, false));
         webp[webpChunkPayload(webp, "VP8 ") + 3] ^= 0xFF;
         return webp;
     }},
    {"a lossless header of another signature", [] {
         Bytes webp = makeWebp(pictureOf(true, false));
         webp[webpChunkPayload(webp, "VP8L")] = 0x2E;
         return webp;
     }},
    {"lossless codes that make no picture", [] {
         Bytes webp = makeWebp(pictureOf(true, false));
         const size_t data = webpChunkPayload(webp, "VP8L");
         for (size_t i = data + 5; i < webp.size(); ++i)
             webp[i] = 0xFF;
         return webp;
     }},
    {"a VP8X canvas of another size than the picture", [] {
         WebpLayout layout = pictureOf(true, false);
         layout.extended = true;
         Bytes webp = makeWebp(layout);
         putLittle(webp, webpChunkPayload(webp, "VP8X") + 4, layout.width, 3);
         return webp;
     }},
    {"unknown VP8X flags", [] {
         WebpLayout layout = pictureOf(true, false);
         layout.extended = true;
         Bytes webp = makeWebp(layout);
         webp[webpChunkPayload(webp, "VP8X")] |= 0x80;
         return webp;
     }},
    {"a RIFF size too small for the picture", [] {
         Bytes webp = makeWebp(pictureOf(false, false));
         putLittle(webp, 4, static_cast<uint32_t>(webp.size() / 2), 4);
         return webp;
     }},
    {"an animation flag and a still picture", [] {
         WebpLayout layout = pictureOf(true, false);
         layout.extended = true;
         Bytes webp = makeWebp(layout);
         webp[webpChunkPayload(webp, "VP8X")] |= 0x02;
         return webp;
     }},
    {"an animation frame beyond the canvas", [] {
         Bytes webp = makeWebpAnimation(animationOf(true));
         putLittle(webp, webpChunkPayload(webp, "ANMF"), 12, 3);   // 24 of the 40 columns: 21 wide does not fit
         return webp;
     }},
    {"an animation frame whose data ends before its picture", [] {
         WebpAnimation animation = animationOf(true);
         animation.frames.resize(1);
         Bytes webp = makeWebpAnimation(animation);
         const size_t image = webpChunkPayload(webp, "VP8L");
         // The frame's picture cut in half, the chunk sizes made to agree.
         const size_t size = (webp.size() - image) / 2;
         webp.resize(image + size + size % 2);
         putLittle(webp, image - 4, static_cast<uint32_t>(size), 4);
         const size_t frame = webpChunkPayload(webp, "ANMF");
         putLittle(webp, frame - 4, static_cast<uint32_t>(webp.size() - frame), 4);
         putLittle(webp, 4, static_cast<uint32_t>(webp.size() - 8), 4);
         return webp;
     }},
};

TEST(WebpFiles, DamageIsRefused)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    for (const Damage& damage : DAMAGES) {
        Outcome refused = convert({{"PIC.webp", damage.make()}}, "PIC.webp", {});
        EXPECT_TRUE(isRefusal(refused, DAMAGED, "PIC.webp")) << damage.name << ": " << refused.console;
    }
}

// However the bytes arrive, the picture is the same.
TEST(WebpFiles, APipeGivesTheSamePicture)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    WebpLayout lossy = pictureOf(false, true);
    lossy.iccProfile = Bytes(77, 3);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {{"lossy", makeWebp(lossy)}, {"lossless", makeWebp(pictureOf(true, true))},
                 {"animation", makeWebpAnimation(animationOf(false))}};
    for (const auto& c : cases) {
        const Outcome whole = convert({{"PIC.webp", c.file}}, "PIC.webp", {"-q"});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{200}}) {
            MemoryPlatform platform;
            platform.files["PIC.webp"] = c.file;
            platform.readChunk = chunk;
            RunResult run = runWith(platform, {"PIC.webp", "OUT.pcx", "-q"});
            EXPECT_EQ(run.exitCode, 0) << c.name << ", " << chunk << ": " << run.console;
            EXPECT_TRUE(platform.files["OUT.pcx"] == whole.pcx) << c.name << ", reads of " << chunk << " bytes";
        }
    }
}

// A lossless picture is held whole by the library; a lossy one of the
// same size is brought down to what the frame shows and streams.
TEST(WebpFiles, LosslessPicturesBeyondTheMemoryAreRefused)
{
    if (!canTest())
        GTEST_SKIP() << "built without libwebp or its encoder";
    WebpLayout layout = pictureOf(true, false);
    layout.width = 400;
    layout.height = 300;   // 480,000 bytes as pixels, 360,000 as lines
    Outcome scarce = convert({{"PIC.webp", makeWebp(layout)}}, "PIC.webp", {}, 600000);
    EXPECT_EQ(scarce.exitCode, 1);
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.webp (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    layout.lossless = false;
    Outcome streamed = convert({{"PIC.webp", makeWebp(layout)}}, "PIC.webp", {}, 600000);
    EXPECT_EQ(streamed.exitCode, 0) << streamed.console;
}

} // namespace

} // namespace dithra::test

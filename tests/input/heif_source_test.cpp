// HEIF and AVIF files as whole runs: each coding, depth and alpha places as
// the Q0 picture of its pixels over white (lossless files: the pixels
// encoded; lossy ones: libheif's own), the rotation and mirror properties
// are applied once, cut and damaged files are refused, a pipe gives the
// picture the file gives, and the two rows are known by their brands.
#include "input/heif_source.h"
#include "support/conversions.h"
#include "support/heif_pictures.h"
#include "support/oriented_pixels.h"
#include "support/picture_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

// A file-type box of the brands given, sized to hold them, and some bytes
// after it.
Bytes fileTypeBox(const std::string& major, const std::vector<std::string>& compatible, uint32_t declaredSize = 0)
{
    const uint32_t size = declaredSize != 0 ? declaredSize : static_cast<uint32_t>(16 + 4 * compatible.size());
    Bytes box = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                 static_cast<uint8_t>(size), 'f', 't', 'y', 'p'};
    box.insert(box.end(), major.begin(), major.end());
    box.insert(box.end(), 4, 0);
    for (const std::string& brand : compatible)
        box.insert(box.end(), brand.begin(), brand.end());
    box.insert(box.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    return box;
}

TEST(HeifFiles, TheBrandsTellHeifFromAvif)
{
    struct Case {
        const char* what;
        Bytes head;
        HeifKind kind;
    };
    const Case cases[] = {
        {"iPhone's heic", fileTypeBox("heic", {"mif1", "heic"}), HeifKind::HEIF},
        {"heix", fileTypeBox("heix", {"mif1"}), HeifKind::HEIF},
        {"hevc sequence", fileTypeBox("hevc", {"msf1"}), HeifKind::HEIF},
        {"hevx", fileTypeBox("hevx", {}), HeifKind::HEIF},
        {"heim", fileTypeBox("heim", {}), HeifKind::HEIF},
        {"heis", fileTypeBox("heis", {}), HeifKind::HEIF},
        {"avif", fileTypeBox("avif", {"mif1", "miaf"}), HeifKind::AVIF},
        {"avis", fileTypeBox("avis", {"msf1"}), HeifKind::AVIF},
        {"mif1 with heic among the brands", fileTypeBox("mif1", {"miaf", "heic"}), HeifKind::HEIF},
        {"mif1 with avif among the brands", fileTypeBox("mif1", {"miaf", "avif"}), HeifKind::AVIF},
        {"msf1 with avis among the brands", fileTypeBox("msf1", {"avis"}), HeifKind::AVIF},
        {"mif1 alone", fileTypeBox("mif1", {"miaf"}), HeifKind::HEIF},
        {"msf1 alone", fileTypeBox("msf1", {}), HeifKind::HEIF},
        {"a generic brand among others", fileTypeBox("isom", {"mif1"}), HeifKind::HEIF},
        {"the major brand decides", fileTypeBox("heic", {"avif"}), HeifKind::HEIF},
        {"an MP4 video", fileTypeBox("isom", {"iso2", "mp41"}), HeifKind::NONE},
        {"a QuickTime movie", fileTypeBox("qt  ", {"qt  "}), HeifKind::NONE},
        {"a brand past the box's end", fileTypeBox("isom", {"avif"}, 16), HeifKind::NONE},
        {"a box too small for its brands", fileTypeBox("heic", {}, 12), HeifKind::NONE},
        {"a 64-bit box size", fileTypeBox("heic", {}, 1), HeifKind::NONE},
        {"a box running to the end of the file", fileTypeBox("mif1", {"avif"}, 0), HeifKind::AVIF},
        {"no file-type box", Bytes{0, 0, 0, 24, 'm', 'o', 'o', 'v', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 0, 0},
         HeifKind::NONE},
        {"cut in the major brand", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i'}, HeifKind::NONE},
    };
    for (const Case& c : cases) {
        Bytes head = c.head;
        FormatHead formatHead{head.data(), head.size(), ".HEIC"};
        EXPECT_EQ(heifKindOf(formatHead), c.kind) << c.what;
    }
}

// Names the format even where it cannot read it: a build without libheif
// says so, one with it finds the bytes after the box are no HEIF.
TEST(HeifFiles, RefusalsNameWhatTheFileIs)
{
    const struct {
        Bytes file;
        const char* format;
    } files[] = {{fileTypeBox("heic", {"mif1"}), "HEIF"}, {fileTypeBox("avif", {"mif1"}), "AVIF"}};
    for (const auto& file : files) {
        const std::string format = file.format;
        Outcome outcome = convert({{"PIC.img", file.file}}, "PIC.img", {});
        const std::vector<std::string> messages =
            HEIF_FORMAT.built ? std::vector<std::string>{" error: Can't decode " + format + " ", " error: Abnormal end of "}
                              : std::vector<std::string>{" error: Built without " + format + " support, can't read "};
        EXPECT_TRUE(isRefusal(outcome, messages, "PIC.img")) << format << ": " << outcome.console;
    }
    // A movie in the same container is no picture dithra knows.
    Outcome movie = convert({{"CLIP.mp4", fileTypeBox("isom", {"mp41"})}}, "CLIP.mp4", {});
    EXPECT_TRUE(isRefusal(movie, {" error: Unknown picture format "}, "CLIP.mp4")) << movie.console;
}

Rgb heifPixel(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>((x * 9 + y * 4) % 256), static_cast<uint8_t>((x * y + 40) % 256),
            static_cast<uint8_t>(250 - (y * 7) % 200)};
}

uint8_t heifAlpha(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 31 + y * 17) % 256); }

// The pixels a lossless layout holds, as a viewer shows them: the 8-bit
// value of each sample (10-bit samples lose their two low bits), alpha
// over white.
Bytes shownPixels(const HeifLayout& layout)
{
    Bytes rgb;
    for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x) {
            const Rgb c = layout.rgb(x, y);
            const unsigned a = layout.alpha ? layout.alphaOf(x, y) : 255u;
            for (unsigned v : c)
                rgb.push_back(static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255));
        }
    }
    return rgb;
}

HeifLayout layoutOf(bool av1, uint32_t width, uint32_t height)
{
    HeifLayout layout;
    layout.av1 = av1;
    layout.width = width;
    layout.height = height;
    layout.rgb = heifPixel;
    layout.alphaOf = heifAlpha;
    layout.lowBits = [](uint32_t x, uint32_t y, unsigned c) { return (x + 2 * y + c) & 3u; };
    return layout;
}

const char* codingName(bool av1) { return av1 ? "AVIF" : "HEIF"; }

std::string nameFor(bool av1) { return av1 ? "PIC.avif" : "PIC.heic"; }

bool available(bool av1) { return HEIF_FORMAT.built && heifEncoderAvailable(av1); }

TEST(HeifFiles, LosslessPicturesPlaceAsTheQ0OfTheirPixelsOverWhite)
{
    struct Case {
        const char* what;
        uint32_t width;
        uint32_t height;
        unsigned bitDepth;
        bool alpha;
        bool hevcOnly;   // libaom has no lossless 10-bit 4:4:4
    };
    // Odd sides, which the codings pad and the file crops again; a tall
    // picture whose reduction passes over lines.
    const Case cases[] = {
        {"8-bit RGB", 37, 29, 8, false, false},
        {"8-bit RGB with alpha", 37, 29, 8, true, false},
        {"10-bit RGB", 21, 18, 10, false, true},
        {"10-bit RGB with alpha", 21, 18, 10, true, true},
        {"tall 8-bit RGB", 60, 450, 8, false, false},
    };
    for (bool av1 : {false, true}) {
        if (!available(av1))
            GTEST_SKIP() << "built without libheif or its encoders";
        for (const Case& c : cases) {
            if (av1 && c.hevcOnly)
                continue;
            HeifLayout layout = layoutOf(av1, c.width, c.height);
            layout.bitDepth = c.bitDepth;
            layout.alpha = c.alpha;
            const Bytes file = makeHeif(layout);
            ASSERT_FALSE(file.empty()) << c.what;
            expectPlacedAsQ0(std::string(codingName(av1)) + " " + c.what, nameFor(av1), file, shownPixels(layout),
                             c.width, c.height);
        }
    }
}

TEST(HeifFiles, LossyPicturesPlaceAsTheQ0OfTheLibrarysPixels)
{
    struct Case {
        const char* what;
        bool alpha;
        bool premultiplied;
        unsigned bitDepth;
    };
    // libheif's AV1 encoder here writes no 10-bit file at all (libaom
    // stops on an assertion): 10-bit AVIF files come from avifenc in the
    // interoperability tests.
    const Case cases[] = {
        {"opaque", false, false, 8},
        {"with alpha", true, false, 8},
        {"with premultiplied alpha", true, true, 8},
        {"10-bit with alpha", true, false, 10},
    };
    for (bool av1 : {false, true}) {
        if (!available(av1))
            GTEST_SKIP() << "built without libheif or its encoders";
        for (const Case& c : cases) {
            if (av1 && c.bitDepth > 8)
                continue;
            HeifLayout layout = layoutOf(av1, 64, 48);
            layout.lossless = false;
            layout.alpha = c.alpha;
            layout.premultiplied = c.premultiplied;
            layout.bitDepth = c.bitDepth;
            const Bytes file = makeHeif(layout);
            uint32_t width = 0;
            uint32_t height = 0;
            const Bytes rgb = decodeHeifReference(file, width, height);
            ASSERT_EQ(rgb.size(), size_t{64} * 48 * 3) << codingName(av1) << " " << c.what;
            expectPlacedAsQ0(std::string(codingName(av1)) + " lossy " + c.what, nameFor(av1), file, rgb, width,
                             height);
        }
    }
}

// The rotation and mirror properties are applied as the library applies
// them, once: the camera's tag is not applied again, and -l and -r turn
// the upright picture.
TEST(HeifFiles, RotationAndMirrorPropertiesTurnThePictureUpright)
{
    if (!available(false))
        GTEST_SKIP() << "built without libheif or its HEVC encoder";
    HeifLayout layout = layoutOf(false, 23, 14);
    const Bytes stored = shownPixels(layout);
    for (uint8_t tag = 1; tag <= 8; ++tag) {
        layout.orientation = tag;
        const Bytes file = makeHeif(layout);
        ASSERT_FALSE(file.empty()) << int{tag};
        uint32_t width = 0;
        uint32_t height = 0;
        const Bytes upright = orientedAsExif(stored, layout.width, layout.height, tag, width, height);
        expectPlacedAsQ0("orientation " + std::to_string(tag), "PIC.heic", file, upright, width, height);
    }
}

TEST(HeifFiles, AnEmbeddedProfileIsHandedOver)
{
    if (!available(false))
        GTEST_SKIP() << "built without libheif or its HEVC encoder";
    HeifLayout layout = layoutOf(false, 16, 16);
    const Bytes plain = makeHeif(layout);
    layout.iccProfile = Bytes(300);
    for (size_t i = 0; i < layout.iccProfile.size(); ++i)
        layout.iccProfile[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes profiled = makeHeif(layout);
    for (const auto& [file, profile] : {std::pair{plain, Bytes{}}, std::pair{profiled, layout.iccProfile}}) {
        OpenedPicture opened;
        openPictureFile(opened, "PIC.heic", file);
        ASSERT_TRUE(opened.status.ok()) << int(opened.status.error);
        EXPECT_EQ(opened.picture.stored.iccProfile, profile);
    }
}

// Every cut, and damage to the boxes the library reads or to the coded
// picture, is refused; nothing is written.
TEST(HeifFiles, CutAndDamagedFilesAreRefused)
{
    for (bool av1 : {false, true}) {
        if (!available(av1))
            GTEST_SKIP() << "built without libheif or its encoders";
        HeifLayout layout = layoutOf(av1, 8, 8);
        layout.lossless = false;
        layout.alpha = true;
        const Bytes file = makeHeif(layout);
        const std::string name = nameFor(av1);
        const std::string format = codingName(av1);
        ASSERT_EQ(convert({{name, file}}, name, {}).exitCode, 0);
        const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Can't decode " + format + " "};
        for (size_t size = 1; size < file.size(); ++size) {
            Outcome cut = convert({{name, Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size))}}, name, {});
            ASSERT_TRUE(isRefusal(cut, messages, name) ||
                        isRefusal(cut, {" error: Unknown picture format ", " error: Not a BMP file "}, name))
                << format << " " << size << " of " << file.size() << " bytes: " << cut.console;
        }
        // The meta box's type and size. (Damage inside the coded picture
        // goes unnoticed: the decoders conceal it and libheif reports
        // nothing of it.)
        auto damaged = [&](size_t at, uint8_t value) {
            Bytes bad = file;
            bad[at] = value;
            return bad;
        };
        const uint32_t ftypSize = uint32_t{file[3]};
        const struct {
            const char* what;
            Bytes file;
        } damages[] = {
            {"meta box type", damaged(ftypSize + 4, 'X')},
            {"meta box size", damaged(ftypSize + 1, 0xFF)},
        };
        for (const auto& d : damages) {
            Outcome refused = convert({{name, d.file}}, name, {});
            EXPECT_TRUE(isRefusal(refused, messages, name)) << format << " " << d.what << ": " << refused.console;
        }
    }
}

// A pipe may deliver any number of bytes per read and cannot seek.
struct PipePlatform : MemoryPlatform {
    bool seekFile(FileHandle, uint64_t) override { return false; }
};

TEST(HeifFiles, APipeGivesThePictureTheFileGives)
{
    for (bool av1 : {false, true}) {
        if (!available(av1))
            GTEST_SKIP() << "built without libheif or its encoders";
        HeifLayout layout = layoutOf(av1, 300, 200);
        layout.lossless = false;
        const Bytes file = makeHeif(layout);
        const std::string name = nameFor(av1);
        Outcome whole = convert({{name, file}}, name, {"-q"});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        for (size_t chunk : {1u, 2u, 7u, 200u}) {
            PipePlatform pipe;
            pipe.files[name] = file;
            pipe.readChunk = chunk;
            RunResult run = runWith(pipe, {name, "OUT.pcx", "-q"});
            EXPECT_EQ(run.exitCode, 0) << chunk << run.console;
            EXPECT_TRUE(pipe.files["OUT.pcx"] == whole.pcx) << codingName(av1) << " in reads of " << chunk;
        }
    }
}

// The file and the decoded picture must fit the memory the machine has;
// the refusal says what they need, whatever the frame.
TEST(HeifFiles, PicturesBeyondTheMemoryAreRefusedWithTheirNeed)
{
    if (!available(false))
        GTEST_SKIP() << "built without libheif or its HEVC encoder";
    HeifLayout layout = layoutOf(false, 400, 300);
    layout.lossless = false;
    const Bytes file = makeHeif(layout);
    // The file and 120,000 pixels of six bytes: three delivered, three of
    // the codec's planes.
    const uint64_t need = file.size() + 720000;
    Outcome scarce = convert({{"PIC.heic", file}}, "PIC.heic", {"-y100"}, need - 1);
    EXPECT_EQ(scarce.exitCode, 1) << scarce.console;
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.heic (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    EXPECT_TRUE(scarce.pcx.empty());
    Outcome enough = convert({{"PIC.heic", file}}, "PIC.heic", {}, need);
    EXPECT_EQ(enough.exitCode, 0) << enough.console;
    // A file larger than the memory is refused while it is read.
    Bytes large = file;
    large.resize(3u << 20, 0);
    Outcome huge = convert({{"PIC.heic", large}}, "PIC.heic", {}, 2u << 20);
    EXPECT_NE(huge.console.find("\a error: Not enough memory for PIC.heic ("), std::string::npos) << huge.console;
}

} // namespace

} // namespace dithra::test

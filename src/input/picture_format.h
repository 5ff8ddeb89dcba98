// One picture format as the rest of the run sees it: a row of the format
// table (input/formats.cpp). The row says how the format is known (by the
// file's first bytes, or for Q0 by its name) and how its reader
//
//   open      reads the header: the full sides, the layout of the lines it
//             will deliver, the palette, the camera's orientation tag;
//   plan      decides the decode once the placement is known (a JPEG's
//             scale), giving the sides of the lines it will deliver;
//   start     positions the file at the first stored line, or starts the
//             decoder (a picture held whole is decoded here);
//   readLine  delivers the next stored line, in file order;
//   skipLine  passes over the next one, for a line the placement does not
//             use (null: the line is read and dropped);
//   lineIsUniform  whether every pixel of the line just delivered is its
//             first one (null: never known), so that a large source's
//             empty lines cost nothing in the reduction.
//
// A reader keeps its state in a record of its own, derived from
// ReaderState so the picture source can own it whatever the format; only
// the format's own file looks inside. Its destructor gives back what the
// library holds. A row whose library was not built has no functions and
// is refused with the format's name.
#pragma once

#include "core/orientation.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/status.h"
#include "input/input_file.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dithra {

struct ReaderState {
    virtual ~ReaderState() = default;
};

// What every reader function works on: the machine and the open file, with
// its read-ahead buffer.
struct FormatInput {
    Platform& platform;
    InputFile& file;
};

// What the stored samples are, for the colour stage (input/colour_profile.h):
// it takes a profile of the same kind only. CMYK and INVERTED_CMYK lines
// hold four inks a pixel (cyan, magenta, yellow, black; in INVERTED_CMYK,
// Adobe's, a value is what its ink leaves of white), which the stage turns
// into red, green, blue before anything else sees them.
enum class ColourModel : uint8_t { RGB, GRAY, CMYK, INVERTED_CMYK };

// What a PNG says of its colours besides a profile (gAMA, cHRM, sRGB).
struct StatedColours {
    uint32_t gamma = 0;             // the encoding exponent times 100,000; 0 when not stated
    bool srgb = false;              // the file says its colours are sRGB's
    bool chromaticities = false;    // the CIE x, y below are stated
    uint32_t white[2] = {};         // times 100,000
    uint32_t red[2] = {};
    uint32_t green[2] = {};
    uint32_t blue[2] = {};
};

// What a reader learns from the header, for the rest of the run.
struct StoredPicture {
    uint32_t width = 0;                // of the full picture as stored
    uint32_t height = 0;
    bool bottomLineFirst = false;      // a BMP's order; every other format stores the top line first
    uint8_t exifTag = EXIF_UPRIGHT;    // the camera's orientation tag
    LineLayout layout = LineLayout::RED_FIRST;  // of the lines delivered
    uint16_t bitsPerPixel = 24;        // 1, 4 or 8 for PALETTE, else 24
    unsigned paletteEntries = 0;       // PALETTE: the entries the file holds
    uint8_t paletteGray[256] = {};
    uint8_t paletteRgb[256][3] = {};   // red, green, blue
    // An embedded ICC profile, as the file holds it; empty for none. The
    // colours of the delivered lines are in its space.
    std::vector<uint8_t> iccProfile;
    ColourModel colourModel = ColourModel::RGB;  // CMYK: layout is that of the lines the stage makes (RED_FIRST)
    StatedColours stated;
};

// What the placement takes of the full picture: as many pixels along the
// stored lines and across them as the frame's geometry needs. A reader
// that can decode at a smaller scale picks the smallest that still gives
// them; with -o, whose crop takes the pixels as stored, they are the full
// sides.
struct DecodeNeed {
    uint32_t alongLine = 0;
    uint32_t acrossLines = 0;
};

// The first bytes of the file (fewer when it is shorter) and its name's
// extension in upper case, for the recognition.
struct FormatHead {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    std::string_view extension;
};

// The most of the file's start a row may look at: the BMP signature
// behind a 128-byte prefix.
constexpr size_t FORMAT_HEAD_BYTES = 132;

using ReaderPointer = std::unique_ptr<ReaderState>;

struct PictureFormat {
    std::string_view name;      // as refusals and --help say it: "PNG"
    std::string_view library;   // the library that reads it; empty: dithra's own reader
    std::string_view extensions;// the names' usual extensions, upper case, separated by blanks
    bool built;                 // false: refused with a message naming the format
    bool byName;                // known by the name alone, before any byte is read (Q0)
    bool (*recognise)(const FormatHead& head);
    Status (*open)(FormatInput& input, StoredPicture& picture, ReaderPointer& reader);
    Status (*plan)(FormatInput& input, ReaderState& reader, DecodeNeed need, uint32_t& width,
                   uint32_t& height);
    Status (*start)(FormatInput& input, ReaderState& reader);
    Status (*readLine)(FormatInput& input, ReaderState& reader, const uint8_t*& line);
    Status (*skipLine)(FormatInput& input, ReaderState& reader);
    bool (*lineIsUniform)(const ReaderState& reader) = nullptr;
};

// The reader's record behind the row's ReaderState.
template <typename Reader>
Reader& readerOf(ReaderState& state)
{
    return static_cast<Reader&>(state);
}

// A row whose library was left out of the build: known by its bytes, so
// that the refusal can name it.
constexpr PictureFormat unbuiltFormat(std::string_view name, std::string_view library,
                                      std::string_view extensions, bool (*recognise)(const FormatHead&))
{
    return {name, library, extensions, false, false, recognise, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

} // namespace dithra

#include "input/tiff_source.h"

#include "core/gray.h"
#include "input/bmp_masks.h"
#include "input/colour_profile.h"
#include "input/line_colours.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#ifdef DITHRA_WITH_TIFF
#include <tiffio.h>
#endif

namespace dithra {

namespace {

// The byte-order mark and the version: 42 for classic TIFF, 43 for BigTIFF.
constexpr uint8_t TIFF_MARKS[4][4] = {
    {'I', 'I', 42, 0},
    {'M', 'M', 0, 42},
    {'I', 'I', 43, 0},
    {'M', 'M', 0, 43},
};

bool recogniseTiff(const FormatHead& head)
{
    if (head.count < 4)
        return false;
    for (const auto& mark : TIFF_MARKS)
        if (std::memcmp(head.bytes, mark, sizeof mark) == 0)
            return true;
    return false;
}

} // namespace

#ifndef DITHRA_WITH_TIFF

const PictureFormat TIFF_FORMAT = unbuiltFormat("TIFF", "libtiff", ".TIF .TIFF", recogniseTiff);

#else

namespace {

// The most samples a pixel may have: colours, alpha and extra channels of
// 16 bits keep the line of the widest picture at 2 MiB.
constexpr unsigned MAX_TIFF_SAMPLES = 8;
// A pipe's bytes are held in pieces growing by doubling from this.
constexpr size_t FIRST_HELD_BYTES = 1u << 20;

// Warnings about what a file says beside its pixels: a private tag, an
// unsorted directory, a tag of a wrong type or count that is left out, a
// missing tag with a plain default, subsampling values the JPEG data
// corrects. The pixels still decode as their writer meant them. Every
// other warning is about damaged data (a strip that ends early, bad codes,
// a tag's data beyond the file) and refuses the file. The texts are the
// library's message formats, matched at their start.
constexpr std::string_view BENIGN_WARNINGS[] = {
    "Unknown field with tag",
    "Registering anonymous field with tag",
    "ASCII value for tag",
    "Invalid TIFF directory; tags are not sorted in ascending order",
    "Wrong data type %",
    "Invalid data type for tag",
    "Incorrect count for \"%s\"; tag ignored",
    "Incompatible type for \"%s\"; tag ignored",
    "Incorrect value for \"%s\"; tag ignored",
    "incorrect count for field",
    "Sum of Photometric type-related color channels",
    "Photometric tag is missing",
    "Photometric tag value assumed incorrect",
    "Planarconfig tag value assumed incorrect",
    "SamplesPerPixel tag is missing",
    "BitsPerSample tag is missing",
    "TIFF directory is missing required \"StripByteCounts\"",
    // The size of an uncompressed strip recomputed from the picture's: a
    // file too short for it still ends early at the read.
    "Bogus \"StripByteCounts\" field",
    "Nonstandard tile",
    "Old-style LZW codes",
    "Deprecated and troublesome old-style JPEG",
    "Auto-corrected former TIFF subsampling values",
    "ExtraSamples tag value is changing",
    "SamplesPerPixel tag value is changing",
    "Ignoring %s",
};

// The library's report of an allocation beyond the limit the reader sets:
// its first value is the bytes asked for.
constexpr std::string_view MEMORY_LIMIT_REPORT = "Memory allocation of %";

// How the lines come from the library.
enum class TiffLines : uint8_t {
    SCANLINES,    // a row at a time, as the library decodes a strip
    STRIP_BANDS,  // a strip of each plane, or a codec that decodes strips whole
    TILE_BANDS,   // a row of tiles
    RGBA_BANDS,   // the library's RGBA interface, a strip or a row of tiles at a time
};

// What the colour samples of a pixel are, when the reader reads them itself.
enum class TiffColour : uint8_t { GRAY, PALETTE, RGB, CMYK };

enum class TiffAlpha : uint8_t { NONE, ASSOCIATED, UNASSOCIATED };

struct TiffReader : ReaderState {
    TIFF* tiff = nullptr;
    TIFFOpenOptions* options = nullptr;
    FormatInput* input = nullptr;  // while a call of the library runs
    // A pipe's whole content; a file of a size of its own is read in place.
    bool holdsFile = false;
    std::vector<uint8_t> held;
    uint64_t position = 0;         // where the library reads next
    uint64_t size = 0;             // of the file
    bool endedEarly = false;       // a read came up short
    bool damaged = false;          // an error or a warning about the data
    uint64_t memoryAsked = 0;      // an allocation the limit refused

    uint32_t width = 0;
    uint32_t height = 0;
    unsigned bits = 0;             // per sample
    unsigned samples = 0;          // per pixel
    unsigned planes = 1;           // planes of the file: 1, or samples
    TiffColour colour = TiffColour::GRAY;
    unsigned colourSamples = 1;
    bool minIsWhite = false;
    TiffAlpha alpha = TiffAlpha::NONE;
    TiffLines lines = TiffLines::SCANLINES;
    bool inPlace = false;          // the decoded row is the delivered line
    uint32_t bandHeight = 1;       // rows of a band
    uint32_t tileWidth = 0;

    std::vector<uint8_t> levels;   // a sample's value to its byte: 2^bits entries
    uint32_t nextLine = 0;
    uint32_t bandStart = 0;        // the first row of the band held
    uint32_t bandRows = 0;         // rows of it held; 0: none yet
    size_t rowBytes = 0;           // of a decoded row of one plane
    // The band's rows, plane after plane; of tiles, the tiles side by side.
    std::vector<uint8_t> band;
    size_t tileRowBytes = 0;
    size_t tileBytes = 0;
    std::vector<uint8_t> gathered; // a row of tiles' row of each plane, when it is read
    TIFFRGBAImage rgbaImage{};
    bool rgbaStarted = false;
    std::vector<uint32_t> rgba;    // the RGBA interface's band
    std::vector<uint8_t> pixelSamples;  // a line's samples as bytes, interleaved
    std::vector<uint8_t> line;     // the delivered line when it is not the row
    const uint8_t* delivered = nullptr;  // the line delivered last
    unsigned deliveredBits = 24;   // its bits a pixel: 1, 4, 8, 24, or 32 for inks

    ~TiffReader() override
    {
        if (rgbaStarted)
            TIFFRGBAImageEnd(&rgbaImage);
        if (tiff != nullptr)
            TIFFClose(tiff);
        if (options != nullptr)
            TIFFOpenOptionsFree(options);
    }
};

TiffReader& readerOfHandle(thandle_t handle) { return *static_cast<TiffReader*>(handle); }

// The library's file procedures. Seeking only moves the position; the read
// that follows goes there, through the read buffer, which serves reads that
// follow each other without a call to the operating system.
tmsize_t readFromInput(thandle_t handle, void* destination, tmsize_t size)
{
    TiffReader& tiff = readerOfHandle(handle);
    if (size <= 0)
        return 0;
    const auto wanted = static_cast<size_t>(size);
    size_t got = 0;
    if (tiff.holdsFile) {
        if (tiff.position < tiff.held.size()) {
            got = static_cast<size_t>(std::min<uint64_t>(wanted, tiff.held.size() - tiff.position));
            std::memcpy(destination, tiff.held.data() + tiff.position, got);
        }
    } else {
        Platform& platform = tiff.input->platform;
        InputFile& file = tiff.input->file;
        if (inputPosition(file) == tiff.position || seekInputBuffered(platform, file, tiff.position))
            got = readUpTo(platform, file, static_cast<uint8_t*>(destination), wanted);
    }
    tiff.position += got;
    if (got < wanted)
        tiff.endedEarly = true;
    return static_cast<tmsize_t>(got);
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekInFile(thandle_t handle, toff_t offset, int whence)
{
    TiffReader& tiff = readerOfHandle(handle);
    if (whence == SEEK_CUR)
        offset += tiff.position;
    else if (whence == SEEK_END)
        offset += tiff.size;
    tiff.position = offset;
    return offset;
}

toff_t sizeOfFile(thandle_t handle) { return readerOfHandle(handle).size; }

int closeFile(thandle_t) { return 0; }

int mapNothing(thandle_t, void**, toff_t*) { return 0; }

void unmapNothing(thandle_t, void*, toff_t) {}

int noteError(TIFF*, void* user, const char*, const char* format, va_list values)
{
    TiffReader& tiff = *static_cast<TiffReader*>(user);
    tiff.damaged = true;
    std::string_view text(format);
    // Early in the opening the file's name comes first.
    const bool named = text.starts_with("%s: ");
    if (named)
        text.remove_prefix(4);
    if (text.starts_with(MEMORY_LIMIT_REPORT)) {
        va_list copy;
        va_copy(copy, values);
        if (named)
            (void)va_arg(copy, const char*);
        tiff.memoryAsked = va_arg(copy, uint64_t);
        va_end(copy);
    }
    return 1;  // handled: nothing goes to the library's own console output
}

int noteWarning(TIFF*, void* user, const char*, const char* format, va_list)
{
    TiffReader& tiff = *static_cast<TiffReader*>(user);
    const std::string_view text(format);
    const bool benign = std::any_of(std::begin(BENIGN_WARNINGS), std::end(BENIGN_WARNINGS),
                                    [&](std::string_view warning) { return text.starts_with(warning); });
    if (!benign)
        tiff.damaged = true;
    return 1;
}

Status refusal(const TiffReader& tiff, Platform& platform, const std::string& name)
{
    if (tiff.memoryAsked > 0) {
        Status status = checkWholePictureMemory(platform, name, tiff.memoryAsked);
        return status.ok() ? fail(RunError::NOT_ENOUGH_MEMORY) : status;
    }
    if (tiff.endedEarly)
        return fail(RunError::ABNORMAL_END, name);
    return fail(RunError::CANT_DECODE, name, "TIFF");
}

// A pipe (an input without a size of its own) cannot go back to where the
// library asks: its bytes are read into memory, as far as the machine has
// the memory.
Status holdWholeFile(FormatInput& input, TiffReader& tiff)
{
    std::vector<uint8_t>& held = tiff.held;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    while (takeBuffered(input.platform, input.file, bytes, count)) {
        if (held.size() + count > held.capacity()) {
            const size_t capacity = std::max({held.size() + count, 2 * held.capacity(), FIRST_HELD_BYTES});
            Status enough = checkWholePictureMemory(input.platform, input.file.name, capacity);
            if (!enough.ok())
                return enough;
            held.reserve(capacity);
        }
        held.insert(held.end(), bytes, bytes + count);
    }
    tiff.holdsFile = true;
    tiff.size = held.size();
    return {};
}

Status startLibrary(FormatInput& input, TiffReader& tiff)
{
    tiff.options = TIFFOpenOptionsAlloc();
    if (tiff.options == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    TIFFOpenOptionsSetErrorHandlerExtR(tiff.options, noteError, &tiff);
    TIFFOpenOptionsSetWarningHandlerExtR(tiff.options, noteWarning, &tiff);
    // No allocation beyond what the machine has: a strip count or a
    // strip size out of all proportion is refused before it is paid for.
    const uint64_t limit = std::min<uint64_t>(input.platform.freeMemory(),
                                              static_cast<uint64_t>(std::numeric_limits<tmsize_t>::max()));
    TIFFOpenOptionsSetMaxSingleMemAlloc(tiff.options, static_cast<tmsize_t>(std::max<uint64_t>(limit, 1)));
    // "m": no mapping; the procedures above do every read.
    tiff.tiff = TIFFClientOpenExt(input.file.name.c_str(), "rm", &tiff, readFromInput, refuseWrite, seekInFile,
                                  closeFile, sizeOfFile, mapNothing, unmapNothing, tiff.options);
    // A directory the library reads to its end though the file is short
    // of it (the last offset cut off) is the end of a cut file all the same.
    if (tiff.tiff == nullptr || tiff.damaged || tiff.endedEarly)
        return refusal(tiff, input.platform, input.file.name);
    return {};
}

uint16_t fieldOf(TIFF* file, uint32_t tag)
{
    uint16_t value = 0;
    TIFFGetFieldDefaulted(file, tag, &value);
    return value;
}

// The sample's values as bytes: scaled to 0..255, or as they are (palette
// indices).
void buildLevels(TiffReader& tiff, bool scaled)
{
    const uint32_t maximum = (1u << tiff.bits) - 1;
    tiff.levels.assign(size_t{maximum} + 1, 0);
    for (uint32_t value = 0; value <= maximum; ++value)
        tiff.levels[value] = scaled ? scaledSample(value, maximum) : static_cast<uint8_t>(value);
}

// The colour map's 16-bit entries as bytes: their high byte, as the
// library's RGBA interface takes them, which gives back the bytes whether
// a writer put them in times 257 (netpbm, ImageMagick) or times 256 (PIL).
// Old writers put the bytes themselves, taken as they stand when no entry
// is larger.
void readColourMap(TIFF* file, unsigned entries, StoredPicture& picture)
{
    uint16_t* maps[3] = {};
    TIFFGetField(file, TIFFTAG_COLORMAP, &maps[0], &maps[1], &maps[2]);
    bool eightBit = true;
    for (const uint16_t* map : maps)
        for (unsigned i = 0; i < entries; ++i)
            eightBit = eightBit && map[i] < 256;
    for (unsigned i = 0; i < entries; ++i) {
        for (int c = 0; c < 3; ++c)
            picture.paletteRgb[i][c] = static_cast<uint8_t>(eightBit ? maps[c][i] : maps[c][i] >> 8);
        picture.paletteGray[i] = grayOf(picture.paletteRgb[i][0], picture.paletteRgb[i][1], picture.paletteRgb[i][2]);
    }
    picture.paletteEntries = entries;
}

void setGrayPalette(StoredPicture& picture, const uint8_t* levels, unsigned entries)
{
    for (unsigned i = 0; i < entries; ++i) {
        picture.paletteGray[i] = levels[i];
        picture.paletteRgb[i][0] = picture.paletteRgb[i][1] = picture.paletteRgb[i][2] = levels[i];
    }
    picture.paletteEntries = entries;
}

bool deliveredDepth(unsigned bits) { return bits == 1 || bits == 4 || bits == 8; }

// The kinds the reader reads from the samples itself; the rest go through
// the library's RGBA interface where it takes them.
bool readsSamples(TiffReader& tiff, uint16_t photometric, uint16_t compression, uint16_t inkSet)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        tiff.colour = TiffColour::GRAY;
        tiff.colourSamples = 1;
        tiff.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        return true;
    case PHOTOMETRIC_PALETTE:
        tiff.colour = TiffColour::PALETTE;
        tiff.colourSamples = 1;
        return tiff.bits <= 8;
    case PHOTOMETRIC_RGB:
        tiff.colour = TiffColour::RGB;
        tiff.colourSamples = 3;
        return true;
    case PHOTOMETRIC_SEPARATED:
        tiff.colour = TiffColour::CMYK;
        tiff.colourSamples = 4;
        return inkSet == INKSET_CMYK;
    case PHOTOMETRIC_YCBCR:
        // libjpeg converts the colours of JPEG strips, upsampled.
        if (compression != COMPRESSION_JPEG || tiff.planes != 1 || tiff.bits != 8)
            return false;
        tiff.colour = TiffColour::RGB;
        tiff.colourSamples = 3;
        return TIFFSetField(tiff.tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
    default:
        return false;
    }
}

void readAlphaKind(TiffReader& tiff)
{
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tiff.tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    tiff.alpha = TiffAlpha::NONE;
    if (tiff.samples <= tiff.colourSamples || extras == 0 || kinds == nullptr)
        return;
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA)
        tiff.alpha = TiffAlpha::ASSOCIATED;
    else if (kinds[0] == EXTRASAMPLE_UNASSALPHA)
        tiff.alpha = TiffAlpha::UNASSOCIATED;
}

// Whether the delivered lines are inks, which the colour stage turns into
// red, green and blue (by the file's profile, or by the ink rule). With
// alpha the reader takes the ink rule itself, as alpha is put over white
// in red, green and blue.
bool deliversInks(const TiffReader& tiff) { return tiff.colour == TiffColour::CMYK && tiff.alpha == TiffAlpha::NONE; }

// The layout of the delivered lines. A row of 1, 4 or 8-bit gray or
// palette samples, or of 8-bit RGB or CMYK, is delivered as decoded.
void describeLines(TiffReader& tiff, StoredPicture& picture)
{
    const bool single = tiff.samples == 1;
    const bool contiguous = tiff.planes == 1 && tiff.bits == 8;
    picture.layout = LineLayout::RED_FIRST;
    picture.bitsPerPixel = 24;
    if (tiff.colour == TiffColour::GRAY || tiff.colour == TiffColour::PALETTE) {
        tiff.inPlace = single && deliveredDepth(tiff.bits);
        picture.layout = LineLayout::PALETTE;
        picture.bitsPerPixel = static_cast<uint16_t>(tiff.inPlace ? tiff.bits : 8);
    } else if (deliversInks(tiff)) {
        tiff.inPlace = contiguous && tiff.samples == 4;
        picture.colourModel = ColourModel::CMYK;
    } else {
        tiff.inPlace = tiff.colour == TiffColour::RGB && tiff.samples == 3 && contiguous;
    }
    if (tiff.colour == TiffColour::GRAY)
        picture.colourModel = ColourModel::GRAY;
    tiff.deliveredBits = picture.layout == LineLayout::PALETTE ? picture.bitsPerPixel : deliversInks(tiff) ? 32 : 24;
    if (tiff.colour == TiffColour::PALETTE) {
        buildLevels(tiff, false);
        readColourMap(tiff.tiff, 1u << tiff.bits, picture);
        return;
    }
    buildLevels(tiff, true);
    if (tiff.colour != TiffColour::GRAY)
        return;
    if (!tiff.inPlace) {
        uint8_t identity[256];
        for (unsigned i = 0; i < 256; ++i)
            identity[i] = static_cast<uint8_t>(i);
        setGrayPalette(picture, identity, 256);
        return;
    }
    std::vector<uint8_t> shown(tiff.levels);
    if (tiff.minIsWhite)
        for (uint8_t& level : shown)
            level = static_cast<uint8_t>(255 - level);
    setGrayPalette(picture, shown.data(), static_cast<unsigned>(shown.size()));
}

void readProfile(TIFF* file, StoredPicture& picture)
{
    uint32_t bytes = 0;
    void* profile = nullptr;
    if (TIFFGetField(file, TIFFTAG_ICCPROFILE, &bytes, &profile) == 1 && profile != nullptr && bytes > 0) {
        const auto* start = static_cast<const uint8_t*>(profile);
        picture.iccProfile.assign(start, start + bytes);
    }
}

Status describeTiff(FormatInput& input, TiffReader& tiff, StoredPicture& picture)
{
    TIFF* file = tiff.tiff;
    const std::string& name = input.file.name;
    const Status undecodable = fail(RunError::CANT_DECODE, name, "TIFF");
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    if (TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height) != 1 ||
        TIFFGetField(file, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        return undecodable;
    picture.width = tiff.width = width;
    picture.height = tiff.height = height;
    if (width == 0 || height == 0 || width > MAX_SOURCE_SIDE || height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, name);
    const uint16_t orientation = fieldOf(file, TIFFTAG_ORIENTATION);
    picture.exifTag = orientation >= 1 && orientation <= 8 ? static_cast<uint8_t>(orientation) : EXIF_UPRIGHT;
    readProfile(file, picture);

    tiff.bits = fieldOf(file, TIFFTAG_BITSPERSAMPLE);
    tiff.samples = fieldOf(file, TIFFTAG_SAMPLESPERPIXEL);
    tiff.planes = fieldOf(file, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE ? tiff.samples : 1;
    const uint16_t compression = fieldOf(file, TIFFTAG_COMPRESSION);
    const uint16_t sampleFormat = fieldOf(file, TIFFTAG_SAMPLEFORMAT);
    if (tiff.samples == 0 || tiff.samples > MAX_TIFF_SAMPLES)
        return undecodable;
    const bool tiled = TIFFIsTiled(file) != 0;
    uint32_t tileHeight = 0;
    uint32_t rowsPerStrip = 0;
    if (tiled) {
        TIFFGetField(file, TIFFTAG_TILEWIDTH, &tiff.tileWidth);
        TIFFGetField(file, TIFFTAG_TILELENGTH, &tileHeight);
        if (tiff.tileWidth == 0 || tileHeight == 0)
            return undecodable;
    } else {
        TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    }
    const uint32_t bandHeight = std::clamp<uint32_t>(tiled ? tileHeight : rowsPerStrip, 1, height);

    const bool plainSamples = (sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID) &&
                              tiff.bits >= 1 && tiff.bits <= 16;
    if (plainSamples && readsSamples(tiff, photometric, compression, fieldOf(file, TIFFTAG_INKSET)) &&
        tiff.samples >= tiff.colourSamples) {
        readAlphaKind(tiff);
        describeLines(tiff, picture);
        // A codec that decodes a strip only whole (JBIG), and planes of
        // their own, whose strips follow each other plane by plane.
        tiff.lines = tiled ? TiffLines::TILE_BANDS
                     : tiff.planes > 1 || compression == COMPRESSION_JBIG ? TiffLines::STRIP_BANDS
                                                                          : TiffLines::SCANLINES;
        tiff.bandHeight = tiff.lines == TiffLines::SCANLINES ? 1 : bandHeight;
    } else {
        char reason[1024] = {};
        if (TIFFRGBAImageOK(file, reason) != 1)
            return undecodable;
        tiff.lines = TiffLines::RGBA_BANDS;
        tiff.bandHeight = bandHeight;
        picture.layout = LineLayout::RED_FIRST;
        picture.bitsPerPixel = 24;
    }
    if (tiff.damaged)
        return refusal(tiff, input.platform, name);
    return {};
}

Status openTiff(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* tiff = new (std::nothrow) TiffReader;
    if (tiff == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(tiff);
    tiff->input = &input;
    const int64_t size = input.platform.fileSize(input.file.handle);
    if (size >= 0) {
        tiff->size = static_cast<uint64_t>(size);
    } else {
        Status held = holdWholeFile(input, *tiff);
        if (!held.ok())
            return held;
    }
    Status status = startLibrary(input, *tiff);
    if (!status.ok())
        return status;
    return describeTiff(input, *tiff, picture);
}

// The band's rows are held plane after plane.
Status allocateBand(FormatInput& input, TiffReader& tiff, uint64_t rowBytes)
{
    // Two bytes beyond the last row: the bit reader takes three bytes at a time.
    const uint64_t bandBytes = rowBytes * tiff.bandHeight * tiff.planes + 2;
    Status enough = checkWholePictureMemory(input.platform, input.file.name, bandBytes);
    if (!enough.ok())
        return enough;
    tiff.rowBytes = static_cast<size_t>(rowBytes);
    tiff.band.assign(static_cast<size_t>(bandBytes), 0);
    return {};
}

Status planTiff(FormatInput& input, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    TiffReader& tiff = readerOf<TiffReader>(state);
    tiff.input = &input;
    const std::string& name = input.file.name;
    width = tiff.width;
    height = tiff.height;
    tiff.nextLine = 0;
    tiff.bandRows = 0;
    Status status;
    switch (tiff.lines) {
    case TiffLines::SCANLINES:
    case TiffLines::STRIP_BANDS:
        // A row of one plane: a band holds a strip's rows of each.
        status = allocateBand(input, tiff, static_cast<uint64_t>(TIFFScanlineSize64(tiff.tiff)));
        break;
    case TiffLines::TILE_BANDS: {
        // The tiles of a row of them as the library decodes them, and the
        // row of each plane put together from them when it is read.
        const uint64_t tileRowBytes = static_cast<uint64_t>(TIFFTileRowSize64(tiff.tiff));
        const uint64_t tileBytes = static_cast<uint64_t>(TIFFTileSize64(tiff.tiff));
        const uint64_t tilesAcross = (uint64_t{tiff.width} + tiff.tileWidth - 1) / tiff.tileWidth;
        const uint64_t bandBytes = tileBytes * tilesAcross * tiff.planes;
        const uint64_t rowsBytes = tileRowBytes * tilesAcross * tiff.planes + 2;
        status = checkWholePictureMemory(input.platform, name, bandBytes + rowsBytes);
        if (!status.ok() || tileRowBytes == 0 || tileBytes < tileRowBytes * tiff.bandHeight)
            break;
        tiff.tileRowBytes = static_cast<size_t>(tileRowBytes);
        tiff.tileBytes = static_cast<size_t>(tileBytes);
        tiff.rowBytes = static_cast<size_t>(tileRowBytes * tilesAcross);
        tiff.band.assign(static_cast<size_t>(bandBytes), 0);
        tiff.gathered.assign(static_cast<size_t>(rowsBytes), 0);
        break;
    }
    case TiffLines::RGBA_BANDS: {
        status = checkWholePictureMemory(input.platform, name, uint64_t{tiff.width} * tiff.bandHeight * 4);
        if (!status.ok())
            return status;
        tiff.rgba.assign(size_t{tiff.width} * tiff.bandHeight, 0);
        char reason[1024] = {};
        if (TIFFRGBAImageBegin(&tiff.rgbaImage, tiff.tiff, 1, reason) != 1)
            return refusal(tiff, input.platform, name);
        tiff.rgbaStarted = true;
        // The rows as stored: the Orientation tag is applied as EXIF's is.
        tiff.rgbaImage.req_orientation = tiff.rgbaImage.orientation;
        break;
    }
    }
    if (!status.ok())
        return status;
    if (tiff.damaged || (tiff.rowBytes == 0 && tiff.lines != TiffLines::RGBA_BANDS))
        return refusal(tiff, input.platform, name);
    tiff.pixelSamples.assign(size_t{tiff.width} * tiff.samples, 0);
    tiff.line.assign(size_t{tiff.width} * 4, 0);  // four inks at most
    return {};
}

Status startTiff(FormatInput&, ReaderState&) { return {}; }

uint8_t* bandRow(TiffReader& tiff, unsigned plane, uint32_t row)
{
    return tiff.band.data() + (size_t{plane} * tiff.bandHeight + (row - tiff.bandStart)) * tiff.rowBytes;
}

uint8_t* tileOf(TiffReader& tiff, unsigned plane, size_t column)
{
    const size_t tilesAcross = tiff.rowBytes / tiff.tileRowBytes;
    return tiff.band.data() + (plane * tilesAcross + column) * tiff.tileBytes;
}

// Row row of a plane of the band held: where it stands, or for tiles put
// together from their rows.
const uint8_t* rowOf(TiffReader& tiff, unsigned plane, uint32_t row)
{
    if (tiff.lines != TiffLines::TILE_BANDS)
        return bandRow(tiff, plane, row);
    uint8_t* out = tiff.gathered.data() + plane * tiff.rowBytes;
    const size_t tilesAcross = tiff.rowBytes / tiff.tileRowBytes;
    const size_t inTile = size_t{row - tiff.bandStart} * tiff.tileRowBytes;
    for (size_t column = 0; column < tilesAcross; ++column)
        std::memcpy(out + column * tiff.tileRowBytes, tileOf(tiff, plane, column) + inTile, tiff.tileRowBytes);
    return out;
}

// The band that holds the next line, decoded unless it is held already.
bool loadBand(TiffReader& tiff)
{
    const uint32_t row = tiff.nextLine;
    if (tiff.bandRows > 0 && row < tiff.bandStart + tiff.bandRows)
        return true;
    tiff.bandStart = row - row % tiff.bandHeight;
    tiff.bandRows = std::min(tiff.bandHeight, tiff.height - tiff.bandStart);
    TIFF* file = tiff.tiff;
    switch (tiff.lines) {
    case TiffLines::SCANLINES:
        tiff.bandStart = row;
        tiff.bandRows = 1;
        return TIFFReadScanline(file, tiff.band.data(), row, 0) == 1;
    case TiffLines::STRIP_BANDS:
        for (unsigned plane = 0; plane < tiff.planes; ++plane) {
            const tmsize_t bytes = static_cast<tmsize_t>(tiff.rowBytes * tiff.bandRows);
            const uint32_t strip = TIFFComputeStrip(file, tiff.bandStart, static_cast<uint16_t>(plane));
            if (TIFFReadEncodedStrip(file, strip, bandRow(tiff, plane, tiff.bandStart), bytes) != bytes)
                return false;
        }
        return true;
    case TiffLines::TILE_BANDS:
        for (unsigned plane = 0; plane < tiff.planes; ++plane) {
            for (uint32_t x = 0, column = 0; x < tiff.width; x += tiff.tileWidth, ++column) {
                if (TIFFReadTile(file, tileOf(tiff, plane, column), x, tiff.bandStart, 0, static_cast<uint16_t>(plane)) < 0)
                    return false;
            }
        }
        return true;
    case TiffLines::RGBA_BANDS:
        tiff.rgbaImage.row_offset = static_cast<int>(tiff.bandStart);
        tiff.rgbaImage.col_offset = 0;
        return TIFFRGBAImageGet(&tiff.rgbaImage, tiff.rgba.data(), tiff.width, tiff.bandRows) == 1;
    }
    return false;
}

// Values of bits bits from a row, as bytes through the levels, every
// stride-th byte of out.
void unpackSamples(const uint8_t* row, unsigned bits, size_t count, const uint8_t* levels, uint8_t* out,
                   size_t stride)
{
    if (bits == 8) {
        for (size_t i = 0; i < count; ++i)
            out[i * stride] = levels[row[i]];
        return;
    }
    if (bits == 16) {
        // The library gives 16-bit samples in the machine's byte order.
        for (size_t i = 0; i < count; ++i) {
            uint16_t value = 0;
            std::memcpy(&value, row + 2 * i, 2);
            out[i * stride] = levels[value];
        }
        return;
    }
    const uint32_t mask = (1u << bits) - 1;
    for (size_t i = 0, bit = 0; i < count; ++i, bit += bits) {
        const uint8_t* p = row + (bit >> 3);
        const uint32_t window = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        out[i * stride] = levels[(window >> (24 - (bit & 7) - bits)) & mask];
    }
}

uint8_t overWhiteAs(TiffAlpha alpha, uint8_t colour, uint8_t opacity)
{
    if (alpha == TiffAlpha::UNASSOCIATED)
        return overWhite(colour, opacity);
    // Premultiplied: what the colour leaves uncovered is white.
    return static_cast<uint8_t>(std::min(255u, unsigned{colour} + 255u - opacity));
}

// The line from the samples of each pixel, interleaved as bytes.
void composeLine(const TiffReader& tiff, const uint8_t* samples, uint8_t* out)
{
    const size_t step = tiff.samples;
    const bool alpha = tiff.alpha != TiffAlpha::NONE;
    const size_t alphaAt = tiff.colourSamples;
    for (uint32_t x = 0; x < tiff.width; ++x) {
        const uint8_t* pixel = samples + x * step;
        switch (tiff.colour) {
        case TiffColour::PALETTE:
            out[x] = pixel[0];
            break;
        case TiffColour::GRAY: {
            uint8_t level = tiff.minIsWhite ? static_cast<uint8_t>(255 - pixel[0]) : pixel[0];
            out[x] = alpha ? overWhiteAs(tiff.alpha, level, pixel[alphaAt]) : level;
            break;
        }
        case TiffColour::CMYK:
            if (!alpha) {
                std::memcpy(out + 4 * size_t{x}, pixel, 4);
                break;
            }
            [[fallthrough]];
        case TiffColour::RGB: {
            uint8_t* rgb = out + 3 * size_t{x};
            if (tiff.colour == TiffColour::CMYK)
                inksToRgb(pixel, 1, false, rgb);
            else
                std::memcpy(rgb, pixel, 3);
            if (alpha)
                for (int c = 0; c < 3; ++c)
                    rgb[c] = overWhiteAs(tiff.alpha, rgb[c], pixel[alphaAt]);
            break;
        }
        }
    }
}

// The RGBA interface's pixels are red in the low byte, alpha in the high
// one, and premultiplied.
void rgbaToRgb(const uint32_t* pixels, uint32_t width, uint8_t* rgb)
{
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        const uint32_t pixel = pixels[x];
        const auto opacity = static_cast<uint8_t>(pixel >> 24);
        for (int c = 0; c < 3; ++c)
            rgb[c] = overWhiteAs(TiffAlpha::ASSOCIATED, static_cast<uint8_t>(pixel >> (8 * c)), opacity);
    }
}

Status readTiffLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    TiffReader& tiff = readerOf<TiffReader>(state);
    tiff.input = &input;
    if (tiff.nextLine >= tiff.height || !loadBand(tiff) || tiff.damaged || tiff.endedEarly)
        return refusal(tiff, input.platform, input.file.name);
    const uint32_t row = tiff.nextLine++;
    if (tiff.lines == TiffLines::RGBA_BANDS) {
        rgbaToRgb(tiff.rgba.data() + size_t{row - tiff.bandStart} * tiff.width, tiff.width, tiff.line.data());
        line = tiff.delivered = tiff.line.data();
        return {};
    }
    if (tiff.inPlace) {
        line = tiff.delivered = rowOf(tiff, 0, row);
        return {};
    }
    uint8_t* samples = tiff.pixelSamples.data();
    if (tiff.planes == 1) {
        unpackSamples(rowOf(tiff, 0, row), tiff.bits, size_t{tiff.width} * tiff.samples, tiff.levels.data(),
                      samples, 1);
    } else {
        for (unsigned plane = 0; plane < tiff.planes; ++plane)
            unpackSamples(rowOf(tiff, plane, row), tiff.bits, tiff.width, tiff.levels.data(), samples + plane,
                          tiff.samples);
    }
    composeLine(tiff, samples, tiff.line.data());
    line = tiff.delivered = tiff.line.data();
    return {};
}

bool tiffLineIsUniform(const ReaderState& state)
{
    const auto& tiff = static_cast<const TiffReader&>(state);
    return tiff.delivered != nullptr && lineOfOneColour(tiff.delivered, tiff.deliveredBits, tiff.width);
}


// Every line is decoded, so that damage anywhere refuses the file
// whatever the placement takes of it; only its colours are left out.
Status skipTiffLine(FormatInput& input, ReaderState& state)
{
    TiffReader& tiff = readerOf<TiffReader>(state);
    tiff.input = &input;
    if (tiff.nextLine >= tiff.height || !loadBand(tiff) || tiff.damaged || tiff.endedEarly)
        return refusal(tiff, input.platform, input.file.name);
    ++tiff.nextLine;
    return {};
}

} // namespace

const PictureFormat TIFF_FORMAT = {
    .name = "TIFF",
    .library = "libtiff",
    .extensions = ".TIF .TIFF",
    .built = true,
    .byName = false,
    .recognise = recogniseTiff,
    .open = openTiff,
    .plan = planTiff,
    .start = startTiff,
    .readLine = readTiffLine,
    .skipLine = skipTiffLine,
    .lineIsUniform = tiffLineIsUniform,
};

#endif

} // namespace dithra

#include "input/png_source.h"

#include "core/gray.h"
#include "input/bmp_masks.h"
#include "input/exif_orientation.h"
#include "input/line_colours.h"
#include "input/png_stream.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#ifdef DITHRA_WITH_SPNG
#include <spng.h>
#endif

namespace dithra {

namespace {

bool recognisePng(const FormatHead& head)
{
    return head.count >= sizeof PNG_SIGNATURE && std::memcmp(head.bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

} // namespace

#ifndef DITHRA_WITH_SPNG

const PictureFormat PNG_FORMAT = unbuiltFormat("PNG", "libspng", ".PNG", recognisePng);

#else

namespace {

// Text and other chunks are skipped but still read; none may be larger
// than this, so a damaged length cannot make the decoder allocate gigabytes.
// An iCCP profile is inflated within the same bound.
constexpr size_t MAX_CHUNK_BYTES = 1u << 24;
constexpr size_t MAX_CHUNK_CACHE_BYTES = 1u << 26;

constexpr uint8_t GRAY = SPNG_COLOR_TYPE_GRAYSCALE;
constexpr uint8_t INDEXED = SPNG_COLOR_TYPE_INDEXED;

struct PngReader : ReaderState {
    spng_ctx* context = nullptr;
    PngStream stream;
    uint32_t width = 0;
    uint32_t height = 0;
    bool interlaced = false;
    // Gray and palette pictures of up to 8 bits deliver their stored rows
    // as palette lines: nothing is expanded per pixel. 2-bit rows are
    // spread to 4 bits, the nearest depth the lines take.
    bool paletteLines = false;
    unsigned fileBits = 8;
    unsigned lineBits = 8;
    bool checkIndices = false;     // the palette is shorter than the depth's
    unsigned paletteEntries = 0;
    size_t rowBytes = 0;           // of a decoded row: packed indices, or RGBA
    uint32_t nextLine = 0;
    std::vector<uint8_t> pixels;   // one decoded row, or the whole picture
    std::vector<uint8_t> line;     // the line delivered

    ~PngReader() override
    {
        if (context != nullptr)
            spng_ctx_free(context);
    }
};

int readFromInput(spng_ctx*, void* user, void* destination, size_t length)
{
    PngStream& stream = static_cast<PngReader*>(user)->stream;
    if (readPngStream(stream, static_cast<uint8_t*>(destination), length))
        return 0;
    return stream.failure == PngStreamEnd::ENDED_EARLY ? SPNG_IO_EOF : SPNG_IO_ERROR;
}

// A short file is one that ends early; anything else is damage (bad CRCs,
// bad compressed data, chunks out of place, impossible header values).
Status refusal(const PngReader& png, const std::string& name)
{
    if (png.stream.failure == PngStreamEnd::ENDED_EARLY)
        return fail(RunError::ABNORMAL_END, name);
    return fail(RunError::CANT_DECODE, name, "PNG");
}

// After the last row: the rest of the file, up to its end marker, is
// read and checked. libspng forgives a cut in the end marker without
// asking for its last bytes; the stream has not handed them on then.
Status finishFile(PngReader& png, const std::string& name)
{
    if (spng_decode_chunks(png.context) != 0)
        return refusal(png, name);
    if (!pngStreamComplete(png.stream))
        return png.stream.failure == PngStreamEnd::NONE ? fail(RunError::ABNORMAL_END, name) : refusal(png, name);
    return {};
}

void rgbaToRgb(const uint8_t* rgba, uint32_t width, uint8_t* rgb)
{
    for (uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const uint8_t alpha = rgba[3];
        if (alpha == 255) {
            rgb[0] = rgba[0];
            rgb[1] = rgba[1];
            rgb[2] = rgba[2];
            continue;
        }
        rgb[0] = overWhite(rgba[0], alpha);
        rgb[1] = overWhite(rgba[1], alpha);
        rgb[2] = overWhite(rgba[2], alpha);
    }
}

// Two-bit indices spread to four bits: the pixels of a stored byte to
// the two bytes of the line.
void spreadTwoBitRow(const uint8_t* row, size_t rowBytes, uint8_t* line)
{
    for (size_t i = 0; i < rowBytes; ++i) {
        const unsigned b = row[i];
        line[2 * i] = static_cast<uint8_t>(((b >> 6) << 4) | ((b >> 4) & 3));
        line[2 * i + 1] = static_cast<uint8_t>((((b >> 2) & 3) << 4) | (b & 3));
    }
}

// A chunk the file may leave out: true when it is there, false when not;
// any other answer of the library is a refusal.
bool present(int result, bool& failed)
{
    failed = failed || (result != 0 && result != SPNG_ECHUNKAVAIL);
    return result == 0;
}

void setEntry(StoredPicture& picture, unsigned i, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    if (alpha != 255) {
        red = overWhite(red, alpha);
        green = overWhite(green, alpha);
        blue = overWhite(blue, alpha);
    }
    picture.paletteRgb[i][0] = red;
    picture.paletteRgb[i][1] = green;
    picture.paletteRgb[i][2] = blue;
    picture.paletteGray[i] = grayOf(red, green, blue);
}

// The palette of the lines: the file's, or for a gray picture the levels
// of its depth; transparency, given per index, over white.
void describePaletteLines(PngReader& png, const spng_ihdr& header, const spng_plte* plte, const spng_trns* trns,
                          StoredPicture& picture)
{
    const unsigned levels = 1u << header.bit_depth;
    png.paletteLines = true;
    png.fileBits = header.bit_depth;
    png.lineBits = header.bit_depth == 2 ? 4 : header.bit_depth;
    picture.layout = LineLayout::PALETTE;
    picture.bitsPerPixel = static_cast<uint16_t>(png.lineBits);
    if (header.color_type == GRAY) {
        picture.colourModel = ColourModel::GRAY;
        for (unsigned i = 0; i < levels; ++i) {
            const auto level = static_cast<uint8_t>(i * 255 / (levels - 1));
            const bool clear = trns != nullptr && trns->gray == i;
            setEntry(picture, i, level, level, level, clear ? 0 : 255);
        }
        png.paletteEntries = levels;
    } else {
        for (unsigned i = 0; i < plte->n_entries; ++i) {
            const uint8_t alpha = trns != nullptr && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
            setEntry(picture, i, plte->entries[i].red, plte->entries[i].green, plte->entries[i].blue, alpha);
        }
        png.paletteEntries = plte->n_entries;
    }
    picture.paletteEntries = png.paletteEntries;
    png.checkIndices = png.paletteEntries < levels;
}

void describeColours(spng_ctx* context, StoredPicture& picture, bool& failed)
{
    uint32_t gamma = 0;
    if (present(spng_get_gama_int(context, &gamma), failed))
        picture.stated.gamma = gamma;
    spng_chrm_int chrm{};
    if (present(spng_get_chrm_int(context, &chrm), failed)) {
        StatedColours& stated = picture.stated;
        stated.chromaticities = true;
        stated.white[0] = chrm.white_point_x;
        stated.white[1] = chrm.white_point_y;
        stated.red[0] = chrm.red_x;
        stated.red[1] = chrm.red_y;
        stated.green[0] = chrm.green_x;
        stated.green[1] = chrm.green_y;
        stated.blue[0] = chrm.blue_x;
        stated.blue[1] = chrm.blue_y;
    }
    uint8_t intent = 0;
    picture.stated.srgb = present(spng_get_srgb(context, &intent), failed);
    spng_iccp iccp{};
    if (present(spng_get_iccp(context, &iccp), failed))
        picture.iccProfile.assign(iccp.profile, iccp.profile + iccp.profile_len);
    spng_exif exif{};
    if (present(spng_get_exif(context, &exif), failed))
        picture.exifTag = readTiffOrientation(reinterpret_cast<const uint8_t*>(exif.data), exif.length);
}

Status openPng(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* png = new (std::nothrow) PngReader;
    if (png == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(png);
    png->stream.input = &input;
    png->context = spng_ctx_new(0);
    if (png->context == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    spng_ctx* context = png->context;
    // The stream checks every CRC itself (input/png_stream.h).
    spng_set_crc_action(context, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_image_limits(context, MAX_SOURCE_SIDE, MAX_SOURCE_SIDE);
    spng_set_chunk_limits(context, MAX_CHUNK_BYTES, MAX_CHUNK_CACHE_BYTES);
    spng_set_png_stream(context, readFromInput, png);

    spng_ihdr header{};
    if (spng_get_ihdr(context, &header) != 0)
        return refusal(*png, input.file.name);
    png->width = header.width;
    png->height = header.height;
    png->interlaced = header.interlace_method != 0;
    picture.width = png->width;
    picture.height = png->height;

    // The chunks before the pixels, read with the first of these.
    bool failed = false;
    spng_plte plte{};
    spng_trns trns{};
    const bool hasPalette = present(spng_get_plte(context, &plte), failed);
    const bool hasTransparency = present(spng_get_trns(context, &trns), failed);
    describeColours(context, picture, failed);
    if (failed || (header.color_type == INDEXED && !hasPalette))
        return refusal(*png, input.file.name);
    if (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || (header.color_type == GRAY && header.bit_depth == 16))
        picture.colourModel = ColourModel::GRAY;
    if ((header.color_type == GRAY || header.color_type == INDEXED) && header.bit_depth <= 8)
        describePaletteLines(*png, header, hasPalette ? &plte : nullptr, hasTransparency ? &trns : nullptr, picture);
    return {};
}

Status planPng(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    PngReader& png = readerOf<PngReader>(state);
    width = png.width;
    height = png.height;
    const size_t lineBytes = png.paletteLines ? (size_t{png.width} * png.lineBits + 7) / 8 : 3 * size_t{png.width};
    png.line.assign(lineBytes, 0);
    return {};
}

// An interlaced picture is decoded here, whole.
Status startPng(FormatInput& input, ReaderState& state)
{
    PngReader& png = readerOf<PngReader>(state);
    png.stream.input = &input;
    spng_ctx* context = png.context;
    const std::string& name = input.file.name;
    const int format = png.paletteLines ? SPNG_FMT_RAW : SPNG_FMT_RGBA8;
    const int flags = png.paletteLines ? 0 : SPNG_DECODE_TRNS;
    size_t pictureBytes = 0;
    if (spng_decoded_image_size(context, format, &pictureBytes) != 0)
        return refusal(png, name);
    png.rowBytes = pictureBytes / png.height;
    png.nextLine = 0;
    if (!png.interlaced) {
        png.pixels.assign(png.rowBytes, 0);
        if (spng_decode_image(context, nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE) != 0)
            return refusal(png, name);
        return {};
    }
    Status enough = checkWholePictureMemory(input.platform, name, pictureBytes);
    if (!enough.ok())
        return enough;
    png.pixels.assign(pictureBytes, 0);
    if (spng_decode_image(context, png.pixels.data(), pictureBytes, format, flags) != 0)
        return refusal(png, name);
    return finishFile(png, name);
}

// The decoded row y as the line delivered.
Status deliverRow(PngReader& png, const uint8_t* row, const std::string& name, const uint8_t*& line)
{
    line = png.line.data();
    if (!png.paletteLines) {
        rgbaToRgb(row, png.width, png.line.data());
        return {};
    }
    if (png.fileBits == 2)
        spreadTwoBitRow(row, png.rowBytes, png.line.data());
    else
        line = row;
    if (png.checkIndices && !indicesInPalette(line, png.lineBits, png.width, png.paletteEntries))
        return fail(RunError::OUTSIDE_PALETTE, name);
    return {};
}

Status readPngLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    PngReader& png = readerOf<PngReader>(state);
    png.stream.input = &input;
    const uint32_t y = png.nextLine++;
    const std::string& name = input.file.name;
    if (png.interlaced)
        return deliverRow(png, png.pixels.data() + y * png.rowBytes, name, line);
    spng_ctx* context = png.context;
    int result = spng_decode_row(context, png.pixels.data(), png.rowBytes);
    bool last = y + 1 == png.height;
    if (result != 0 && !(last && result == SPNG_EOI))
        return refusal(png, name);
    if (last) {
        Status finished = finishFile(png, name);
        if (!finished.ok())
            return finished;
    }
    return deliverRow(png, png.pixels.data(), name, line);
}

} // namespace

const PictureFormat PNG_FORMAT = {
    .name = "PNG",
    .library = "libspng",
    .extensions = ".PNG",
    .built = true,
    .byName = false,
    .recognise = recognisePng,
    .open = openPng,
    .plan = planPng,
    .start = startPng,
    .readLine = readPngLine,
    .skipLine = nullptr,
};

#endif

} // namespace dithra

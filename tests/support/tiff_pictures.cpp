/*
 * Builds TIFF files in memory from a TiffLayout and decodes TIFF bytes to 8-bit red, green, blue,
 * both through libtiff. A MemoryFile stands in for the disk: the library reaches it only through
 * the callbacks that Library hands over on opening, and its errors and warnings land there too.
 * Writing goes from makeTiff to writePage once per page, which sets the tags first, then fills
 * tiles or strips row by row with packRow. Without DITHRA_WITH_TIFF the same functions exist but
 * answer false or empty.
 */
#include "support/tiff_pictures.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#ifdef DITHRA_WITH_TIFF
#include <tiffio.h>
#endif

namespace dithra::test {

#ifndef DITHRA_WITH_TIFF

bool tiffAvailable() { return false; }

bool tiffCodecBuilt(uint16_t) { return false; }

Bytes makeTiff(const TiffLayout&) { return {}; }

// Width and height stay as the caller passed them.
Bytes decodeTiffReference(const Bytes&, uint32_t&, uint32_t&) { return {}; }

#else

namespace {

// A file in memory that libtiff writes and reads through its procedures.
struct MemoryFile {
    Bytes bytes;
    // May lie beyond the end of bytes after a seek: reads then give 0 and a write grows the file.
    uint64_t position = 0;
    std::string complaint;   // the first error or warning the library gave
};

MemoryFile& fileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

// Returns a short count at the end of the file and 0 beyond it, which the library takes as missing
// data.
tmsize_t readMemory(thandle_t handle, void* destination, tmsize_t size)
{
    MemoryFile& file = fileOf(handle);
    if (size <= 0 || file.position >= file.bytes.size())
        return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), file.bytes.size() - file.position));
    std::memcpy(destination, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeMemory(thandle_t handle, void* source, tmsize_t size)
{
    MemoryFile& file = fileOf(handle);
    if (size <= 0)
        return 0;
    const auto count = static_cast<size_t>(size);
    // Growing fills any gap left by a seek with zeros: with 10 bytes, position 16 and 4 bytes to
    // write, the size becomes 20 and bytes 10 to 15 are 0.
    if (file.bytes.size() < file.position + count)
        file.bytes.resize(static_cast<size_t>(file.position + count));
    std::memcpy(file.bytes.data() + file.position, source, count);
    file.position += count;
    return size;
}

// The offset is unsigned, so a negative relative one arrives wrapped and the addition wraps it
// back. The result isn't clamped to the file's size.
toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile& file = fileOf(handle);
    if (whence == SEEK_CUR)
        offset += file.position;
    else if (whence == SEEK_END)
        offset += file.bytes.size();
    file.position = offset;
    return offset;
}

// Nothing to release: the bytes belong to the MemoryFile, which outlives the library's handle.
int closeMemory(thandle_t) { return 0; }

toff_t sizeOfMemory(thandle_t handle) { return fileOf(handle).bytes.size(); }

// Returning 0 says that mapping isn't possible, so the library falls back to readMemory.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }

void unmapNothing(thandle_t, void*, toff_t) {}

int keepComplaint(TIFF*, void* user, const char* module, const char* format, va_list values)
{
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    // Later messages are often consequences of the first, so only that one is kept, cut to the 511
    // characters that fit.
    if (file.complaint.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, values);
        file.complaint = std::string(module != nullptr ? module : "") + ": " + text;
    }
    // Nonzero marks the message as handled, which keeps the library's global handlers from
    // printing it as well.
    return 1;
}

// Holds an open TIFF for one scope. Closing can still write and complain through the callbacks, so
// the MemoryFile must be declared before this object. The tiff stays null when opening fails, and
// callers check for that.
struct Library {
    TIFFOpenOptions* options = nullptr;
    TIFF* tiff = nullptr;

    Library(MemoryFile& file, const char* mode)
    {
        options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, keepComplaint, &file);
        TIFFOpenOptionsSetWarningHandlerExtR(options, keepComplaint, &file);
        tiff = TIFFClientOpenExt("fixture", mode, &file, readMemory, writeMemory, seekMemory, closeMemory,
                                 sizeOfMemory, mapNothing, unmapNothing, options);
    }
    ~Library()
    {
        if (tiff != nullptr)
            TIFFClose(tiff);
        TIFFOpenOptionsFree(options);
    }
};

// Samples that the photometric itself accounts for; writePage declares those beyond them as extra
// samples.
unsigned colourSamplesOf(uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return 4;
    default:
        return 1;
    }
}

// Samples first to last of one row, packed most significant bit first as
// TIFF stores them (16-bit ones in the machine's order: the library puts
// them in the file's).
void packRow(const TiffLayout& layout, uint32_t y, uint32_t firstX, uint32_t columns, unsigned firstSample,
             unsigned samples, Bytes& row)
{
    const unsigned bits = layout.bitsPerSample;
    const size_t count = size_t{columns} * samples;
    // Callers copy the library's own row size out of this buffer, so it must never be shorter than
    // that. The zero fill matters as well, since the loop below only sets bits.
    row.assign((count * bits + 7) / 8 + 2, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t x = firstX + static_cast<uint32_t>(i / samples);
        const unsigned s = firstSample + static_cast<unsigned>(i % samples);
        // Tiles may hang over the right and bottom edges; the sample function is asked only for
        // pixels inside the picture, and the rest become 0.
        const uint32_t value = x < layout.width && y < layout.height ? layout.sample(x, y, s) : 0;
        if (bits == 16) {
            const auto word = static_cast<uint16_t>(value);
            std::memcpy(row.data() + 2 * i, &word, 2);
            continue;
        }
        // With 4 bits, sample 1 covers bits 4 to 7: the value 0xA sets bits 4 and 6, so it adds
        // 0x0A to byte 0. Value bits above the depth are dropped.
        for (unsigned b = 0; b < bits; ++b) {
            const size_t bit = i * bits + b;
            if ((value >> (bits - 1 - b)) & 1u)
                row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | (0x80u >> (bit & 7)));
        }
    }
}

bool writePage(TIFF* tiff, const TiffLayout& layout, bool inverted)
{
    TiffLayout page = layout;
    if (inverted) {
        // The largest sample value, 255 for 8 bits, so that a sample of 10 becomes 245. Extra
        // samples are inverted too, but tile padding stays 0.
        const uint32_t top = (1u << layout.bitsPerSample) - 1;
        page.sample = [&layout, top](uint32_t x, uint32_t y, unsigned s) { return top - layout.sample(x, y, s); };
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Must come before the predictor and JPEG settings: the library knows a codec's own tags only
    // once that codec is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    const unsigned colours = colourSamplesOf(layout.photometric);
    if (layout.samplesPerPixel > colours) {
        // Only the first extra sample takes the layout's meaning. RGB with 5 samples has 2 extras,
        // the second unspecified.
        std::vector<uint16_t> extras(layout.samplesPerPixel - colours, EXTRASAMPLE_UNSPECIFIED);
        extras[0] = layout.extraSample;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extras.size()), extras.data());
    }
    if (layout.predictor != 0)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.orientation != 0)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.fillOrder != 0)
        TIFFSetField(tiff, TIFFTAG_FILLORDER, layout.fillOrder);
    // Other compressions of YCbCr get their samples as they stand.
    if (layout.photometric == PHOTOMETRIC_YCBCR && layout.compression != COMPRESSION_JPEG)
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (layout.compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, layout.jpegQuality);
        // The sample function then supplies red, green, blue and the codec converts them. This has
        // to precede the size queries below, because it changes how long the library takes a row
        // to be.
        if (layout.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        const size_t entries = size_t{1} << layout.bitsPerSample;
        std::vector<uint16_t> map = layout.colourMap;
        // The map holds all reds, then all greens, then all blues: 768 values for 8 bits. Padding
        // a short map with zeros keeps the three pointers below within the array.
        map.resize(3 * entries, 0);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    if (!layout.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(layout.iccProfile.size()), layout.iccProfile.data());
    if (layout.asciiTags.size() > 0)
        TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, layout.asciiTags[0].c_str());
    if (layout.asciiTags.size() > 1)
        TIFFSetField(tiff, TIFFTAG_SOFTWARE, layout.asciiTags[1].c_str());
    if (layout.pages > 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, 0, layout.pages);
    }

    // Separate planes take one pass per sample with one sample per pixel; otherwise a single pass
    // packs them all. The plane number doubles as packRow's first sample.
    const unsigned planes = layout.separatePlanes ? layout.samplesPerPixel : 1;
    const unsigned perPlane = layout.separatePlanes ? 1 : layout.samplesPerPixel;
    Bytes row;
    if (layout.tileWidth > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileHeight);
        // The tile and row sizes follow from the tags, so they are asked for only after the tile
        // dimensions are set.
        Bytes tile(static_cast<size_t>(TIFFTileSize(tiff)), 0);
        const size_t tileRow = static_cast<size_t>(TIFFTileRowSize(tiff));
        for (unsigned plane = 0; plane < planes; ++plane)
            for (uint32_t y0 = 0; y0 < layout.height; y0 += layout.tileHeight)
                for (uint32_t x0 = 0; x0 < layout.width; x0 += layout.tileWidth) {
                    // Every row of the tile is packed afresh, even those below the picture, so
                    // nothing remains from the tile before.
                    for (uint32_t y = 0; y < layout.tileHeight; ++y) {
                        packRow(page, y0 + y, x0, layout.tileWidth, plane, perPlane, row);
                        std::memcpy(tile.data() + y * tileRow, row.data(), tileRow);
                    }
                    if (TIFFWriteTile(tiff, tile.data(), x0, y0, 0, static_cast<uint16_t>(plane)) < 0)
                        return false;
                }
        // Finishes this page and starts an empty directory, which is why each call sets every tag
        // again.
        return TIFFWriteDirectory(tiff) == 1;
    }
    // Whole strips, which every codec can write.
    const uint32_t rowsPerStrip = layout.rowsPerStrip != 0 ? layout.rowsPerStrip : TIFFDefaultStripSize(tiff, 0);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize(tiff));
    Bytes strip;
    for (unsigned plane = 0; plane < planes; ++plane)
        for (uint32_t y0 = 0; y0 < layout.height; y0 += rowsPerStrip) {
            // The last strip may be shorter: 10 rows in strips of 4 give 4, 4 and 2.
            const uint32_t rows = std::min(rowsPerStrip, layout.height - y0);
            strip.assign(rowBytes * rows, 0);
            for (uint32_t y = 0; y < rows; ++y) {
                packRow(page, y0 + y, 0, layout.width, plane, perPlane, row);
                std::memcpy(strip.data() + y * rowBytes, row.data(), rowBytes);
            }
            // Strip numbers run on from plane to plane: with 3 strips per plane, the second plane
            // starts at strip 3.
            const uint32_t index = TIFFComputeStrip(tiff, y0, static_cast<uint16_t>(plane));
            if (TIFFWriteEncodedStrip(tiff, index, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
                return false;
        }
    return TIFFWriteDirectory(tiff) == 1;
}

} // namespace

bool tiffAvailable() { return true; }

bool tiffCodecBuilt(uint16_t compression) { return TIFFIsCODECConfigured(compression) != 0; }

// Returns an empty file if opening or a page fails, or if the library gave even a warning. Pages
// after the first are inverted, so a reader that picks the wrong page shows it.
Bytes makeTiff(const TiffLayout& layout)
{
    MemoryFile file;
    std::string mode = "w";
    mode += layout.bigEndian ? "b" : "l";
    if (layout.bigTiff)
        mode += "8";
    {
        // The inner block closes the library before the bytes are judged and returned, so whatever
        // closing writes or reports is included.
        Library library(file, mode.c_str());
        if (library.tiff == nullptr)
            return {};
        for (unsigned page = 0; page < layout.pages; ++page)
            if (!writePage(library.tiff, layout, page > 0)) {
                file.bytes.clear();
                break;
            }
    }
    if (!file.complaint.empty())
        file.bytes.clear();
    return file.bytes;
}

Bytes decodeTiffReference(const Bytes& tiff, uint32_t& width, uint32_t& height)
{
    MemoryFile file;
    file.bytes = tiff;
    // The m turns off memory mapping, so reads go through readMemory.
    Library library(file, "rm");
    if (library.tiff == nullptr)
        return {};
    TIFF* t = library.tiff;
    uint16_t photometric = 0;
    uint16_t compression = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    const bool jpegColours = compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR;
    // These kinds are read directly as rows or tiles, taking one byte per sample from plane 0; the
    // others go through the library's own conversion to RGBA.
    const bool readsRows = jpegColours || photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB;
    Bytes rgb;
    if (!readsRows) {
        // The library's RGBA interface, rows as stored.
        std::vector<uint32_t> pixels(size_t{width} * height);
        if (TIFFReadRGBAImageOriented(t, width, height, pixels.data(), ORIENTATION_TOPLEFT, 1) != 1)
            return {};
        // Red sits in the lowest byte: 0xFF332211 gives 11, 22, 33, and the alpha is dropped.
        for (uint32_t pixel : pixels)
            for (unsigned c = 0; c < 3; ++c)
                rgb.push_back(static_cast<uint8_t>(pixel >> (8 * c)));
        return rgb;
    }
    // Set before the row and tile sizes are asked for, as the codec's output format decides them.
    if (jpegColours)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    uint16_t samples = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    Bytes row(static_cast<size_t>(TIFFScanlineSize(t)));
    if (TIFFIsTiled(t)) {
        // Whole tiles, their rows put side by side.
        uint32_t tileWidth = 0;
        uint32_t tileHeight = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
        Bytes tile(static_cast<size_t>(TIFFTileSize(t)));
        rgb.assign(3 * size_t{width} * height, 0);
        for (uint32_t y0 = 0; y0 < height; y0 += tileHeight)
            for (uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
                if (TIFFReadTile(t, tile.data(), x0, y0, 0, 0) < 0)
                    return {};
                // Clips the part of an edge tile that lies outside the picture.
                for (uint32_t y = y0; y < std::min(height, y0 + tileHeight); ++y)
                    for (uint32_t x = x0; x < std::min(width, x0 + tileWidth); ++x)
                        for (unsigned c = 0; c < 3; ++c) {
                            // With tiles 16 wide and 3 samples, the pixel at column 2 of the
                            // tile's row 1 starts at (16 + 2) * 3 = 54.
                            const size_t at = (size_t{y - y0} * tileWidth + (x - x0)) * samples;
                            rgb[3 * (size_t{y} * width + x) + c] = tile[at + (samples >= 3 ? c : 0)];
                        }
            }
        return rgb;
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0)
            return {};
        // With fewer than three samples the first, the gray, fills all three colours; samples
        // after the third are skipped.
        for (uint32_t x = 0; x < width; ++x)
            for (unsigned c = 0; c < 3; ++c)
                rgb.push_back(samples >= 3 ? row[size_t{x} * samples + c] : row[size_t{x} * samples]);
    }
    return rgb;
}

#endif

} // namespace dithra::test

/*
 * Writes complete PNG, JPEG and ICC profile bytes in memory from a layout, so tests need no stored
 * picture files. A PNG grows by appending: rows are serialised, deflated as one stream and wrapped
 * in chunks, with the layout's extra chunks slotted in between. The JPEG half drives libjpeg both
 * ways, encoding a layout and decoding a file to RGB as a reference, and the profile half does the
 * same kind of work through Little CMS. Each library is optional at build time, and without it the
 * functions that need it return empty results.
 */
#include "support/encoded_pictures.h"

#ifdef DITHRA_TESTS_WITH_ZLIB
#include <zlib.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef DITHRA_WITH_JPEG
#include <jpeglib.h>
#endif

namespace dithra::test {

namespace {

void putBig(Bytes& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

#ifdef DITHRA_TESTS_WITH_ZLIB
// The length counts the data alone, while the CRC covers the type and the data but not the length.
// Both are computed here from what is passed in, so a chunk with damaged contents still has a
// matching length and CRC.
void putChunk(Bytes& png, const char type[4], const Bytes& data)
{
    putBig(png, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    putBig(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// One filtered row (filter 0) of the pixels at the given columns.
void putRow(Bytes& raw, const PngLayout& layout, uint32_t y, uint32_t firstX, uint32_t stepX)
{
    // Each row starts with its own filter byte, in every Adam7 pass too.
    raw.push_back(0);
    const unsigned channels = pngChannels(layout.colourType);
    const unsigned bits = layout.bitDepth;
    unsigned pending = 0;
    unsigned pendingBits = 0;
    for (uint32_t x = firstX; x < layout.width; x += stepX) {
        for (unsigned c = 0; c < channels; ++c) {
            uint32_t value = layout.sample(x, y, c);
            if (bits == 16) {
                raw.push_back(static_cast<uint8_t>(value >> 8));
                raw.push_back(static_cast<uint8_t>(value));
            } else if (bits == 8) {
                raw.push_back(static_cast<uint8_t>(value));
            } else {
                // Samples under 8 bits fill a byte from its high end, leftmost pixel first. At
                // depth 2 the samples 1, 2, 3, 0 become 01101100, or 0x6C. The mask keeps an
                // oversized sample from spilling into its neighbours.
                pending = (pending << bits) | (value & ((1u << bits) - 1));
                pendingBits += bits;
                // Depths 1, 2 and 4 divide 8, so the count lands on 8 exactly and no sample
                // straddles two bytes.
                if (pendingBits == 8) {
                    raw.push_back(static_cast<uint8_t>(pending));
                    pending = 0;
                    pendingBits = 0;
                }
            }
        }
    }
    // A row ends on a byte boundary: the leftover samples move to the high end and zeros fill the
    // rest. A fifth sample of 1 at depth 2 gives 01000000, or 0x40.
    if (pendingBits > 0)
        raw.push_back(static_cast<uint8_t>(pending << (8 - pendingBits)));
}

struct Pass {
    uint32_t x0, y0, dx, dy;
};
// Each entry holds the first column and row of a pass, then its column and row steps. The second
// pass, for instance, takes columns 4, 12, 20 of rows 0, 8, 16. Together the seven visit each
// pixel once, and the order is part of the format.
constexpr Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

#endif

} // namespace

// Palette pixels count as one sample, the index, and share the default with gray. An unknown type
// also gives 1.
unsigned pngChannels(uint8_t colourType)
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

#ifndef DITHRA_TESTS_WITH_ZLIB

// Without zlib there is no deflate and no CRC, so the builders yield empty bytes and callers still
// link.
Bytes makePng(const PngLayout&) { return {}; }
Bytes pngPictureData(const PngLayout&) { return {}; }
Bytes zlibCompressed(const Bytes&) { return {}; }

#else

Bytes makePng(const PngLayout& layout)
{
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    putBig(header, layout.width);
    putBig(header, layout.height);
    // The two zeros are the compression and filter methods, the only ones PNG defines. The last
    // byte selects Adam7 when it is 1.
    header.insert(header.end(), {layout.bitDepth, layout.colourType, 0, 0, uint8_t(layout.interlaced ? 1 : 0)});
    putChunk(png, "IHDR", header);
    if (layout.textChunk) {
        // A NUL separates keyword from text, so the size comes from sizeof, as a string length
        // would stop after the keyword. The 1 taken off is the terminator the literal adds.
        const char text[] = "Comment\0made by the tests";
        putChunk(png, "tEXt", Bytes(text, text + sizeof text - 1));
    }
    for (const PngChunk& chunk : layout.beforePalette)
        putChunk(png, chunk.type.c_str(), chunk.data);
    // PNG wants PLTE before tRNS and both before IDAT, which fixes the order of these steps.
    if (!layout.palette.empty()) {
        Bytes palette;
        for (const Rgb& c : layout.palette)
            palette.insert(palette.end(), c.begin(), c.end());
        putChunk(png, "PLTE", palette);
    }
    if (!layout.transparency.empty())
        putChunk(png, "tRNS", layout.transparency);
    for (const PngChunk& chunk : layout.beforeData)
        putChunk(png, chunk.type.c_str(), chunk.data);
    putChunk(png, "IDAT", pngPictureData(layout));
    for (const PngChunk& chunk : layout.afterData)
        putChunk(png, chunk.type.c_str(), chunk.data);
    putChunk(png, "IEND", {});
    return png;
}

Bytes zlibCompressed(const Bytes& data)
{
    // packedSize goes into compress2 as the room available, here the worst case for this input,
    // and comes back as the bytes really written, hence the resize after it.
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), 6);
    packed.resize(packedSize);
    return packed;
}

Bytes pngPictureData(const PngLayout& layout)
{
    Bytes raw;
    if (!layout.interlaced) {
        for (uint32_t y = 0; y < layout.height; ++y)
            putRow(raw, layout, y, 0, 1);
    } else {
        for (const Pass& pass : ADAM7) {
            // A pass without columns must leave nothing in the stream, not even filter bytes. A
            // picture 4 wide has no second pass, which starts at column 4. A pass without rows
            // needs no such test, as its loop does not run.
            if (pass.x0 >= layout.width)
                continue;
            for (uint32_t y = pass.y0; y < layout.height; y += pass.dy)
                putRow(raw, layout, y, pass.x0, pass.dx);
        }
    }
    // The extra bytes join before compression, so they lie inside the same zlib stream, after the
    // last row.
    raw.insert(raw.end(), layout.extraRowBytes.begin(), layout.extraRowBytes.end());
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6);
    packed.resize(packedSize);
    // The change comes before the caller wraps the stream in a chunk, so in makePng the CRC
    // matches the altered bytes and a reader meets the damage only when inflating.
    if (layout.alterData)
        layout.alterData(packed);
    return packed;
}

#endif

// Walks the chunks from the end of the 8-byte signature and stops at the first of the given type.
// A chunk takes 12 bytes besides its data: length, type and CRC. IHDR at 8 with 13 bytes of data
// has its CRC at 29, and the next chunk starts at 33. A type not found gives 0, which cannot be a
// CRC's place as the signature is there.
size_t pngCrcOffset(const Bytes& png, const char type[4])
{
    size_t at = 8;
    while (at + 8 <= png.size()) {
        uint32_t length = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) |
                          (uint32_t{png[at + 2]} << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, type, 4) == 0)
            return at + 8 + length;
        at += 12 + length;
    }
    return 0;
}

#ifndef DITHRA_WITH_JPEG

bool jpegAvailable() { return false; }
Bytes makeJpeg(const JpegLayout&) { return {}; }
Bytes decodeJpegReference(const Bytes&, unsigned, uint32_t&, uint32_t&) { return {}; }

#else

bool jpegAvailable() { return true; }

namespace {

// The II mark makes the numbers in this block low byte first, so the orientation sits in the first
// byte of its field and zeros fill the rest.
Bytes exifSegment(uint8_t orientation)
{
    Bytes bytes = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                   0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
    return bytes;
}

} // namespace

Bytes makeJpeg(const JpegLayout& layout)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before the create call, which may already report through
    // it. The standard one ends the process on a fatal error, so the code below has no failure
    // path.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and replaces it as the output grows. The pointer and size are
    // final only after jpeg_finish_compress, and the caller frees the memory.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = layout.width;
    info.image_height = layout.height;
    info.input_components = layout.cmyk ? 4 : 3;
    info.in_color_space = layout.cmyk ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space set above and overwrite the other settings, so
    // each option has to follow this call. The gray switch also comes before the progression,
    // whose script depends on the number of components.
    jpeg_set_defaults(&info);
    if (layout.gray)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    jpeg_set_quality(&info, layout.quality, TRUE);
    if (layout.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = layout.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = static_cast<int>(layout.restartRows);
    std::vector<jpeg_scan_info> scans;
    if (layout.coefficientScans != 0) {
        // Any count from 1 to 64 gives 64 scans, and a larger one gives 127: one for DC, 63 first
        // AC scans that leave out the lowest bit, and 63 that add it. The scans name component 0
        // alone, so they suit a gray file.
        const bool refined = layout.coefficientScans > 64;
        scans.push_back({1, {0}, 0, 0, 0, 0});
        for (int k = 1; k < 64; ++k)
            scans.push_back({1, {0}, k, k, 0, refined ? 1 : 0});
        for (int k = 1; refined && k < 64; ++k)
            scans.push_back({1, {0}, k, k, 1, 0});
        // The encoder keeps this pointer, so the list is filled first and lives outside the block
        // until compression ends. It replaces a script set by the progressive option.
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    // Markers can be written only between the start of compression and the first scanline.
    if (layout.exifOrientation != 0) {
        Bytes exif = exifSegment(layout.exifOrientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    for (const auto& [marker, data] : layout.markers)
        jpeg_write_marker(&info, marker, data.data(), static_cast<unsigned>(data.size()));
    Bytes row(size_t{layout.width} * static_cast<size_t>(info.input_components));
    for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x) {
            Rgb c = layout.rgb(x, y);
            if (layout.cmyk) {
                // Adobe's inverted inks: a stored value is what its ink
                // leaves of white; some black over the colours.
                uint8_t* p = row.data() + 4 * size_t{x};
                std::memcpy(p, c.data(), 3);
                // The black value runs from 255 down to 160. At x 10, y 10 the sum is 100, the
                // remainder 4 and the value 251.
                p[3] = static_cast<uint8_t>(255 - (x * 7 + y * 3) % 96);
            } else {
                std::memcpy(row.data() + 3 * size_t{x}, c.data(), 3);
            }
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    Bytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

Bytes decodeJpegReference(const Bytes& jpeg, unsigned eighths, uint32_t& width, uint32_t& height)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // The file's colour space is known only once the header is read, and reading it also sets the
    // output defaults, so the choices below must come between the header and the start.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = cmyk && info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info.scale_num = eighths;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    // libjpeg rounds the scaled size up: 17 pixels at 4 eighths give 9. The size is therefore
    // taken from the decoder and not computed.
    width = info.output_width;
    height = info.output_height;
    Bytes pixels;
    Bytes row(size_t{width} * static_cast<size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = row.data();
        jpeg_read_scanlines(&info, &line, 1);
        for (uint32_t x = 0; x < width; ++x) {
            if (!cmyk) {
                const uint8_t* p = row.data() + 3 * size_t{x};
                pixels.insert(pixels.end(), p, p + 3);
                continue;
            }
            const uint8_t* p = row.data() + 4 * size_t{x};
            // Both storage forms are brought to what the ink leaves of white. Inverted files hold
            // that already, others hold the amount of ink.
            unsigned black = inverted ? p[3] : 255u - p[3];
            for (int k = 0; k < 3; ++k) {
                unsigned left = inverted ? p[k] : 255u - p[k];
                // Adding 127 rounds to nearest: 200 and 251 give 50327 / 255 = 197, where the
                // exact quotient is 196.86.
                pixels.push_back(static_cast<uint8_t>((left * black + 127) / 255));
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

#endif

} // namespace dithra::test

#ifdef DITHRA_WITH_LCMS
#include <lcms2.h>

namespace dithra::test {

namespace {

// Takes over the profile and closes it, so callers must not use the handle again. The first save,
// without a buffer, only asks for the size. A null profile or a failed size query gives empty
// bytes.
Bytes savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    Bytes bytes;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile != nullptr)
        cmsCloseProfile(profile);
    return bytes;
}

constexpr cmsCIExyY D65 = {0.3127, 0.3290, 1.0};

} // namespace

Bytes makeRgbProfile(double exponent)
{
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, exponent);
    // All three channels share one curve object, so it is freed once, after the profile has been
    // saved.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Bytes bytes = savedProfile(cmsCreateRGBProfile(&D65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

Bytes makeGrayProfile(double exponent)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, exponent);
    Bytes bytes = savedProfile(cmsCreateGrayProfile(&D65, curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

Bytes makeSrgbProfile() { return savedProfile(cmsCreate_sRGBProfile()); }

} // namespace dithra::test

#else

namespace dithra::test {

Bytes makeRgbProfile(double) { return {}; }
Bytes makeGrayProfile(double) { return {}; }
Bytes makeSrgbProfile() { return {}; }

} // namespace dithra::test

#endif

#include "input/png_source.h"

#include "input/bmp_masks.h"

#include <algorithm>
#include <cstddef>

#ifdef DITHRA_WITH_SPNG
#include <spng.h>
#endif

namespace dithra {

#ifndef DITHRA_WITH_SPNG

bool pngSupported() { return false; }

Status openPng(Platform&, InputFile&, PngSource&, const std::string& name)
{
    return fail(RunError::NO_PNG_SUPPORT, name);
}

Status startPngLines(Platform&, PngSource&, const std::string& name)
{
    return fail(RunError::NO_PNG_SUPPORT, name);
}

Status readPngLine(PngSource&, uint8_t*, const std::string& name)
{
    return fail(RunError::NO_PNG_SUPPORT, name);
}

void closePng(PngSource&) {}

#else

namespace {

// Text and other chunks are skipped but still read; none may be larger
// than this, so a damaged length cannot make the decoder allocate gigabytes.
constexpr size_t MAX_CHUNK_BYTES = 1u << 24;
constexpr size_t MAX_CHUNK_CACHE_BYTES = 1u << 26;

spng_ctx* contextOf(PngSource& png) { return static_cast<spng_ctx*>(png.context); }

int readFromInput(spng_ctx*, void* user, void* destination, size_t length)
{
    auto* png = static_cast<PngSource*>(user);
    if (readBytes(*png->platform, *png->file, static_cast<uint8_t*>(destination), length))
        return 0;
    png->endedEarly = true;
    return SPNG_IO_EOF;
}

// A short file is one that ends early; anything else libspng refuses is
// damage (bad CRCs, bad compressed data, impossible header values).
Status refusal(const PngSource& png, const std::string& name)
{
    return fail(png.endedEarly ? RunError::ABNORMAL_END : RunError::CANT_DECODE_PNG, name);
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

} // namespace

bool pngSupported() { return true; }

Status openPng(Platform& platform, InputFile& file, PngSource& png, const std::string& name)
{
    closePng(png);
    png.platform = &platform;
    png.file = &file;
    spng_ctx* context = spng_ctx_new(0);
    if (context == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    png.context = context;
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_image_limits(context, MAX_SOURCE_SIDE, MAX_SOURCE_SIDE);
    spng_set_chunk_limits(context, MAX_CHUNK_BYTES, MAX_CHUNK_CACHE_BYTES);
    spng_set_png_stream(context, readFromInput, &png);

    spng_ihdr header{};
    if (spng_get_ihdr(context, &header) != 0)
        return refusal(png, name);
    png.width = header.width;
    png.height = header.height;
    png.interlaced = header.interlace_method != 0;
    return {};
}

Status startPngLines(Platform& platform, PngSource& png, const std::string& name)
{
    spng_ctx* context = contextOf(png);
    size_t pictureBytes = 0;
    if (spng_decoded_image_size(context, SPNG_FMT_RGBA8, &pictureBytes) != 0)
        return refusal(png, name);
    png.nextLine = 0;
    if (!png.interlaced) {
        png.pixels.assign(size_t{png.width} * 4, 0);
        if (spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
            return refusal(png, name);
        return {};
    }
    if (pictureBytes > std::min<uint64_t>(MAX_WHOLE_PICTURE_BYTES, platform.freeMemory()))
        return fail(RunError::NOT_ENOUGH_MEMORY);
    png.pixels.assign(pictureBytes, 0);
    if (spng_decode_image(context, png.pixels.data(), pictureBytes, SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS) != 0)
        return refusal(png, name);
    // The chunks after the picture, up to the end marker, belong to the file.
    if (spng_decode_chunks(context) != 0 || png.endedEarly)
        return refusal(png, name);
    return {};
}

Status readPngLine(PngSource& png, uint8_t* rgb, const std::string& name)
{
    const size_t rowBytes = size_t{png.width} * 4;
    const uint32_t y = png.nextLine++;
    if (png.interlaced) {
        rgbaToRgb(png.pixels.data() + y * rowBytes, png.width, rgb);
        return {};
    }
    spng_ctx* context = contextOf(png);
    int result = spng_decode_row(context, png.pixels.data(), rowBytes);
    bool last = y + 1 == png.height;
    if (result != 0 && !(last && result == SPNG_EOI))
        return refusal(png, name);
    // libspng forgives a cut in the end marker; the file must hold it whole.
    if (last && (spng_decode_chunks(context) != 0 || png.endedEarly))
        return refusal(png, name);
    rgbaToRgb(png.pixels.data(), png.width, rgb);
    return {};
}

void closePng(PngSource& png)
{
    if (png.context != nullptr)
        spng_ctx_free(contextOf(png));
    png.context = nullptr;
}

#endif

} // namespace dithra

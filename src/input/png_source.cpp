#include "input/png_source.h"

#include "input/bmp_masks.h"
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
constexpr size_t MAX_CHUNK_BYTES = 1u << 24;
constexpr size_t MAX_CHUNK_CACHE_BYTES = 1u << 26;

struct PngReader : ReaderState {
    spng_ctx* context = nullptr;
    FormatInput* input = nullptr;  // while a call of the library runs
    bool endedEarly = false;       // a read of the file came up short
    uint32_t width = 0;
    uint32_t height = 0;
    bool interlaced = false;
    uint32_t nextLine = 0;
    std::vector<uint8_t> pixels;   // one RGBA line, or the whole picture
    std::vector<uint8_t> rgb;      // the line delivered

    ~PngReader() override
    {
        if (context != nullptr)
            spng_ctx_free(context);
    }
};

int readFromInput(spng_ctx*, void* user, void* destination, size_t length)
{
    auto* png = static_cast<PngReader*>(user);
    if (readBytes(png->input->platform, png->input->file, static_cast<uint8_t*>(destination), length))
        return 0;
    png->endedEarly = true;
    return SPNG_IO_EOF;
}

// A short file is one that ends early; anything else libspng refuses is
// damage (bad CRCs, bad compressed data, impossible header values).
Status refusal(const PngReader& png, const std::string& name)
{
    return png.endedEarly ? fail(RunError::ABNORMAL_END, name) : fail(RunError::CANT_DECODE, name, "PNG");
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

Status openPng(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* png = new (std::nothrow) PngReader;
    if (png == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(png);
    png->input = &input;
    png->context = spng_ctx_new(0);
    if (png->context == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    spng_ctx* context = png->context;
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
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
    return {};
}

Status planPng(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    PngReader& png = readerOf<PngReader>(state);
    width = png.width;
    height = png.height;
    png.rgb.assign(3 * size_t{png.width}, 0);
    return {};
}

// An interlaced picture is decoded here, whole.
Status startPng(FormatInput& input, ReaderState& state)
{
    PngReader& png = readerOf<PngReader>(state);
    png.input = &input;
    spng_ctx* context = png.context;
    const std::string& name = input.file.name;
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
    Status enough = checkWholePictureMemory(input.platform, name, pictureBytes);
    if (!enough.ok())
        return enough;
    png.pixels.assign(pictureBytes, 0);
    if (spng_decode_image(context, png.pixels.data(), pictureBytes, SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS) != 0)
        return refusal(png, name);
    // The chunks after the picture, up to the end marker, belong to the file.
    if (spng_decode_chunks(context) != 0 || png.endedEarly)
        return refusal(png, name);
    return {};
}

Status readPngLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    PngReader& png = readerOf<PngReader>(state);
    png.input = &input;
    const size_t rowBytes = size_t{png.width} * 4;
    const uint32_t y = png.nextLine++;
    line = png.rgb.data();
    if (png.interlaced) {
        rgbaToRgb(png.pixels.data() + y * rowBytes, png.width, png.rgb.data());
        return {};
    }
    spng_ctx* context = png.context;
    int result = spng_decode_row(context, png.pixels.data(), rowBytes);
    bool last = y + 1 == png.height;
    if (result != 0 && !(last && result == SPNG_EOI))
        return refusal(png, input.file.name);
    // libspng forgives a cut in the end marker; the file must hold it whole.
    if (last && (spng_decode_chunks(context) != 0 || png.endedEarly))
        return refusal(png, input.file.name);
    rgbaToRgb(png.pixels.data(), png.width, png.rgb.data());
    return {};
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

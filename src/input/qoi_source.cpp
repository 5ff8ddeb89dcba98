#include "input/qoi_source.h"

#include "input/bmp_masks.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#ifdef DITHRA_WITH_QOI
// The library's implementation is compiled here and nowhere else; its own
// file reading (stdio) is left out, as dithra reads through InputFile.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
#include <qoi.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif

namespace dithra {

namespace {

constexpr uint8_t OP_RGB = 0xFE;
constexpr uint8_t OP_RGBA = 0xFF;
constexpr uint8_t OP_KIND = 0xC0;    // the two bits that tell the other ops apart
constexpr uint8_t OP_LUMA = 0x80;
constexpr uint8_t OP_RUN = 0xC0;

bool recogniseQoi(const FormatHead& head)
{
    return head.count >= sizeof QOI_SIGNATURE && std::memcmp(head.bytes, QOI_SIGNATURE, sizeof QOI_SIGNATURE) == 0;
}

} // namespace

RunError walkQoiOps(const uint8_t* file, size_t size, uint64_t pixels, size_t& end)
{
    size_t at = QOI_HEADER_BYTES;
    uint64_t given = 0;
    while (given < pixels) {
        if (at >= size)
            return RunError::ABNORMAL_END;
        const uint8_t op = file[at];
        size_t length = 1;
        uint64_t count = 1;
        if (op == OP_RGB)
            length = 4;
        else if (op == OP_RGBA)
            length = 5;
        else if ((op & OP_KIND) == OP_LUMA)
            length = 2;
        else if ((op & OP_KIND) == OP_RUN)
            count = (op & 0x3Fu) + 1;
        if (size - at < length)
            return RunError::ABNORMAL_END;
        at += length;
        given += count;
    }
    // An encoder ends its last run with the last pixel.
    if (given > pixels)
        return RunError::CANT_DECODE;
    if (size - at < sizeof QOI_END_MARKER)
        return RunError::ABNORMAL_END;
    if (std::memcmp(file + at, QOI_END_MARKER, sizeof QOI_END_MARKER) != 0)
        return RunError::CANT_DECODE;
    end = at + sizeof QOI_END_MARKER;
    return RunError::NONE;
}

#ifndef DITHRA_WITH_QOI

const PictureFormat QOI_FORMAT = unbuiltFormat("QOI", "libqoi", ".QOI", recogniseQoi);

#else

namespace {

// The most a picture's ops take: five bytes a pixel (each an RGBA op),
// after the header and before the end marker. Reading stops there, so
// whatever follows the picture costs nothing.
uint64_t mostFileBytes(uint64_t pixels)
{
    return QOI_HEADER_BYTES + 5 * pixels + sizeof QOI_END_MARKER;
}

constexpr size_t FIRST_HOLD_BYTES = 1u << 20;

struct FreeBytes {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using HeldBytes = std::unique_ptr<uint8_t, FreeBytes>;

struct QoiReader : ReaderState {
    uint8_t header[QOI_HEADER_BYTES] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned channels = 3;
    HeldBytes pixels;               // libqoi's, width * height * channels
    std::vector<uint8_t> rgb;       // an RGBA line put over white
    uint32_t nextLine = 0;
};

uint32_t bigEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

Status openQoi(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* qoi = new (std::nothrow) QoiReader;
    if (qoi == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(qoi);
    if (!readBytes(input.platform, input.file, qoi->header, sizeof qoi->header))
        return fail(RunError::ABNORMAL_END, input.file.name);
    qoi->width = bigEndian32(qoi->header + 4);
    qoi->height = bigEndian32(qoi->header + 8);
    qoi->channels = qoi->header[12];
    if ((qoi->channels != 3 && qoi->channels != 4) || qoi->header[13] > 1)
        return fail(RunError::CANT_DECODE, input.file.name, "QOI");
    picture.width = qoi->width;
    picture.height = qoi->height;
    picture.layout = LineLayout::RED_FIRST;
    picture.bitsPerPixel = 24;
    return {};
}

Status planQoi(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    QoiReader& qoi = readerOf<QoiReader>(state);
    width = qoi.width;
    height = qoi.height;
    if (qoi.channels == 4)
        qoi.rgb.assign(3 * size_t{qoi.width}, 0);
    return {};
}

// The whole file, the header read already first, into memory that grows as
// the rest arrives (a pipe says nothing of its length): realloc lets the
// system move the pages rather than copy them. Each growth is checked
// against what the machine has, with the pixels still to come.
Status holdFile(FormatInput& input, const QoiReader& qoi, uint64_t most, uint64_t pixelBytes, HeldBytes& held,
                size_t& size)
{
    const std::string& name = input.file.name;
    size_t capacity = 0;
    size = 0;
    const uint8_t* bytes = qoi.header;
    size_t count = sizeof qoi.header;
    do {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, most - size));
        if (size + wanted > capacity) {
            uint64_t grown = std::max<uint64_t>({uint64_t{capacity} * 2, size + wanted, FIRST_HOLD_BYTES});
            grown = std::min(grown, most);
            Status enough = checkWholePictureMemory(input.platform, name, pixelBytes + grown);
            if (!enough.ok())
                return enough;
            auto* larger = static_cast<uint8_t*>(std::realloc(held.get(), static_cast<size_t>(grown)));
            if (larger == nullptr)
                return fail(RunError::NOT_ENOUGH_MEMORY);
            static_cast<void>(held.release());
            held.reset(larger);
            capacity = static_cast<size_t>(grown);
        }
        std::memcpy(held.get() + size, bytes, wanted);
        size += wanted;
    } while (size < most && takeBuffered(input.platform, input.file, bytes, count));
    return {};
}

// The file is held and walked, then decoded whole; the file's bytes go as
// soon as the pixels are there.
Status startQoi(FormatInput& input, ReaderState& state)
{
    QoiReader& qoi = readerOf<QoiReader>(state);
    const std::string& name = input.file.name;
    if (qoi.height >= QOI_PIXELS_MAX / qoi.width)
        return fail(RunError::CANT_DECODE, name, "QOI");
    const uint64_t pixels = uint64_t{qoi.width} * qoi.height;
    const uint64_t pixelBytes = pixels * qoi.channels;

    HeldBytes file;
    size_t size = 0;
    Status status = holdFile(input, qoi, mostFileBytes(pixels), pixelBytes, file, size);
    if (!status.ok())
        return status;
    size_t end = 0;
    const RunError walked = walkQoiOps(file.get(), size, pixels, end);
    if (walked == RunError::ABNORMAL_END)
        return fail(walked, name);
    if (walked != RunError::NONE)
        return fail(walked, name, "QOI");
    qoi_desc description{};
    qoi.pixels.reset(static_cast<uint8_t*>(
        qoi_decode(file.get(), static_cast<int>(end), &description, static_cast<int>(qoi.channels))));
    if (qoi.pixels == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    qoi.nextLine = 0;
    return {};
}

Status readQoiLine(FormatInput&, ReaderState& state, const uint8_t*& line)
{
    QoiReader& qoi = readerOf<QoiReader>(state);
    const size_t lineBytes = size_t{qoi.width} * qoi.channels;
    const uint8_t* pixels = qoi.pixels.get() + qoi.nextLine++ * lineBytes;
    if (qoi.channels == 3) {
        line = pixels;
        return {};
    }
    uint8_t* rgb = qoi.rgb.data();
    for (uint32_t x = 0; x < qoi.width; ++x, pixels += 4, rgb += 3) {
        const uint8_t alpha = pixels[3];
        rgb[0] = overWhite(pixels[0], alpha);
        rgb[1] = overWhite(pixels[1], alpha);
        rgb[2] = overWhite(pixels[2], alpha);
    }
    line = qoi.rgb.data();
    return {};
}

Status skipQoiLine(FormatInput&, ReaderState& state)
{
    ++readerOf<QoiReader>(state).nextLine;
    return {};
}

} // namespace

const PictureFormat QOI_FORMAT = {
    .name = "QOI",
    .library = "libqoi",
    .extensions = ".QOI",
    .built = true,
    .byName = false,
    .recognise = recogniseQoi,
    .open = openQoi,
    .plan = planQoi,
    .start = startQoi,
    .readLine = readQoiLine,
    .skipLine = skipQoiLine,
};

#endif

} // namespace dithra

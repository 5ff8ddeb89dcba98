#include "input/jpeg_source.h"

#include "input/exif_orientation.h"
#include "input/line_colours.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#ifdef DITHRA_WITH_JPEG
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
#endif

namespace dithra {

uint32_t scaledSide(uint32_t side, unsigned eighths)
{
    return static_cast<uint32_t>((uint64_t{side} * eighths + JPEG_FULL_SCALE - 1) / JPEG_FULL_SCALE);
}

unsigned chooseJpegScale(uint32_t width, uint32_t height, uint32_t neededWidth,
                         uint32_t neededHeight)
{
    for (unsigned eighths = 1; eighths < JPEG_FULL_SCALE; ++eighths) {
        if (scaledSide(width, eighths) >= neededWidth && scaledSide(height, eighths) >= neededHeight)
            return eighths;
    }
    return JPEG_FULL_SCALE;
}

namespace {

// The start-of-image marker and the first byte of the marker after it.
constexpr uint8_t JPEG_START[3] = {0xFF, 0xD8, 0xFF};

bool recogniseJpeg(const FormatHead& head)
{
    return head.count >= sizeof JPEG_START && std::memcmp(head.bytes, JPEG_START, sizeof JPEG_START) == 0;
}

} // namespace

#ifndef DITHRA_WITH_JPEG

const PictureFormat JPEG_FORMAT = unbuiltFormat("JPEG", "libjpeg-turbo", ".JPG .JPEG .JPE .JFIF", recogniseJpeg);

#else

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the setjmp of the call that is running. Only
// this record and plain values stand between the two, so nothing is left
// undestroyed by the jump.
namespace {

struct JpegReader;

struct JpegDecoder {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    std::jmp_buf escape;
    JpegReader* owner;
    int errorCode;
    bool created;
};

struct JpegReader : ReaderState {
    JpegDecoder* decoder = nullptr;
    FormatInput* input = nullptr;  // while a call of the library runs
    bool endedEarly = false;
    uint32_t width = 0;           // of the full picture
    uint32_t height = 0;
    bool progressive = false;
    uint32_t scaledWidth = 0;     // the lines delivered
    uint32_t scaledHeight = 0;
    uint32_t nextLine = 0;
    bool cmyk = false;
    bool invertedCmyk = false;    // Adobe's: 0 is full ink
    std::vector<uint8_t> inkLine; // a CMYK line before it becomes RGB
    std::vector<uint8_t> rgb;     // the line delivered

    ~JpegReader() override
    {
        if (decoder == nullptr)
            return;
        if (decoder->created)
            jpeg_destroy_decompress(&decoder->info);
        delete decoder;
    }
};

constexpr int EXIF_MARKER = JPEG_APP0 + 1;
constexpr unsigned MAX_MARKER_BYTES = 0xFFFF;
constexpr size_t BYTES_PER_COEFFICIENT_BLOCK = DCTSIZE2 * sizeof(JCOEF);

JpegDecoder* decoderOf(j_common_ptr info) { return static_cast<JpegDecoder*>(info->client_data); }

JpegDecoder* decoderOf(j_decompress_ptr info) { return static_cast<JpegDecoder*>(info->client_data); }

[[noreturn]] void escapeFromLibrary(j_common_ptr info)
{
    JpegDecoder* decoder = decoderOf(info);
    decoder->errorCode = info->err->msg_code;
    std::longjmp(decoder->escape, 1);
}

// Warnings (data the library can step over) are not the user's business.
void stayQuiet(j_common_ptr) {}

// Except one: the pixel data stopping short of the picture at a marker
// (a file cut and given a new end), which the library would pad with gray.
void watchMessages(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER) {
        decoderOf(info)->owner->endedEarly = true;
        escapeFromLibrary(info);
    }
}

void startSource(j_decompress_ptr) {}
void endSource(j_decompress_ptr) {}

// Hands the library the input buffer's unread bytes, refilling it first
// when it is empty. The end of the file inside the picture is an early end.
boolean fillFromInput(j_decompress_ptr info)
{
    JpegDecoder* decoder = decoderOf(info);
    JpegReader& jpeg = *decoder->owner;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (!takeBuffered(jpeg.input->platform, jpeg.input->file, bytes, count)) {
        jpeg.endedEarly = true;
        escapeFromLibrary(reinterpret_cast<j_common_ptr>(info));
    }
    decoder->source.next_input_byte = bytes;
    decoder->source.bytes_in_buffer = count;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& source = decoderOf(info)->source;
    while (count > 0) {
        if (source.bytes_in_buffer == 0)
            fillFromInput(info);
        size_t step = std::min(static_cast<size_t>(count), source.bytes_in_buffer);
        source.next_input_byte += step;
        source.bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

Status refusal(const JpegReader& jpeg, const std::string& name)
{
    if (jpeg.endedEarly)
        return fail(RunError::ABNORMAL_END, name);
    int code = jpeg.decoder->errorCode;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    return fail(RunError::CANT_DECODE, name, "JPEG");
}

uint8_t exifTagOf(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != EXIF_MARKER)
            continue;
        uint8_t tag = readExifOrientation(marker->data, marker->data_length);
        if (tag != 1)
            return tag;
    }
    return 1;
}

// The coefficients a progressive picture keeps until its last scan.
uint64_t coefficientBytes(const jpeg_decompress_struct& info)
{
    uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        bytes += uint64_t{component.width_in_blocks} * component.height_in_blocks *
                 BYTES_PER_COEFFICIENT_BLOCK;
    }
    return bytes;
}

Status openJpeg(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* jpeg = new (std::nothrow) JpegReader;
    if (jpeg == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(jpeg);
    jpeg->input = &input;
    jpeg->decoder = new (std::nothrow) JpegDecoder{};
    if (jpeg->decoder == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    JpegDecoder* decoder = jpeg->decoder;
    decoder->owner = jpeg;
    decoder->info.client_data = decoder;
    decoder->info.err = jpeg_std_error(&decoder->errors);
    decoder->errors.error_exit = escapeFromLibrary;
    decoder->errors.output_message = stayQuiet;
    decoder->errors.emit_message = watchMessages;
    if (setjmp(decoder->escape) != 0)
        return refusal(*jpeg, input.file.name);

    jpeg_create_decompress(&decoder->info);
    decoder->created = true;
    decoder->source.init_source = startSource;
    decoder->source.fill_input_buffer = fillFromInput;
    decoder->source.skip_input_data = skipInput;
    decoder->source.resync_to_restart = jpeg_resync_to_restart;
    decoder->source.term_source = endSource;
    decoder->info.src = &decoder->source;
    jpeg_save_markers(&decoder->info, EXIF_MARKER, MAX_MARKER_BYTES);
    jpeg_read_header(&decoder->info, TRUE);

    jpeg_decompress_struct& info = decoder->info;
    jpeg->width = info.image_width;
    jpeg->height = info.image_height;
    jpeg->progressive = jpeg_has_multiple_scans(&info) != 0;
    jpeg->cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    jpeg->invertedCmyk = jpeg->cmyk && info.saw_Adobe_marker;
    picture.width = jpeg->width;
    picture.height = jpeg->height;
    picture.exifTag = exifTagOf(info);
    return {};
}

// Starts the decoding at the smallest scale that gives the placement what
// it needs.
Status planJpeg(FormatInput& input, ReaderState& state, DecodeNeed need, uint32_t& width,
                uint32_t& height)
{
    JpegReader& jpeg = readerOf<JpegReader>(state);
    jpeg.input = &input;
    JpegDecoder* decoder = jpeg.decoder;
    jpeg_decompress_struct& info = decoder->info;
    if (jpeg.progressive) {
        Status enough = checkWholePictureMemory(input.platform, input.file.name, coefficientBytes(info));
        if (!enough.ok())
            return enough;
    }
    if (setjmp(decoder->escape) != 0)
        return refusal(jpeg, input.file.name);

    const unsigned eighths = chooseJpegScale(jpeg.width, jpeg.height, need.alongLine, need.acrossLines);
    info.out_color_space = jpeg.cmyk ? JCS_CMYK : JCS_RGB;
    info.scale_num = eighths;
    info.scale_denom = JPEG_FULL_SCALE;
    info.mem->max_memory_to_use =
        static_cast<long>(std::min<uint64_t>(input.platform.freeMemory(), std::numeric_limits<long>::max()));
    jpeg_start_decompress(&info);
    jpeg.scaledWidth = info.output_width;
    jpeg.scaledHeight = info.output_height;
    jpeg.nextLine = 0;
    if (jpeg.cmyk)
        jpeg.inkLine.assign(size_t{jpeg.scaledWidth} * 4, 0);
    jpeg.rgb.assign(size_t{jpeg.scaledWidth} * 3, 0);
    width = jpeg.scaledWidth;
    height = jpeg.scaledHeight;
    return {};
}

Status startJpeg(FormatInput&, ReaderState&) { return {}; }

// After the last line the rest of the file is read up to its end marker.
Status readJpegLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    JpegReader& jpeg = readerOf<JpegReader>(state);
    jpeg.input = &input;
    JpegDecoder* decoder = jpeg.decoder;
    jpeg_decompress_struct& info = decoder->info;
    if (setjmp(decoder->escape) != 0)
        return refusal(jpeg, input.file.name);
    uint8_t* rgb = jpeg.rgb.data();
    JSAMPROW row = jpeg.cmyk ? jpeg.inkLine.data() : rgb;
    if (jpeg_read_scanlines(&info, &row, 1) != 1)
        return fail(RunError::ABNORMAL_END, input.file.name);
    if (jpeg.cmyk)
        inkToRgb(jpeg.inkLine.data(), jpeg.scaledWidth, jpeg.invertedCmyk, rgb);
    if (++jpeg.nextLine == jpeg.scaledHeight)
        jpeg_finish_decompress(&info);
    line = rgb;
    return {};
}

} // namespace

const PictureFormat JPEG_FORMAT = {
    .name = "JPEG",
    .library = "libjpeg-turbo",
    .extensions = ".JPG .JPEG .JPE .JFIF",
    .built = true,
    .byName = false,
    .recognise = recogniseJpeg,
    .open = openJpeg,
    .plan = planJpeg,
    .start = startJpeg,
    .readLine = readJpegLine,
    .skipLine = nullptr,
};

#endif

} // namespace dithra

#include "input/jpeg_source.h"

#include "input/colour_profile.h"
#include "input/exif_orientation.h"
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
    jpeg_progress_mgr progress;
    std::jmp_buf escape;
    JpegReader* owner;
    int errorCode;
    bool created;
};

// The segments of an embedded ICC profile: a profile too long for one
// marker segment is cut into numbered ones, at most 255.
constexpr unsigned MAX_PROFILE_SEGMENTS = 255;

struct JpegReader : ReaderState {
    JpegDecoder* decoder = nullptr;
    FormatInput* input = nullptr;  // while a call of the library runs
    bool endedEarly = false;
    bool damaged = false;         // the library found corrupt data and would go on
    bool tooManyScans = false;
    int scanSeen = 0;             // the last scan whose coefficients were looked at
    // Per component and coefficient, the bit a progressive file's scans
    // have coded it down to (libjpeg's coef_bits as the scan before left
    // them); -1: not yet coded.
    int8_t codedBits[MAX_COMPONENTS][DCTSIZE2] = {};
    uint32_t width = 0;           // of the full picture
    uint32_t height = 0;
    bool progressive = false;
    uint32_t scaledWidth = 0;     // the lines delivered
    uint32_t scaledHeight = 0;
    uint32_t nextLine = 0;
    bool cmyk = false;
    bool gray = false;
    std::vector<uint8_t> line;    // the line delivered: inks, grays or red, green, blue
    std::vector<uint8_t> exif;    // the first EXIF segment, the rest passed over
    unsigned profileSegments = 0; // as the first profile segment says; 0: none seen
    std::vector<uint8_t> profile[MAX_PROFILE_SEGMENTS];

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
constexpr int PROFILE_MARKER = JPEG_APP0 + 2;
constexpr size_t BYTES_PER_COEFFICIENT_BLOCK = DCTSIZE2 * sizeof(JCOEF);
constexpr uint8_t EXIF_START[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t PROFILE_START[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// The profile segment's number and the count of segments follow its name.
constexpr unsigned PROFILE_HEADER_BYTES = sizeof PROFILE_START + 2;

// A progressive file's scans are each a pass over the picture's
// coefficients, so their count is what decoding costs. The encoders'
// progressions have 6 (gray) to 18 (CMYK) of them, libjpeg's own 10 for
// colour; a hundred leaves any of them room and stops a small file of
// repeated scans from costing minutes.
constexpr int MAX_JPEG_SCANS = 100;

JpegDecoder* decoderOf(j_common_ptr info) { return static_cast<JpegDecoder*>(info->client_data); }

JpegDecoder* decoderOf(j_decompress_ptr info) { return static_cast<JpegDecoder*>(info->client_data); }

[[noreturn]] void escapeFromLibrary(j_common_ptr info)
{
    JpegDecoder* decoder = decoderOf(info);
    decoder->errorCode = info->err->msg_code;
    std::longjmp(decoder->escape, 1);
}

void stayQuiet(j_common_ptr) {}

// Warnings that say nothing is wrong with the pixels.
bool harmlessWarning(int code) { return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM; }

// A warning is data the library would step over and decode as gray or
// noise: the file is refused instead. The pixel data stopping short at a
// marker is a file cut and given a new end, which it would pad with gray.
void watchMessages(j_common_ptr info, int level)
{
    const int code = info->err->msg_code;
    if (level >= 0 || harmlessWarning(code))
        return;
    JpegReader& jpeg = *decoderOf(info)->owner;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF)
        jpeg.endedEarly = true;
    else
        jpeg.damaged = true;
    escapeFromLibrary(info);
}

bool restartMarker(int marker) { return marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7; }

// Called before each row of each scan is decoded. Arithmetic-coded data
// may legally stop short at its marker in the last row, the library then
// decoding zeros without a word; a marker met before the last row (other
// than a restart) is a cut file closed with a new end.
// A first scan of coefficients (Ah 0) that an earlier scan has coded
// already is in no valid progression. libjpeg's own check of the
// progression lets it pass when the earlier scan left no bit to refine,
// so a small file of such repeats would cost a pass over the picture for
// each. Looked at once a scan, when its header has set coef_bits anew.
bool repeatsAScan(j_decompress_ptr info, JpegReader& jpeg)
{
    if (!info->progressive_mode || info->coef_bits == nullptr || info->input_scan_number == jpeg.scanSeen)
        return false;
    if (jpeg.scanSeen == 0)
        std::memset(jpeg.codedBits, -1, sizeof jpeg.codedBits);
    jpeg.scanSeen = info->input_scan_number;
    bool repeated = false;
    if (info->Ah == 0)
        for (int i = 0; i < info->comps_in_scan; ++i) {
            const int c = info->cur_comp_info[i]->component_index;
            for (int k = info->Ss; k <= info->Se; ++k)
                repeated = repeated || jpeg.codedBits[c][k] >= 0;
        }
    for (int c = 0; c < info->num_components && c < MAX_COMPONENTS; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            jpeg.codedBits[c][k] = static_cast<int8_t>(info->coef_bits[c][k]);
    return repeated;
}

void watchProgress(j_common_ptr common)
{
    auto info = reinterpret_cast<j_decompress_ptr>(common);
    JpegReader& jpeg = *decoderOf(info)->owner;
    if (info->input_scan_number > MAX_JPEG_SCANS) {
        jpeg.tooManyScans = true;
        escapeFromLibrary(common);
    }
    if (repeatsAScan(info, jpeg)) {
        jpeg.damaged = true;
        escapeFromLibrary(common);
    }
    const int marker = info->unread_marker;
    if (info->arith_code && marker != 0 && !restartMarker(marker) && info->input_iMCU_row < info->total_iMCU_rows) {
        jpeg.endedEarly = true;
        escapeFromLibrary(common);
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

uint8_t nextSegmentByte(j_decompress_ptr info)
{
    jpeg_source_mgr& source = decoderOf(info)->source;
    if (source.bytes_in_buffer == 0)
        fillFromInput(info);
    --source.bytes_in_buffer;
    return *source.next_input_byte++;
}

// The bytes of a marker segment after its length field.
unsigned segmentLength(j_decompress_ptr info)
{
    unsigned length = unsigned{nextSegmentByte(info)} << 8;
    length |= nextSegmentByte(info);
    return length < 2 ? 0 : length - 2;
}

void readSegmentBytes(j_decompress_ptr info, uint8_t* destination, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        destination[i] = nextSegmentByte(info);
}

// APP1: the first segment that is EXIF is kept (it holds the orientation
// in its first directory); every other is passed over, so that a file of
// thousands of them costs no memory.
boolean keepFirstExif(j_decompress_ptr info)
{
    JpegReader& jpeg = *decoderOf(info)->owner;
    unsigned length = segmentLength(info);
    constexpr unsigned START_BYTES = sizeof EXIF_START;
    if (jpeg.exif.empty() && length >= START_BYTES) {
        uint8_t start[START_BYTES] = {};
        readSegmentBytes(info, start, sizeof start);
        length -= START_BYTES;
        if (std::memcmp(start, EXIF_START, sizeof EXIF_START) == 0) {
            jpeg.exif.assign(start, start + sizeof start);
            jpeg.exif.resize(sizeof start + length);
            readSegmentBytes(info, jpeg.exif.data() + sizeof start, length);
            return TRUE;
        }
    }
    skipInput(info, static_cast<long>(length));
    return TRUE;
}

// APP2: the numbered segments of the ICC profile, each kept once; other
// APP2 segments, and profile segments that contradict the first one's
// count, are passed over.
boolean keepProfileSegment(j_decompress_ptr info)
{
    JpegReader& jpeg = *decoderOf(info)->owner;
    unsigned length = segmentLength(info);
    if (length < PROFILE_HEADER_BYTES) {
        skipInput(info, static_cast<long>(length));
        return TRUE;
    }
    uint8_t header[PROFILE_HEADER_BYTES] = {};
    readSegmentBytes(info, header, sizeof header);
    length -= PROFILE_HEADER_BYTES;
    const unsigned number = header[sizeof PROFILE_START];
    const unsigned count = header[sizeof PROFILE_START + 1];
    const bool fits = std::memcmp(header, PROFILE_START, sizeof PROFILE_START) == 0 && count > 0 &&
                      (jpeg.profileSegments == 0 || jpeg.profileSegments == count) && number >= 1 &&
                      number <= count && jpeg.profile[number - 1].empty() && length > 0;
    if (!fits) {
        skipInput(info, static_cast<long>(length));
        return TRUE;
    }
    jpeg.profileSegments = count;
    jpeg.profile[number - 1].resize(length);
    readSegmentBytes(info, jpeg.profile[number - 1].data(), length);
    return TRUE;
}

// The profile's segments joined in order; none when one is missing.
std::vector<uint8_t> joinedProfile(JpegReader& jpeg)
{
    std::vector<uint8_t> profile;
    for (unsigned i = 0; i < jpeg.profileSegments; ++i) {
        if (jpeg.profile[i].empty())
            return {};
        profile.insert(profile.end(), jpeg.profile[i].begin(), jpeg.profile[i].end());
        std::vector<uint8_t>().swap(jpeg.profile[i]);
    }
    return profile;
}

Status refusal(const JpegReader& jpeg, const std::string& name)
{
    if (jpeg.endedEarly)
        return fail(RunError::ABNORMAL_END, name);
    int code = jpeg.decoder->errorCode;
    if (!jpeg.damaged && !jpeg.tooManyScans && (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE))
        return fail(RunError::NOT_ENOUGH_MEMORY);
    return fail(RunError::CANT_DECODE, name, "JPEG");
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

// A gray picture's lines are delivered as its levels, with the identity
// palette: one byte a pixel, and a gray profile applied to 256 entries.
void describeGrayLines(StoredPicture& picture)
{
    picture.layout = LineLayout::PALETTE;
    picture.bitsPerPixel = 8;
    picture.paletteEntries = 256;
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t level = static_cast<uint8_t>(i);
        picture.paletteGray[i] = level;
        picture.paletteRgb[i][0] = level;
        picture.paletteRgb[i][1] = level;
        picture.paletteRgb[i][2] = level;
    }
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
    decoder->progress.progress_monitor = watchProgress;
    decoder->info.progress = &decoder->progress;
    jpeg_set_marker_processor(&decoder->info, EXIF_MARKER, keepFirstExif);
    jpeg_set_marker_processor(&decoder->info, PROFILE_MARKER, keepProfileSegment);
    jpeg_read_header(&decoder->info, TRUE);

    jpeg_decompress_struct& info = decoder->info;
    jpeg->width = info.image_width;
    jpeg->height = info.image_height;
    jpeg->progressive = jpeg_has_multiple_scans(&info) != 0;
    jpeg->cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    jpeg->gray = info.jpeg_color_space == JCS_GRAYSCALE;
    picture.width = jpeg->width;
    picture.height = jpeg->height;
    picture.exifTag = readExifOrientation(jpeg->exif.data(), jpeg->exif.size());
    std::vector<uint8_t>().swap(jpeg->exif);
    picture.iccProfile = joinedProfile(*jpeg);
    if (jpeg->cmyk)
        picture.colourModel = info.saw_Adobe_marker ? ColourModel::INVERTED_CMYK : ColourModel::CMYK;
    if (jpeg->gray) {
        picture.colourModel = ColourModel::GRAY;
        describeGrayLines(picture);
    }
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
    info.out_color_space = jpeg.cmyk ? JCS_CMYK : jpeg.gray ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = eighths;
    info.scale_denom = JPEG_FULL_SCALE;
    info.mem->max_memory_to_use =
        static_cast<long>(std::min<uint64_t>(input.platform.freeMemory(), std::numeric_limits<long>::max()));
    jpeg_start_decompress(&info);
    jpeg.scaledWidth = info.output_width;
    jpeg.scaledHeight = info.output_height;
    jpeg.nextLine = 0;
    jpeg.line.assign(size_t{jpeg.scaledWidth} * static_cast<size_t>(info.output_components), 0);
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
    JSAMPROW row = jpeg.line.data();
    if (jpeg_read_scanlines(&info, &row, 1) != 1)
        return fail(RunError::ABNORMAL_END, input.file.name);
    if (++jpeg.nextLine == jpeg.scaledHeight)
        jpeg_finish_decompress(&info);
    line = row;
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

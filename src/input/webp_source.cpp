#include "input/webp_source.h"

#include "core/byte_order.h"
#include "input/bmp_masks.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef DITHRA_WITH_WEBP
#include <webp/decode.h>
#include <webp/demux.h>
#endif

namespace dithra {

bool chooseWebpScale(uint32_t width, uint32_t height, uint32_t neededWidth, uint32_t neededHeight,
                     uint32_t& scaledWidth, uint32_t& scaledHeight)
{
    scaledWidth = width;
    scaledHeight = height;
    if (width == 0 || height == 0 || neededWidth == 0 || neededHeight == 0)
        return false;
    // The side that binds is the one that needs the larger share of the
    // picture; the other follows it, rounded up.
    uint64_t w = neededWidth;
    uint64_t h = neededHeight;
    if (uint64_t{neededWidth} * height >= uint64_t{neededHeight} * width)
        h = (uint64_t{height} * neededWidth + width - 1) / width;
    else
        w = (uint64_t{width} * neededHeight + height - 1) / height;
    if (w >= width || h >= height)
        return false;
    scaledWidth = static_cast<uint32_t>(w);
    scaledHeight = static_cast<uint32_t>(h);
    return true;
}

namespace {

// "RIFF", the size of what follows, "WEBP".
constexpr size_t RIFF_HEADER_BYTES = 12;

bool recogniseWebp(const FormatHead& head)
{
    return head.count >= RIFF_HEADER_BYTES && std::memcmp(head.bytes, "RIFF", 4) == 0 &&
           std::memcmp(head.bytes + 8, "WEBP", 4) == 0;
}

} // namespace

#ifndef DITHRA_WITH_WEBP

const PictureFormat WEBP_FORMAT = unbuiltFormat("WEBP", "libwebp", ".WEBP", recogniseWebp);

#else

namespace {

// A WebP file is a RIFF file of chunks (a four-character name, a 32-bit
// little-endian payload size, the payload padded to an even size):
//
//   "VP8 " or "VP8L"    a lossy or a lossless picture, alone; or
//   "VP8X"              flags (ICC profile, alpha, animation) and the
//                       canvas size, followed by
//     "ICCP"            the ICC profile
//     "ANIM"            an animation's background colour and loop count
//     "ANMF"...         an animation's frames: offset, size, duration,
//                       blending, then the frame's "ALPH" and "VP8 ", or
//                       "VP8L"
//     "ALPH" "VP8 "     a still lossy picture with its alpha plane
//     "VP8L"            a still lossless one
//     "EXIF", "XMP "    metadata, after the picture
//
// The demuxer reads the chunks before the picture from the file's first
// bytes (a still picture needs only the start of its data for that; an
// animation's first frame must be there whole); the decoder then takes
// the picture's data from those bytes and, for a still picture, on from
// the file as it is read. The rest of the RIFF file is read over.

// The alpha plane of a lossy picture is decoded whole, at its full size.
constexpr size_t ALPHA_PLANE_BYTES_PER_PIXEL = 1;
// libwebp's lossless decoder holds the whole picture as 32-bit pixels
// besides the lines it puts out.
constexpr size_t LOSSLESS_BYTES_PER_PIXEL = 4;
constexpr uint8_t WHITE = 255;
// The most the rest of a file is skipped by at once: a 32-bit size holds it.
constexpr uint64_t MAX_SKIP_BYTES = 1u << 30;
// WebPBitstreamFeatures::format of a lossless picture (1 is lossy, 0 mixed).
constexpr int LOSSLESS_FORMAT = 2;

enum class Layout {
    STILL,       // one picture, the size of the canvas
    ANIMATION,   // the first frame, somewhere on the canvas
};

struct WebpReader : ReaderState {
    FormatInput* input = nullptr;
    bool endedEarly = false;     // the file ended before its RIFF size
    std::vector<uint8_t> head;   // the file's first bytes
    uint64_t taken = 0;          // bytes taken from the file, the head's among them
    uint64_t riffEnd = 0;        // where the RIFF file says it ends
    bool fileDone = false;       // read to riffEnd
    Layout layout = Layout::STILL;
    uint32_t canvasWidth = 0;
    uint32_t canvasHeight = 0;
    uint32_t frameLeft = 0;      // the decoded picture's place on the canvas
    uint32_t frameTop = 0;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    bool alpha = false;
    bool lossless = false;
    size_t dataStart = 0;        // the picture's data in head: all of it for a still picture
    size_t dataEnd = 0;
    size_t headFed = 0;          // head bytes given to the decoder
    WebPDecoderConfig config{};
    bool configured = false;
    WebPIDecoder* decoder = nullptr;
    bool decoded = false;        // the decoder has finished the picture
    uint32_t outWidth = 0;       // the lines it delivers
    uint32_t outHeight = 0;
    int rowsDone = 0;            // rows the decoder has put out
    uint32_t nextLine = 0;
    std::vector<uint8_t> rgb;    // a delivered line, when it is not the decoder's own
    std::vector<uint8_t> blank;  // a canvas line an animation's frame does not reach
    bool blankDelivered = false; // the line just delivered is blank

    ~WebpReader() override
    {
        if (decoder != nullptr)
            WebPIDelete(decoder);
        if (configured)
            WebPFreeDecBuffer(&config.output);
    }
};

Status damaged(const std::string& name) { return fail(RunError::CANT_DECODE, name, "WEBP"); }

// What a decoder status other than success or "more data" means.
Status refusalOf(VP8StatusCode status, const std::string& name)
{
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    return damaged(name);
}

// More of the file into head; false at its end.
bool readMore(WebpReader& webp, Status& status)
{
    FormatInput& input = *webp.input;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (!takeBuffered(input.platform, input.file, bytes, count)) {
        webp.endedEarly = true;
        status = fail(RunError::ABNORMAL_END, input.file.name);
        return false;
    }
    status = checkWholePictureMemory(input.platform, input.file.name, webp.head.size() + count);
    if (!status.ok())
        return false;
    webp.head.insert(webp.head.end(), bytes, bytes + count);
    webp.taken += count;
    return true;
}

// What the demuxer found in head about the picture, once it is enough to
// start decoding; ready stays false while it needs more bytes.
Status learnLayout(WebpReader& webp, const WebPDemuxer& demux, WebPDemuxState state, StoredPicture& picture,
                   bool& ready)
{
    const std::string& name = webp.input->file.name;
    ready = false;
    const uint32_t flags = WebPDemuxGetI(&demux, WEBP_FF_FORMAT_FLAGS);
    const bool animated = (flags & ANIMATION_FLAG) != 0;
    WebPIterator frame{};
    const bool found = WebPDemuxGetFrame(&demux, 1, &frame) != 0;
    // A still picture's size is known from the start of its data; an
    // animation's first frame must be there whole.
    const bool known = found && frame.width > 0 && frame.height > 0 && (!animated || frame.complete);
    if (known) {
        webp.layout = animated ? Layout::ANIMATION : Layout::STILL;
        webp.frameLeft = static_cast<uint32_t>(frame.x_offset);
        webp.frameTop = static_cast<uint32_t>(frame.y_offset);
        webp.frameWidth = static_cast<uint32_t>(frame.width);
        webp.frameHeight = static_cast<uint32_t>(frame.height);
        // A still picture's decoder reads the RIFF file from its first
        // byte; an animation's frame is decoded from its own data.
        webp.dataStart = animated ? static_cast<size_t>(frame.fragment.bytes - webp.head.data()) : 0;
        webp.dataEnd = animated ? webp.dataStart + frame.fragment.size
                                : static_cast<size_t>(std::min<uint64_t>(webp.head.size(), webp.riffEnd));
    }
    if (found)
        WebPDemuxReleaseIterator(&frame);
    if (!known)
        return state == WEBP_DEMUX_DONE ? damaged(name) : Status{};

    webp.canvasWidth = WebPDemuxGetI(&demux, WEBP_FF_CANVAS_WIDTH);
    webp.canvasHeight = WebPDemuxGetI(&demux, WEBP_FF_CANVAS_HEIGHT);
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(webp.head.data() + webp.dataStart, webp.dataEnd - webp.dataStart, &features) !=
        VP8_STATUS_OK)
        return damaged(name);
    webp.alpha = features.has_alpha != 0;
    webp.lossless = features.format == LOSSLESS_FORMAT;

    // A profile beyond what any screen or press needs is no profile of
    // theirs: the colours are taken as stored.
    WebPChunkIterator profile{};
    if ((flags & ICCP_FLAG) != 0 && WebPDemuxGetChunk(&demux, "ICCP", 1, &profile)) {
        if (profile.chunk.size <= MAX_PROFILE_BYTES)
            picture.iccProfile.assign(profile.chunk.bytes, profile.chunk.bytes + profile.chunk.size);
        WebPDemuxReleaseChunkIterator(&profile);
    }
    ready = true;
    return {};
}

Status openWebp(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* webp = new (std::nothrow) WebpReader;
    if (webp == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(webp);
    webp->input = &input;
    const std::string& name = input.file.name;
    bool ready = false;
    while (!ready) {
        Status status;
        if (!readMore(*webp, status))
            return status;
        if (webp->riffEnd == 0 && webp->head.size() >= RIFF_HEADER_BYTES)
            webp->riffEnd = uint64_t{readLittle32(webp->head.data() + 4)} + 8;
        WebPData data{webp->head.data(), webp->head.size()};
        WebPDemuxState demuxState = WEBP_DEMUX_PARSING_HEADER;
        WebPDemuxer* demux = WebPDemuxPartial(&data, &demuxState);
        if (demux == nullptr) {
            if (demuxState == WEBP_DEMUX_PARSE_ERROR)
                return damaged(name);
            continue;
        }
        status = learnLayout(*webp, *demux, demuxState, picture, ready);
        WebPDemuxDelete(demux);
        if (!status.ok())
            return status;
    }
    picture.width = webp->canvasWidth;
    picture.height = webp->canvasHeight;
    picture.layout = LineLayout::RED_FIRST;
    picture.bitsPerPixel = 24;
    return {};
}

// Plans the decoder: a still lossy picture at the scale the placement
// needs, anything else at its own size, as red, green, blue (alpha after
// them where there is any).
Status planWebp(FormatInput& input, ReaderState& state, DecodeNeed need, uint32_t& width, uint32_t& height)
{
    WebpReader& webp = readerOf<WebpReader>(state);
    webp.input = &input;
    const std::string& name = input.file.name;
    WebPDecoderConfig& config = webp.config;
    if (!WebPInitDecoderConfig(&config))
        return damaged(name);
    webp.configured = true;
    webp.outWidth = webp.frameWidth;
    webp.outHeight = webp.frameHeight;
    if (webp.layout == Layout::STILL && !webp.lossless &&
        chooseWebpScale(webp.frameWidth, webp.frameHeight, need.alongLine, need.acrossLines, webp.outWidth,
                        webp.outHeight)) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(webp.outWidth);
        config.options.scaled_height = static_cast<int>(webp.outHeight);
    }
    const size_t bytesPerPixel = webp.alpha ? 4 : 3;
    const uint64_t pixels = uint64_t{webp.frameWidth} * webp.frameHeight;
    uint64_t neededBytes = uint64_t{webp.outWidth} * webp.outHeight * bytesPerPixel;
    if (webp.lossless)
        neededBytes += pixels * LOSSLESS_BYTES_PER_PIXEL;
    else if (webp.alpha)
        neededBytes += pixels * ALPHA_PLANE_BYTES_PER_PIXEL;
    Status enough = checkWholePictureMemory(input.platform, name, neededBytes);
    if (!enough.ok())
        return enough;
    config.output.colorspace = webp.alpha ? MODE_RGBA : MODE_RGB;
    webp.decoder = WebPIDecode(nullptr, 0, &config);
    if (webp.decoder == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    const bool animated = webp.layout == Layout::ANIMATION;
    width = animated ? webp.canvasWidth : webp.outWidth;
    height = animated ? webp.canvasHeight : webp.outHeight;
    webp.rgb.assign(3 * size_t{width}, WHITE);
    if (animated)
        webp.blank = webp.rgb;
    return {};
}

// Gives the decoder bytes and learns how far it has got; finished is set
// when it has the whole picture.
Status feedDecoder(WebpReader& webp, const uint8_t* bytes, size_t count)
{
    const VP8StatusCode status = WebPIAppend(webp.decoder, bytes, count);
    if (status == VP8_STATUS_OK)
        webp.decoded = true;
    else if (status != VP8_STATUS_SUSPENDED && status != VP8_STATUS_NOT_ENOUGH_DATA)
        return refusalOf(status, webp.input->file.name);
    int lastRow = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    if (WebPIDecGetRGB(webp.decoder, &lastRow, &width, &height, &stride) != nullptr)
        webp.rowsDone = lastRow;
    if (webp.decoded && (static_cast<uint32_t>(width) != webp.outWidth ||
                         static_cast<uint32_t>(height) != webp.outHeight || webp.rowsDone != height))
        return damaged(webp.input->file.name);
    return {};
}

// Past the rest of the RIFF file, once the picture is decoded.
Status finishFile(WebpReader& webp)
{
    webp.fileDone = true;
    if (webp.taken >= webp.riffEnd)
        return {};
    FormatInput& input = *webp.input;
    // In steps a 32-bit size holds.
    while (webp.taken < webp.riffEnd) {
        const auto step = static_cast<size_t>(std::min<uint64_t>(webp.riffEnd - webp.taken, MAX_SKIP_BYTES));
        if (!skipBytes(input.platform, input.file, step)) {
            webp.endedEarly = true;
            return fail(RunError::ABNORMAL_END, input.file.name);
        }
        webp.taken += step;
    }
    return {};
}

// Decodes on until the decoder has put out rows above row, reading on
// from the file for a still picture.
Status decodeTo(WebpReader& webp, uint32_t row)
{
    FormatInput& input = *webp.input;
    while (!webp.decoded && static_cast<uint32_t>(webp.rowsDone) <= row) {
        if (webp.headFed < webp.dataEnd) {
            const size_t count = webp.dataEnd - webp.headFed;
            const size_t from = webp.headFed;
            webp.headFed = webp.dataEnd;
            Status status = feedDecoder(webp, webp.head.data() + from, count);
            if (!status.ok())
                return status;
            // The head's bytes serve no one else once the decoder has them.
            if (webp.layout == Layout::STILL)
                std::vector<uint8_t>().swap(webp.head);
            continue;
        }
        // An animation's frame data is all there; a still picture's goes
        // on in the file, up to the RIFF file's end.
        if (webp.layout == Layout::ANIMATION || webp.taken >= webp.riffEnd)
            return damaged(input.file.name);
        const uint8_t* bytes = nullptr;
        size_t count = 0;
        if (!takeBuffered(input.platform, input.file, bytes, count)) {
            webp.endedEarly = true;
            return fail(RunError::ABNORMAL_END, input.file.name);
        }
        const uint64_t before = webp.taken;
        webp.taken += count;
        const size_t inside = static_cast<size_t>(std::min<uint64_t>(count, webp.riffEnd - before));
        Status status = feedDecoder(webp, bytes, inside);
        if (!status.ok())
            return status;
    }
    if (webp.decoded && !webp.fileDone)
        return finishFile(webp);
    return {};
}

Status startWebp(FormatInput& input, ReaderState& state)
{
    WebpReader& webp = readerOf<WebpReader>(state);
    webp.input = &input;
    webp.headFed = webp.dataStart;
    webp.nextLine = 0;
    // An animation's frame is decoded whole before its first line.
    return decodeTo(webp, webp.layout == Layout::ANIMATION ? webp.outHeight : 0);
}

// Row y of the decoder's output into rgb, its alpha (where there is any)
// put over white.
void putRow(const WebpReader& webp, uint32_t y, uint8_t* rgb)
{
    int lastRow = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* row =
        WebPIDecGetRGB(webp.decoder, &lastRow, &width, &height, &stride) + size_t{y} * static_cast<size_t>(stride);
    if (!webp.alpha) {
        std::memcpy(rgb, row, 3 * size_t{webp.outWidth});
        return;
    }
    for (uint32_t x = 0; x < webp.outWidth; ++x, row += 4, rgb += 3) {
        const uint8_t alpha = row[3];
        rgb[0] = overWhite(row[0], alpha);
        rgb[1] = overWhite(row[1], alpha);
        rgb[2] = overWhite(row[2], alpha);
    }
}

Status readWebpLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    WebpReader& webp = readerOf<WebpReader>(state);
    webp.input = &input;
    const uint32_t y = webp.nextLine++;
    line = webp.rgb.data();
    if (webp.layout == Layout::ANIMATION) {
        // Only the frame's columns of rgb are ever written: the rest stays
        // white.
        webp.blankDelivered = y < webp.frameTop || y - webp.frameTop >= webp.frameHeight;
        if (webp.blankDelivered) {
            line = webp.blank.data();
            return {};
        }
        putRow(webp, y - webp.frameTop, webp.rgb.data() + 3 * size_t{webp.frameLeft});
        return {};
    }
    Status status = decodeTo(webp, y);
    if (!status.ok())
        return status;
    if (!webp.alpha) {
        int lastRow = 0;
        int width = 0;
        int height = 0;
        int stride = 0;
        line = WebPIDecGetRGB(webp.decoder, &lastRow, &width, &height, &stride) +
               size_t{y} * static_cast<size_t>(stride);
        return {};
    }
    putRow(webp, y, webp.rgb.data());
    return {};
}

Status skipWebpLine(FormatInput& input, ReaderState& state)
{
    WebpReader& webp = readerOf<WebpReader>(state);
    webp.input = &input;
    const uint32_t y = webp.nextLine++;
    return webp.layout == Layout::ANIMATION ? Status{} : decodeTo(webp, y);
}

// A canvas line an animation's first frame does not reach is white
// throughout: a large canvas around a small frame costs nothing in the
// reduction.
bool webpLineIsUniform(const ReaderState& state) { return static_cast<const WebpReader&>(state).blankDelivered; }

} // namespace

const PictureFormat WEBP_FORMAT = {
    .name = "WEBP",
    .library = "libwebp",
    .extensions = ".WEBP",
    .built = true,
    .byName = false,
    .recognise = recogniseWebp,
    .open = openWebp,
    .plan = planWebp,
    .start = startWebp,
    .readLine = readWebpLine,
    .skipLine = skipWebpLine,
    .lineIsUniform = webpLineIsUniform,
};

#endif

} // namespace dithra

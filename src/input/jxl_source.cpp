#include "input/jxl_source.h"

#include "input/bmp_masks.h"
#include "input/decoder_library.h"
#include "input/source_limits.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef DITHRA_WITH_JXL
#include <jxl/decode.h>
#ifdef DITHRA_WITH_JXL_THREADS
#include <jxl/resizable_parallel_runner.h>
#endif
#endif

namespace dithra {

namespace {

constexpr uint8_t CODESTREAM_SIGNATURE[2] = {0xFF, 0x0A};
// The container's first box: its size (12), "JXL ", and CR LF 87h LF.
constexpr uint8_t CONTAINER_SIGNATURE[12] = {0x00, 0x00, 0x00, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool startsWith(const FormatHead& head, const uint8_t* signature, size_t size)
{
    return head.count >= size && std::memcmp(head.bytes, signature, size) == 0;
}

bool recogniseJxl(const FormatHead& head)
{
    return startsWith(head, CODESTREAM_SIGNATURE, sizeof CODESTREAM_SIGNATURE) ||
           startsWith(head, CONTAINER_SIGNATURE, sizeof CONTAINER_SIGNATURE);
}

constexpr std::string_view JXL_EXTENSIONS = ".JXL";

} // namespace

#ifndef DITHRA_WITH_JXL

const PictureFormat JXL_FORMAT = unbuiltFormat("JXL", "libjxl", JXL_EXTENSIONS, recogniseJxl);

#else

namespace {

// The functions of libjxl the reader calls, and those of its thread pool;
// one list each for the table, its binding by name and its binding at
// link time.
#define DITHRA_JXL_FUNCTIONS(FUNCTION)                          \
    FUNCTION(JxlDecoderCreate)                                  \
    FUNCTION(JxlDecoderDestroy)                                 \
    FUNCTION(JxlDecoderSetParallelRunner)                       \
    FUNCTION(JxlDecoderSubscribeEvents)                         \
    FUNCTION(JxlDecoderSetKeepOrientation)                      \
    FUNCTION(JxlDecoderSetUnpremultiplyAlpha)                   \
    FUNCTION(JxlDecoderProcessInput)                            \
    FUNCTION(JxlDecoderReleaseInput)                            \
    FUNCTION(JxlDecoderSetInput)                                \
    FUNCTION(JxlDecoderImageOutBufferSize)                      \
    FUNCTION(JxlDecoderSetImageOutBuffer)                       \
    FUNCTION(JxlDecoderGetBasicInfo)                            \
    FUNCTION(JxlDecoderSetPreferredColorProfile)                \
    FUNCTION(JxlDecoderGetColorAsEncodedProfile)                \
    FUNCTION(JxlDecoderGetICCProfileSize)                       \
    FUNCTION(JxlDecoderGetColorAsICCProfile)

#define DITHRA_JXL_THREAD_FUNCTIONS(FUNCTION)                   \
    FUNCTION(JxlResizableParallelRunnerCreate)                  \
    FUNCTION(JxlResizableParallelRunnerDestroy)                 \
    FUNCTION(JxlResizableParallelRunnerSetThreads)              \
    FUNCTION(JxlResizableParallelRunnerSuggestThreads)          \
    FUNCTION(JxlResizableParallelRunner)

struct JxlCalls {
#define DITHRA_JXL_POINTER(name) decltype(&::name) name = nullptr;
    DITHRA_JXL_FUNCTIONS(DITHRA_JXL_POINTER)
#ifdef DITHRA_WITH_JXL_THREADS
    DITHRA_JXL_THREAD_FUNCTIONS(DITHRA_JXL_POINTER)
#endif
#undef DITHRA_JXL_POINTER
    bool threads = false;    // the thread pool's functions are there
};

// libjxl's functions: from the libraries loaded by their sonames in a
// build that loads them so, else those linked in. False when the decoder
// cannot be had; without its thread pool it decodes on one core.
bool bindJxl(DecoderLibrary& decoder, DecoderLibrary& pool, JxlCalls& calls)
{
    bool bound = true;
#ifdef DITHRA_JXL_SONAME
    bound = openDecoderLibrary(decoder, DITHRA_JXL_SONAME);
#define DITHRA_JXL_BIND(name) bound = bound && bindLibraryFunction(decoder, #name, calls.name);
#else
    (void)decoder;
#define DITHRA_JXL_BIND(name) calls.name = &::name;
#endif
    DITHRA_JXL_FUNCTIONS(DITHRA_JXL_BIND)
#undef DITHRA_JXL_BIND

#if defined(DITHRA_JXL_THREADS_SONAME)
    calls.threads = openDecoderLibrary(pool, DITHRA_JXL_THREADS_SONAME);
#define DITHRA_JXL_BIND(name) calls.threads = calls.threads && bindLibraryFunction(pool, #name, calls.name);
    DITHRA_JXL_THREAD_FUNCTIONS(DITHRA_JXL_BIND)
#undef DITHRA_JXL_BIND
#elif defined(DITHRA_WITH_JXL_THREADS)
    (void)pool;
#define DITHRA_JXL_BIND(name) calls.name = &::name;
    DITHRA_JXL_THREAD_FUNCTIONS(DITHRA_JXL_BIND)
#undef DITHRA_JXL_BIND
    calls.threads = true;
#else
    (void)pool;
#endif
    return bound;
}

constexpr std::string_view FORMAT_NAME = "JXL";

struct JxlReader : ReaderState {
    DecoderLibrary library;              // given back last, after the library's objects
    DecoderLibrary threadLibrary;
    JxlCalls call;
    JxlDecoder* decoder = nullptr;
    void* runner = nullptr;              // the thread pool, where there is one
    // What the decoder was given last: the bytes it had not taken yet,
    // and the next piece of the file behind them.
    std::vector<uint8_t> piece;
    bool fed = false;
    JxlBasicInfo info{};
    JxlPixelFormat format{};
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
    std::unique_ptr<uint8_t[]> pixels;   // the whole picture, as the decoder writes it
    size_t pixelBytes = 0;
    size_t stride = 0;                   // bytes of a line
    uint32_t nextLine = 0;
    std::vector<uint8_t> line;           // a line with alpha, put over white

    ~JxlReader() override
    {
        if (decoder != nullptr)
            call.JxlDecoderDestroy(decoder);
#ifdef DITHRA_WITH_JXL_THREADS
        if (runner != nullptr)
            call.JxlResizableParallelRunnerDestroy(runner);
#endif
    }
};

Status cantDecode(const std::string& name) { return fail(RunError::CANT_DECODE, name, FORMAT_NAME); }

// The decoder works on the groups of the picture whose bytes it has, in
// parallel: fed a read buffer at a time it would find one or two of them
// each time, and a lossless picture took twice the time of one fed whole.
// It gets the file in pieces of this size (or the rest of it).
constexpr size_t FEED_BYTES = 4u << 20;

// Gives the decoder the bytes it has not taken yet and the next piece of
// the file behind them. The end of the file while it asks for more is an
// early end.
Status feedDecoder(FormatInput& input, JxlReader& jxl)
{
    const size_t untaken = jxl.fed ? jxl.call.JxlDecoderReleaseInput(jxl.decoder) : 0;
    std::vector<uint8_t>& piece = jxl.piece;
    piece.erase(piece.begin(), piece.end() - static_cast<ptrdiff_t>(untaken));
    jxl.fed = false;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (!takeBuffered(input.platform, input.file, bytes, count))
        return fail(RunError::ABNORMAL_END, input.file.name);
    do {
        piece.insert(piece.end(), bytes, bytes + count);
    } while (piece.size() < FEED_BYTES && takeBuffered(input.platform, input.file, bytes, count));
    if (jxl.call.JxlDecoderSetInput(jxl.decoder, piece.data(), piece.size()) != JXL_DEC_SUCCESS)
        return cantDecode(input.file.name);
    jxl.fed = true;
    return {};
}

// The picture's buffer, which the decoder asks for once the frame's header
// is read; its size is the one the memory was checked for.
Status giveOutBuffer(FormatInput& input, JxlReader& jxl)
{
    size_t size = 0;
    if (jxl.call.JxlDecoderImageOutBufferSize(jxl.decoder, &jxl.format, &size) != JXL_DEC_SUCCESS || size != jxl.pixelBytes)
        return cantDecode(input.file.name);
    jxl.pixels.reset(new (std::nothrow) uint8_t[size]);
    if (!jxl.pixels)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    if (jxl.call.JxlDecoderSetImageOutBuffer(jxl.decoder, &jxl.format, jxl.pixels.get(), size) != JXL_DEC_SUCCESS)
        return cantDecode(input.file.name);
    return {};
}

// Runs the decoder up to the event wanted, feeding it the file as it asks.
// Its end of all events before that one means the file holds no picture.
Status decodeUntil(FormatInput& input, JxlReader& jxl, JxlDecoderStatus wanted)
{
    for (;;) {
        const JxlDecoderStatus status = jxl.call.JxlDecoderProcessInput(jxl.decoder);
        if (status == wanted)
            return {};
        Status step;
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT:
            step = feedDecoder(input, jxl);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            step = wanted == JXL_DEC_FULL_IMAGE ? giveOutBuffer(input, jxl) : cantDecode(input.file.name);
            break;
        case JXL_DEC_ERROR:
        case JXL_DEC_SUCCESS:
            return cantDecode(input.file.name);
        default:
            break;
        }
        if (!step.ok())
            return step;
    }
}

bool isSrgb(const JxlColorEncoding& colour)
{
    const bool gray = colour.color_space == JXL_COLOR_SPACE_GRAY;
    return (gray || (colour.color_space == JXL_COLOR_SPACE_RGB && colour.primaries == JXL_PRIMARIES_SRGB)) &&
           colour.white_point == JXL_WHITE_POINT_D65 && colour.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

JxlColorEncoding srgbEncoding(bool gray)
{
    JxlColorEncoding colour{};
    colour.color_space = gray ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    colour.white_point = JXL_WHITE_POINT_D65;
    colour.primaries = JXL_PRIMARIES_SRGB;
    colour.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    colour.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    return colour;
}

// The colour space of the pixels the decoder will deliver: sRGB where it
// has the choice; else the file's own, whose profile goes with the picture
// unless it is sRGB already.
Status chooseColours(JxlReader& jxl, StoredPicture& picture, const std::string& name)
{
    const bool gray = jxl.info.num_color_channels == 1;
    if (!jxl.info.uses_original_profile) {
        const JxlColorEncoding srgb = srgbEncoding(gray);
        if (jxl.call.JxlDecoderSetPreferredColorProfile(jxl.decoder, &srgb) != JXL_DEC_SUCCESS)
            return cantDecode(name);
    }
    JxlColorEncoding colour{};
    if (jxl.call.JxlDecoderGetColorAsEncodedProfile(jxl.decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &colour) ==
            JXL_DEC_SUCCESS &&
        isSrgb(colour))
        return {};
    size_t size = 0;
    if (jxl.call.JxlDecoderGetICCProfileSize(jxl.decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    picture.iccProfile.resize(size);
    if (jxl.call.JxlDecoderGetColorAsICCProfile(jxl.decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       picture.iccProfile.data(), size) != JXL_DEC_SUCCESS)
        return cantDecode(name);
    return {};
}

// A gray picture is delivered as 8-bit palette indices into the identity
// palette of the grays, a colour one as red, green and blue.
void describeLines(const JxlReader& jxl, StoredPicture& picture)
{
    if (jxl.info.num_color_channels != 1) {
        picture.layout = LineLayout::RED_FIRST;
        picture.bitsPerPixel = 24;
        return;
    }
    picture.layout = LineLayout::PALETTE;
    picture.bitsPerPixel = 8;
    picture.paletteEntries = 256;
    for (unsigned level = 0; level < 256; ++level) {
        const auto gray = static_cast<uint8_t>(level);
        picture.paletteGray[level] = gray;
        picture.paletteRgb[level][0] = gray;
        picture.paletteRgb[level][1] = gray;
        picture.paletteRgb[level][2] = gray;
    }
}

Status openJxl(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* jxl = new (std::nothrow) JxlReader;
    if (jxl == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(jxl);
    const std::string& name = input.file.name;
    // Without the library on this system the build might as well have
    // left it out.
    if (!bindJxl(jxl->library, jxl->threadLibrary, jxl->call))
        return fail(RunError::NOT_BUILT, name, FORMAT_NAME);
    const JxlCalls& call = jxl->call;
    jxl->decoder = call.JxlDecoderCreate(nullptr);
    if (jxl->decoder == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    JxlDecoder* decoder = jxl->decoder;
#ifdef DITHRA_WITH_JXL_THREADS
    if (call.threads) {
        jxl->runner = call.JxlResizableParallelRunnerCreate(nullptr);
        if (jxl->runner == nullptr)
            return fail(RunError::NOT_ENOUGH_MEMORY);
        if (call.JxlDecoderSetParallelRunner(decoder, call.JxlResizableParallelRunner, jxl->runner) != JXL_DEC_SUCCESS)
            return cantDecode(name);
    }
#endif
    // The stored picture as it stands: the placement applies the
    // orientation, as it does a camera's. Colours come out unassociated
    // from alpha, which is then put over white as any other alpha.
    if (call.JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        call.JxlDecoderSetKeepOrientation(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        call.JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS)
        return cantDecode(name);

    Status status = decodeUntil(input, *jxl, JXL_DEC_BASIC_INFO);
    if (!status.ok())
        return status;
    if (call.JxlDecoderGetBasicInfo(decoder, &jxl->info) != JXL_DEC_SUCCESS)
        return cantDecode(name);
    const JxlBasicInfo& info = jxl->info;
    jxl->width = info.xsize;
    jxl->height = info.ysize;
    jxl->alpha = info.alpha_bits != 0;
    picture.width = info.xsize;
    picture.height = info.ysize;
    const auto orientation = static_cast<unsigned>(info.orientation);
    picture.exifTag = orientation >= EXIF_UPRIGHT && orientation <= EXIF_TURN_LEFT ? static_cast<uint8_t>(orientation)
                                                                                    : EXIF_UPRIGHT;
    describeLines(*jxl, picture);

    status = decodeUntil(input, *jxl, JXL_DEC_COLOR_ENCODING);
    if (!status.ok())
        return status;
    return chooseColours(*jxl, picture, name);
}

Status planJxl(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    JxlReader& jxl = readerOf<JxlReader>(state);
    width = jxl.width;
    height = jxl.height;
    const bool gray = jxl.info.num_color_channels == 1;
    const uint32_t channels = (gray ? 1u : 3u) + (jxl.alpha ? 1u : 0u);
    jxl.format = {channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    jxl.stride = size_t{channels} * jxl.width;
    jxl.pixelBytes = jxl.stride * jxl.height;
    if (jxl.alpha)
        jxl.line.assign((gray ? 1 : 3) * size_t{jxl.width}, 0);
    return {};
}

// What the decoder holds besides the picture delivered, per pixel, at
// most: about two and a half 32-bit samples for each of its planes, three
// of colour (a gray picture's too, when it is coded in the decoder's own
// colour space) and alpha. Measured with libjxl 0.7: a lossy VarDCT picture
// takes far less (about 3 bytes a pixel), a lossless one 12 to 20, a lossy
// modular one or lossy colours with alpha up to 35.
constexpr uint64_t DECODER_BYTES_PER_PLANE = 10;

uint64_t decoderBytes(const JxlReader& jxl)
{
    const uint64_t planes = 3 + (jxl.alpha ? 1 : 0);
    return uint64_t{jxl.width} * jxl.height * planes * DECODER_BYTES_PER_PLANE;
}

// The whole picture is decoded here, its first frame as shown.
Status startJxl(FormatInput& input, ReaderState& state)
{
    JxlReader& jxl = readerOf<JxlReader>(state);
    Status enough = checkWholePictureMemory(input.platform, input.file.name, jxl.pixelBytes + decoderBytes(jxl));
    if (!enough.ok())
        return enough;
#ifdef DITHRA_WITH_JXL_THREADS
    if (jxl.runner != nullptr)
        jxl.call.JxlResizableParallelRunnerSetThreads(jxl.runner,
                                                      jxl.call.JxlResizableParallelRunnerSuggestThreads(jxl.width, jxl.height));
#endif
    Status decoded = decodeUntil(input, jxl, JXL_DEC_FULL_IMAGE);
    if (!decoded.ok())
        return decoded;
    // The rest of the file (later frames, metadata) is not needed.
    jxl.call.JxlDecoderDestroy(jxl.decoder);
    jxl.decoder = nullptr;
    jxl.nextLine = 0;
    return {};
}

// Gray or colour channels and alpha over white.
void putOverWhite(const uint8_t* stored, uint32_t width, unsigned colours, uint8_t* line)
{
    for (uint32_t x = 0; x < width; ++x, stored += colours + 1, line += colours) {
        const uint8_t alpha = stored[colours];
        for (unsigned c = 0; c < colours; ++c)
            line[c] = overWhite(stored[c], alpha);
    }
}

Status readJxlLine(FormatInput&, ReaderState& state, const uint8_t*& line)
{
    JxlReader& jxl = readerOf<JxlReader>(state);
    const uint8_t* stored = jxl.pixels.get() + jxl.nextLine++ * jxl.stride;
    if (!jxl.alpha) {
        line = stored;
        return {};
    }
    putOverWhite(stored, jxl.width, jxl.info.num_color_channels == 1 ? 1 : 3, jxl.line.data());
    line = jxl.line.data();
    return {};
}

Status skipJxlLine(FormatInput&, ReaderState& state)
{
    ++readerOf<JxlReader>(state).nextLine;
    return {};
}

} // namespace

const PictureFormat JXL_FORMAT = {
    .name = FORMAT_NAME,
    .library = "libjxl",
    .extensions = JXL_EXTENSIONS,
    .built = true,
    .byName = false,
    .recognise = recogniseJxl,
    .open = openJxl,
    .plan = planJxl,
    .start = startJxl,
    .readLine = readJxlLine,
    .skipLine = skipJxlLine,
};

#endif

} // namespace dithra

#include "input/heif_source.h"

#include "core/byte_order.h"
#include "input/bmp_masks.h"
#include "input/decoder_library.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef DITHRA_WITH_HEIF
#include <libheif/heif.h>
#endif

namespace dithra {

namespace {

// The file-type box: its size, "ftyp", the major brand, a minor version,
// then the compatible brands to the box's end.
constexpr size_t BOX_TYPE_AT = 4;
constexpr size_t MAJOR_BRAND_AT = 8;
constexpr size_t COMPATIBLE_BRANDS_AT = 16;
constexpr size_t BRAND_BYTES = 4;

using Brand = char[BRAND_BYTES + 1];

constexpr Brand AVIF_BRANDS[] = {"avif", "avis"};
constexpr Brand HEVC_BRANDS[] = {"heic", "heix", "hevc", "hevx", "heim", "heis"};
constexpr Brand CONTAINER_BRANDS[] = {"mif1", "msf1"};

template <size_t N>
bool isOneOf(const uint8_t* brand, const Brand (&brands)[N])
{
    return std::any_of(std::begin(brands), std::end(brands),
                       [brand](const Brand& b) { return std::memcmp(brand, b, BRAND_BYTES) == 0; });
}

bool recogniseHeif(const FormatHead& head) { return heifKindOf(head) == HeifKind::HEIF; }

bool recogniseAvif(const FormatHead& head) { return heifKindOf(head) == HeifKind::AVIF; }

constexpr std::string_view HEIF_EXTENSIONS = ".HEIC .HEIF .HIF";
constexpr std::string_view AVIF_EXTENSIONS = ".AVIF";

} // namespace

HeifKind heifKindOf(const FormatHead& head)
{
    if (head.count < COMPATIBLE_BRANDS_AT || std::memcmp(head.bytes + BOX_TYPE_AT, "ftyp", 4) != 0)
        return HeifKind::NONE;
    // A size of 0 runs to the end of the file; 1 announces a 64-bit size,
    // which no file-type box needs. Past the head the brands are not seen.
    const uint32_t boxSize = readBig32(head.bytes);
    if (boxSize == 1 || (boxSize != 0 && boxSize < COMPATIBLE_BRANDS_AT))
        return HeifKind::NONE;
    const size_t end = boxSize == 0 ? head.count : std::min<size_t>(boxSize, head.count);

    const uint8_t* major = head.bytes + MAJOR_BRAND_AT;
    if (isOneOf(major, AVIF_BRANDS))
        return HeifKind::AVIF;
    if (isOneOf(major, HEVC_BRANDS))
        return HeifKind::HEIF;
    bool hevc = false;
    bool container = isOneOf(major, CONTAINER_BRANDS);
    for (size_t at = COMPATIBLE_BRANDS_AT; at + BRAND_BYTES <= end; at += BRAND_BYTES) {
        const uint8_t* brand = head.bytes + at;
        if (isOneOf(brand, AVIF_BRANDS))
            return HeifKind::AVIF;
        hevc = hevc || isOneOf(brand, HEVC_BRANDS);
        container = container || isOneOf(brand, CONTAINER_BRANDS);
    }
    return hevc || container ? HeifKind::HEIF : HeifKind::NONE;
}

#ifndef DITHRA_WITH_HEIF

const PictureFormat HEIF_FORMAT = unbuiltFormat("HEIF", "libheif", HEIF_EXTENSIONS, recogniseHeif);
const PictureFormat AVIF_FORMAT = unbuiltFormat("AVIF", "libheif", AVIF_EXTENSIONS, recogniseAvif);

#else

namespace {

// The functions of libheif the reader calls, one list for the table, its
// binding by name and its binding at link time.
#define DITHRA_HEIF_FUNCTIONS(FUNCTION)                         \
    FUNCTION(heif_init)                                         \
    FUNCTION(heif_deinit)                                       \
    FUNCTION(heif_have_decoder_for_format)                      \
    FUNCTION(heif_context_alloc)                                \
    FUNCTION(heif_context_free)                                 \
    FUNCTION(heif_context_set_maximum_image_size_limit)         \
    FUNCTION(heif_context_read_from_memory_without_copy)        \
    FUNCTION(heif_context_get_primary_image_handle)             \
    FUNCTION(heif_image_handle_get_width)                       \
    FUNCTION(heif_image_handle_get_height)                      \
    FUNCTION(heif_image_handle_has_alpha_channel)               \
    FUNCTION(heif_image_handle_get_luma_bits_per_pixel)         \
    FUNCTION(heif_image_handle_get_color_profile_type)          \
    FUNCTION(heif_image_handle_get_raw_color_profile_size)      \
    FUNCTION(heif_image_handle_get_raw_color_profile)           \
    FUNCTION(heif_image_handle_release)                         \
    FUNCTION(heif_decoding_options_alloc)                       \
    FUNCTION(heif_decoding_options_free)                        \
    FUNCTION(heif_decode_image)                                 \
    FUNCTION(heif_image_get_decoding_warnings)                  \
    FUNCTION(heif_image_get_plane_readonly)                     \
    FUNCTION(heif_image_get_width)                              \
    FUNCTION(heif_image_get_height)                             \
    FUNCTION(heif_image_is_premultiplied_alpha)                 \
    FUNCTION(heif_image_release)

struct HeifCalls {
#define DITHRA_HEIF_POINTER(name) decltype(&::name) name = nullptr;
    DITHRA_HEIF_FUNCTIONS(DITHRA_HEIF_POINTER)
#undef DITHRA_HEIF_POINTER
};

// libheif's functions: from the library loaded by its soname in a build
// that loads it so, else those linked in. False when it cannot be had.
bool bindHeif(DecoderLibrary& library, HeifCalls& calls)
{
    bool bound = true;
#ifdef DITHRA_HEIF_SONAME
    bound = openDecoderLibrary(library, DITHRA_HEIF_SONAME);
#define DITHRA_HEIF_BIND(name) bound = bound && bindLibraryFunction(library, #name, calls.name);
#else
    (void)library;
#define DITHRA_HEIF_BIND(name) calls.name = &::name;
#endif
    DITHRA_HEIF_FUNCTIONS(DITHRA_HEIF_BIND)
#undef DITHRA_HEIF_BIND
    return bound;
}

// What the decode holds at its peak besides the file, per pixel: the
// planes the codec delivers (at most three full ones, and alpha, of one
// or two bytes a sample), while the interleaved 8-bit picture is made
// from them.
uint64_t decodeBytes(uint32_t width, uint32_t height, bool alpha, int bitsPerSample)
{
    const uint64_t sampleBytes = bitsPerSample > 8 ? 2 : 1;
    const uint64_t channels = alpha ? 4 : 3;
    return uint64_t{width} * height * (channels + channels * sampleBytes);
}

struct HeifReader : ReaderState {
    DecoderLibrary library;          // given back last, after the library's objects
    HeifCalls call;
    std::string_view formatName;     // "HEIF" or "AVIF", as refusals say it
    bool initialised = false;        // heif_init called, heif_deinit owed
    std::vector<uint8_t> file;       // the whole file, until it is decoded
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
    bool premultiplied = false;      // the colours already multiplied by alpha
    int bitsPerSample = 8;
    const uint8_t* pixels = nullptr; // the decoded picture's first line
    size_t stride = 0;
    uint32_t nextLine = 0;
    std::vector<uint8_t> rgb;        // a line with alpha, put over white

    ~HeifReader() override
    {
        if (image != nullptr)
            call.heif_image_release(image);
        if (handle != nullptr)
            call.heif_image_handle_release(handle);
        if (context != nullptr)
            call.heif_context_free(context);
        if (initialised)
            call.heif_deinit();
    }
};

// The whole file, however its bytes arrive, in room that doubles as it
// fills; the room must fit the memory the machine has.
Status readWholeFile(FormatInput& input, std::vector<uint8_t>& file)
{
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    while (takeBuffered(input.platform, input.file, bytes, count)) {
        if (file.size() + count > file.capacity()) {
            const size_t capacity = std::max(2 * file.capacity(), file.size() + count);
            Status enough = checkWholePictureMemory(input.platform, input.file.name, capacity);
            if (!enough.ok())
                return enough;
            file.reserve(capacity);
        }
        file.insert(file.end(), bytes, bytes + count);
    }
    return {};
}

// A file that stops inside a box or an item's bytes has ended early; the
// codec missing from this build is said as such; anything else libheif
// refuses is damage (or a kind of HEIF it does not decode).
Status refusal(const heif_error& error, const HeifReader& heif, const std::string& name)
{
    if (error.subcode == heif_suberror_End_of_data)
        return fail(RunError::ABNORMAL_END, name);
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    return fail(RunError::CANT_DECODE, name, heif.formatName);
}

bool failed(const heif_error& error) { return error.code != heif_error_Ok; }

// The profile a 'colr' box of type prof (or its restricted form rICC)
// holds, as it stands.
Status takeIccProfile(HeifReader& heif, StoredPicture& picture, const std::string& name)
{
    const heif_color_profile_type type = heif.call.heif_image_handle_get_color_profile_type(heif.handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    const size_t size = heif.call.heif_image_handle_get_raw_color_profile_size(heif.handle);
    if (size == 0)
        return {};
    picture.iccProfile.resize(size);
    heif_error error = heif.call.heif_image_handle_get_raw_color_profile(heif.handle, picture.iccProfile.data());
    if (failed(error))
        return refusal(error, heif, name);
    return {};
}

Status openHeifAs(std::string_view formatName, heif_compression_format codec, FormatInput& input,
                  StoredPicture& picture, ReaderPointer& state)
{
    auto* heif = new (std::nothrow) HeifReader;
    if (heif == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(heif);
    heif->formatName = formatName;
    const std::string& name = input.file.name;
    Status read = readWholeFile(input, heif->file);
    if (!read.ok())
        return read;

    // Without the library on this system the build might as well have
    // left it out.
    if (!bindHeif(heif->library, heif->call))
        return fail(RunError::NOT_BUILT, name, formatName);
    heif_error error = heif->call.heif_init(nullptr);
    if (failed(error))
        return refusal(error, *heif, name);
    heif->initialised = true;
    if (!heif->call.heif_have_decoder_for_format(codec))
        return fail(RunError::NOT_BUILT, name, formatName);
    heif->context = heif->call.heif_context_alloc();
    if (heif->context == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    // The library's own bound on a side, below the one every source has,
    // would refuse pictures dithra reads; the memory they take is checked
    // before they are decoded.
    heif->call.heif_context_set_maximum_image_size_limit(heif->context, static_cast<int>(MAX_SOURCE_SIDE) + 1);
    error = heif->call.heif_context_read_from_memory_without_copy(heif->context, heif->file.data(), heif->file.size(), nullptr);
    if (failed(error))
        return refusal(error, *heif, name);
    error = heif->call.heif_context_get_primary_image_handle(heif->context, &heif->handle);
    if (failed(error))
        return refusal(error, *heif, name);

    const int width = heif->call.heif_image_handle_get_width(heif->handle);
    const int height = heif->call.heif_image_handle_get_height(heif->handle);
    // A grid without its size, or a crop to nothing: no side to place.
    if (width <= 0 || height <= 0)
        return fail(RunError::BAD_PICTURE_SIZE, name);
    heif->width = static_cast<uint32_t>(width);
    heif->height = static_cast<uint32_t>(height);
    heif->alpha = heif->call.heif_image_handle_has_alpha_channel(heif->handle) != 0;
    heif->bitsPerSample = heif->call.heif_image_handle_get_luma_bits_per_pixel(heif->handle);
    picture.width = heif->width;
    picture.height = heif->height;
    return takeIccProfile(*heif, picture, name);
}

Status openHeic(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    return openHeifAs(HEIF_FORMAT.name, heif_compression_HEVC, input, picture, state);
}

Status openAvif(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    return openHeifAs(AVIF_FORMAT.name, heif_compression_AV1, input, picture, state);
}

Status planHeif(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    HeifReader& heif = readerOf<HeifReader>(state);
    width = heif.width;
    height = heif.height;
    if (heif.alpha)
        heif.rgb.assign(3 * size_t{heif.width}, 0);
    return {};
}

// The whole picture is decoded here. Once it is, the file and the
// library's description of it are given back: the lines need neither.
Status startHeif(FormatInput& input, ReaderState& state)
{
    HeifReader& heif = readerOf<HeifReader>(state);
    const std::string& name = input.file.name;
    const uint64_t need = heif.file.size() + decodeBytes(heif.width, heif.height, heif.alpha, heif.bitsPerSample);
    Status enough = checkWholePictureMemory(input.platform, name, need);
    if (!enough.ok())
        return enough;

    heif_decoding_options* options = heif.call.heif_decoding_options_alloc();
    if (options == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    // What the library would otherwise only note beside the picture is a
    // refusal.
    options->strict_decoding = 1;
    const heif_chroma chroma = heif.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    heif_error error = heif.call.heif_decode_image(heif.handle, &heif.image, heif_colorspace_RGB, chroma, options);
    heif.call.heif_decoding_options_free(options);
    if (failed(error))
        return refusal(error, heif, name);
    if (heif.image == nullptr || heif.call.heif_image_get_decoding_warnings(heif.image, 0, nullptr, 0) > 0)
        return fail(RunError::CANT_DECODE, name, heif.formatName);

    int stride = 0;
    heif.pixels = heif.call.heif_image_get_plane_readonly(heif.image, heif_channel_interleaved, &stride);
    const int width = heif.call.heif_image_get_width(heif.image, heif_channel_interleaved);
    const int height = heif.call.heif_image_get_height(heif.image, heif_channel_interleaved);
    const size_t pixelBytes = heif.alpha ? 4 : 3;
    if (heif.pixels == nullptr || width != static_cast<int>(heif.width) || height != static_cast<int>(heif.height) ||
        stride < 0 || static_cast<size_t>(stride) < pixelBytes * heif.width)
        return fail(RunError::CANT_DECODE, name, heif.formatName);
    heif.stride = static_cast<size_t>(stride);
    heif.premultiplied = heif.alpha && heif.call.heif_image_is_premultiplied_alpha(heif.image) != 0;

    heif.call.heif_image_handle_release(heif.handle);
    heif.handle = nullptr;
    heif.call.heif_context_free(heif.context);
    heif.context = nullptr;
    std::vector<uint8_t>().swap(heif.file);
    heif.nextLine = 0;
    return {};
}

// Red, green, blue and alpha over white. Colours already multiplied by
// their alpha need only white's share added.
void rgbaOverWhite(const uint8_t* rgba, uint32_t width, bool premultiplied, uint8_t* rgb)
{
    for (uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const uint8_t alpha = rgba[3];
        for (int c = 0; c < 3; ++c) {
            rgb[c] = premultiplied ? static_cast<uint8_t>(std::min(255u, rgba[c] + 255u - alpha))
                                   : overWhite(rgba[c], alpha);
        }
    }
}

Status readHeifLine(FormatInput&, ReaderState& state, const uint8_t*& line)
{
    HeifReader& heif = readerOf<HeifReader>(state);
    const uint8_t* stored = heif.pixels + heif.nextLine++ * heif.stride;
    if (!heif.alpha) {
        line = stored;
        return {};
    }
    rgbaOverWhite(stored, heif.width, heif.premultiplied, heif.rgb.data());
    line = heif.rgb.data();
    return {};
}

Status skipHeifLine(FormatInput&, ReaderState& state)
{
    ++readerOf<HeifReader>(state).nextLine;
    return {};
}

} // namespace

const PictureFormat HEIF_FORMAT = {
    .name = "HEIF",
    .library = "libheif",
    .extensions = HEIF_EXTENSIONS,
    .built = true,
    .byName = false,
    .recognise = recogniseHeif,
    .open = openHeic,
    .plan = planHeif,
    .start = startHeif,
    .readLine = readHeifLine,
    .skipLine = skipHeifLine,
};

const PictureFormat AVIF_FORMAT = {
    .name = "AVIF",
    .library = "libheif",
    .extensions = AVIF_EXTENSIONS,
    .built = true,
    .byName = false,
    .recognise = recogniseAvif,
    .open = openAvif,
    .plan = planHeif,
    .start = startHeif,
    .readLine = readHeifLine,
    .skipLine = skipHeifLine,
};

#endif

} // namespace dithra

/*
 * Draws a described picture into a libheif image, encodes it as HEVC or AV1 and collects the bytes
 * in memory; the other way, it decodes such bytes to 8-bit red, green and blue over white. Without
 * DITHRA_WITH_HEIF the same functions compile to stubs that report no encoder and hand back empty
 * results. Calls share no state of their own: each sets up the library and its own objects and
 * releases them before it returns. Failure shows as empty bytes, not as an exception or a code.
 */
#include "support/heif_pictures.h"

#include <algorithm>

#ifdef DITHRA_WITH_HEIF
#include <libheif/heif.h>
#endif

namespace dithra::test {

#ifndef DITHRA_WITH_HEIF

bool heifEncoderAvailable(bool) { return false; }

Bytes makeHeif(const HeifLayout&) { return {}; }

Bytes decodeHeifReference(const Bytes&, uint32_t& width, uint32_t& height)
{
    width = 0;
    height = 0;
    return {};
}

#else

namespace {

// libheif counts its users; every use here is one.
struct HeifLibrary {
    // Declared first in each function that uses libheif, so its destructor runs after the function
    // has released its contexts and images.
    HeifLibrary() { heif_init(nullptr); }
    ~HeifLibrary() { heif_deinit(); }
    // A copy would call heif_deinit a second time for a single heif_init and upset the library's
    // count.
    HeifLibrary(const HeifLibrary&) = delete;
    HeifLibrary& operator=(const HeifLibrary&) = delete;
};

// Write callback for heif_context_write; user is the Bytes that makeHeif passes along. It appends,
// so output arriving in several pieces still joins up in order.
heif_error appendTo(heif_context*, const void* data, size_t size, void* user)
{
    auto* bytes = static_cast<Bytes*>(user);
    const auto* first = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "written"};
}

bool failed(const heif_error& error) { return error.code != heif_error_Ok; }

heif_compression_format codingOf(bool av1) { return av1 ? heif_compression_AV1 : heif_compression_HEVC; }

void fillPixels(const HeifLayout& layout, heif_image* image)
{
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const unsigned channels = layout.alpha ? 4 : 3;
    for (uint32_t y = 0; y < layout.height; ++y) {
        // The stride may be larger than the bytes of a row, so each row is found through it and
        // not through width times channels.
        uint8_t* row = plane + size_t{y} * static_cast<size_t>(stride);
        for (uint32_t x = 0; x < layout.width; ++x) {
            const Rgb rgb = layout.rgb(x, y);
            const uint8_t samples[4] = {rgb[0], rgb[1], rgb[2], layout.alphaOf(x, y)};
            for (unsigned c = 0; c < channels; ++c) {
                const size_t at = size_t{x} * channels + c;
                if (layout.bitDepth == 8) {
                    row[at] = samples[c];
                    continue;
                }
                // Ten bits are the 8-bit sample times four plus two low bits: 200 with low bits 3
                // gives 803, or 0x0323, stored as 0x23 then 0x03. The largest value is 255 * 4 + 3
                // = 1023. Writing byte by byte keeps the little-endian order of the _LE chroma
                // formats on any machine.
                const unsigned value = samples[c] * 4u + (layout.lowBits(x, y, c) & 3u);
                row[2 * at] = static_cast<uint8_t>(value & 0xFF);
                row[2 * at + 1] = static_cast<uint8_t>(value >> 8);
            }
        }
    }
}

} // namespace

bool heifEncoderAvailable(bool av1)
{
    HeifLibrary library;
    // The decoder is asked for as well, since decodeHeifReference has to read back what makeHeif
    // writes.
    return heif_have_encoder_for_format(codingOf(av1)) != 0 && heif_have_decoder_for_format(codingOf(av1)) != 0;
}

Bytes makeHeif(const HeifLayout& layout)
{
    HeifLibrary library;
    Bytes file;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (failed(heif_context_get_encoder_for_format(context, codingOf(layout.av1), &encoder))) {
        heif_context_free(context);
        return {};
    }
    const bool deep = layout.bitDepth > 8;
    heif_chroma chroma = layout.alpha ? (deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                                      : (deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    heif_image* image = nullptr;
    heif_image_create(static_cast<int>(layout.width), static_cast<int>(layout.height), heif_colorspace_RGB, chroma,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(layout.width),
                         static_cast<int>(layout.height), static_cast<int>(layout.bitDepth));
    fillPixels(layout, image);
    // Sets the flag alone; fillPixels stores the colours as given, so the caller must have
    // multiplied them already.
    if (layout.premultiplied)
        heif_image_set_premultiplied_alpha(image, 1);
    if (!layout.iccProfile.empty())
        heif_image_set_raw_color_profile(image, "prof", layout.iccProfile.data(), layout.iccProfile.size());

    heif_encoding_options* options = heif_encoding_options_alloc();
    // The cast works because heif_orientation uses EXIF's numbers 1 to 8.
    options->image_orientation = static_cast<heif_orientation>(layout.orientation);
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (layout.lossless) {
        // The encoders take the matrix from the picture: the identity keeps
        // red, green and blue as they are.
        heif_encoder_set_lossless(encoder, 1);
        // Full chroma is needed with the identity matrix: the planes then carry green, blue and
        // red, and subsampling would average two of the colours.
        heif_encoder_set_parameter_string(encoder, "chroma", "444");
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        // Limited range would squeeze 256 levels into fewer and lose the exact values.
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
        // Left on, this option drops the nclx box, and with it the note that the identity matrix
        // was used.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    } else {
        heif_encoder_set_lossy_quality(encoder, layout.quality);
    }
    heif_image_handle* handle = nullptr;
    const bool encoded = !failed(heif_context_encode_image(context, image, encoder, options, &handle));
    heif_writer writer{1, appendTo};
    // When encoding failed nothing is written, so file stays empty, and the releases below run on
    // both paths.
    if (encoded)
        heif_context_write(context, &writer, &file);
    if (handle != nullptr)
        heif_image_handle_release(handle);
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return file;
}

Bytes decodeHeifReference(const Bytes& file, uint32_t& width, uint32_t& height)
{
    HeifLibrary library;
    width = 0;
    height = 0;
    Bytes rgb;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // The context reads straight from file's memory, which therefore has to stay alive until
    // heif_context_free below.
    if (!failed(heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr)) &&
        !failed(heif_context_get_primary_image_handle(context, &handle))) {
        const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
        if (!failed(heif_decode_image(handle, &image, heif_colorspace_RGB,
                                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr))) {
            int stride = 0;
            const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            // Sizes come from the decoded image, after the orientation: a 16 by 8 picture turned
            // by a quarter reports 8 by 16.
            width = static_cast<uint32_t>(heif_image_get_width(image, heif_channel_interleaved));
            height = static_cast<uint32_t>(heif_image_get_height(image, heif_channel_interleaved));
            const bool premultiplied = heif_image_is_premultiplied_alpha(image) != 0;
            const unsigned channels = alpha ? 4 : 3;
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* pixel = plane + size_t{y} * static_cast<size_t>(stride);
                for (uint32_t x = 0; x < width; ++x, pixel += channels) {
                    for (unsigned c = 0; c < 3; ++c) {
                        // Both rules agree up to rounding. With alpha 128, a straight 200 gives
                        // (25600 + 32385 + 127) / 255 = 227; the same colour premultiplied is 100,
                        // and 100 + 127 = 227. The minimum catches premultiplied colours larger
                        // than their alpha, which would pass 255.
                        unsigned a = alpha ? pixel[3] : 255u;
                        unsigned value = premultiplied ? std::min(255u, pixel[c] + 255u - a)
                                                       : (pixel[c] * a + 255u * (255u - a) + 127u) / 255u;
                        rgb.push_back(static_cast<uint8_t>(value));
                    }
                }
            }
        }
    }
    if (image != nullptr)
        heif_image_release(image);
    if (handle != nullptr)
        heif_image_handle_release(handle);
    heif_context_free(context);
    return rgb;
}

#endif

} // namespace dithra::test

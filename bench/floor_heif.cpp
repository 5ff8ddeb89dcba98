// The floor of the HEIF and AVIF benchmarks: the primary picture decoded
// by libheif alone, as dithra asks for it (8-bit interleaved RGB, or RGBA
// with alpha, its transformations applied), from the whole file read
// into memory as dithra reads it.
//
//   floor_heif FILE
#include <libheif/heif.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 2;
    std::vector<uint8_t> bytes;
    static uint8_t piece[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    std::fclose(file);
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    uint64_t total = 0;
    bool decoded = heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code ==
                       heif_error_Ok &&
                   heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
    if (decoded) {
        const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
        decoded = heif_decode_image(handle, &image, heif_colorspace_RGB,
                                    alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                    nullptr)
                      .code == heif_error_Ok;
    }
    if (decoded) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        for (int y = 0; y < height; ++y)
            total += plane[static_cast<size_t>(y) * static_cast<size_t>(stride)];
        heif_image_release(image);
    }
    if (handle != nullptr)
        heif_image_handle_release(handle);
    heif_context_free(context);
    heif_deinit();
    // The sum decides the exit code, so the picture cannot be left undecoded.
    return decoded && total != 1 ? 0 : 1;
}

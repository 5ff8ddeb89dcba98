// The floor of the WebP benchmark: a still WebP picture decoded by libwebp
// alone, incrementally from the file in 64 KiB pieces as dithra reads it,
// into the lines dithra asks for (red, green, blue, alpha after them where
// the picture has any), at WIDTH x HEIGHT through libwebp's scaler when
// they are given (the size dithra decodes a lossy picture at).
//
//   floor_webp FILE [WIDTH HEIGHT]
#include <webp/decode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 2;
    std::vector<uint8_t> piece(64 * 1024);
    size_t count = std::fread(piece.data(), 1, piece.size(), file);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(piece.data(), count, &config.input) != VP8_STATUS_OK)
        return 1;
    if (argc == 4) {
        config.options.use_scaling = 1;
        config.options.scaled_width = std::atoi(argv[2]);
        config.options.scaled_height = std::atoi(argv[3]);
    }
    config.output.colorspace = config.input.has_alpha ? MODE_RGBA : MODE_RGB;
    WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (decoder != nullptr && count > 0) {
        status = WebPIAppend(decoder, piece.data(), count);
        if (status != VP8_STATUS_SUSPENDED)
            break;
        count = std::fread(piece.data(), 1, piece.size(), file);
    }
    std::fclose(file);
    int rows = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* pixels = decoder != nullptr ? WebPIDecGetRGB(decoder, &rows, &width, &height, &stride) : nullptr;
    // The sum decides the exit code, so the rows cannot be left undecoded.
    uint64_t total = 0;
    for (int y = 0; pixels != nullptr && y < rows; ++y)
        total += pixels[static_cast<size_t>(y) * static_cast<size_t>(stride)];
    if (decoder != nullptr)
        WebPIDelete(decoder);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK && rows == height && total != 1 ? 0 : 1;
}

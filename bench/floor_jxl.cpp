// The floor of the JPEG XL benchmark: the first frame decoded by libjxl
// alone, as dithra asks for it (8-bit samples, the orientation kept, the
// thread pool sized for the picture), from the whole file in memory.
//
//   floor_jxl FILE
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <cstdint>
#include <cstdio>
#include <memory>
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
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    void* runner = JxlResizableParallelRunnerCreate(nullptr);
    JxlDecoderSetParallelRunner(decoder, JxlResizableParallelRunner, runner);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetKeepOrientation(decoder, JXL_TRUE);
    JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
    JxlDecoderCloseInput(decoder);
    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::unique_ptr<uint8_t[]> pixels;
    size_t size = 0;
    bool decoded = false;
    for (bool going = true; going;) {
        switch (JxlDecoderProcessInput(decoder)) {
        case JXL_DEC_BASIC_INFO:
            JxlDecoderGetBasicInfo(decoder, &info);
            format.num_channels = info.num_color_channels + (info.alpha_bits != 0 ? 1 : 0);
            JxlResizableParallelRunnerSetThreads(runner, JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            JxlDecoderImageOutBufferSize(decoder, &format, &size);
            pixels.reset(new uint8_t[size]);
            JxlDecoderSetImageOutBuffer(decoder, &format, pixels.get(), size);
            break;
        case JXL_DEC_FULL_IMAGE:
            decoded = true;
            going = false;
            break;
        default:
            going = false;
            break;
        }
    }
    uint64_t total = 0;
    for (size_t i = 0; decoded && i < size; i += 4096)
        total += pixels[i];
    JxlDecoderDestroy(decoder);
    JxlResizableParallelRunnerDestroy(runner);
    // The sum decides the exit code, so the picture cannot be left undecoded.
    return decoded && total != 1 ? 0 : 1;
}

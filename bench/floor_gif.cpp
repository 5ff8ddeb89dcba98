// The floor of the GIF benchmark: the first frame of a GIF file decoded by
// giflib alone, a line at a time in the order the file stores them, read
// from the file in 64 KiB pieces as dithra reads it.
//
//   floor_gif FILE
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

int readPiece(GifFileType* gif, GifByteType* destination, int length)
{
    auto* file = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fread(destination, 1, static_cast<size_t>(length), file));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 2;
    static char buffer[64 * 1024];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    int error = 0;
    GifFileType* gif = DGifOpen(file, readPiece, &error);
    if (gif == nullptr)
        return 1;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    uint64_t total = 0;
    bool decoded = false;
    while (!decoded && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int label = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &label, &block) == GIF_ERROR)
                break;
            while (block != nullptr && DGifGetExtensionNext(gif, &block) == GIF_OK) {
            }
            continue;
        }
        if (DGifGetImageHeader(gif) == GIF_ERROR)
            break;
        std::vector<GifPixelType> line(static_cast<size_t>(gif->Image.Width));
        int y = 0;
        while (y < gif->Image.Height && DGifGetLine(gif, line.data(), gif->Image.Width) == GIF_OK) {
            total += line[0];
            ++y;
        }
        decoded = y == gif->Image.Height;
    }
    DGifCloseFile(gif, &error);
    std::fclose(file);
    // The sum decides the exit code, so the lines cannot be left undecoded.
    return decoded && total != 1 ? 0 : 1;
}

// The floor of the PNG benchmark: the rows of a PNG file decoded with
// libspng alone, a row at a time in the format dithra asks for (8-bit
// RGBA, transparency applied), read from the file in 64 KiB pieces as
// dithra reads.
//
//   floor_png FILE
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

int readPiece(spng_ctx*, void* user, void* destination, size_t length)
{
    return std::fread(destination, 1, length, static_cast<std::FILE*>(user)) == length ? 0 : SPNG_IO_EOF;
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
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_stream(context, readPiece, file);
    spng_ihdr header{};
    int result = spng_get_ihdr(context, &header);
    if (result == 0)
        result = spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    std::vector<uint8_t> row(size_t{header.width} * 4);
    uint64_t total = 0;
    while (result == 0) {
        result = spng_decode_row(context, row.data(), row.size());
        total += row[0];
    }
    spng_ctx_free(context);
    std::fclose(file);
    // The sum decides the exit code, so the rows cannot be left undecoded.
    return result == SPNG_EOI && total != 1 ? 0 : 1;
}

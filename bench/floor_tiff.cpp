// The floor of the TIFF benchmark: the first page of a TIFF file decoded
// with libtiff alone, as dithra asks for it: scanline by scanline for
// strips, a tile at a time for tiles, read without mapping the file (as
// dithra reads through its procedures) and quiet about warnings.
//
//   floor_tiff FILE
#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace {

void quiet(const char*, const char*, va_list) {}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    TIFFSetWarningHandler(quiet);
    TIFF* tiff = TIFFOpen(argv[1], "rm");
    if (tiff == nullptr)
        return 2;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    uint64_t total = 0;
    bool failed = false;
    if (TIFFIsTiled(tiff)) {
        uint32_t tileWidth = 0;
        uint32_t tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
        for (uint32_t y = 0; y < height && !failed; y += tileHeight)
            for (uint32_t x = 0; x < width && !failed; x += tileWidth) {
                failed = TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0;
                total += tile[0];
            }
    } else {
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
        for (uint32_t y = 0; y < height && !failed; ++y) {
            failed = TIFFReadScanline(tiff, row.data(), y, 0) < 0;
            total += row[0];
        }
    }
    TIFFClose(tiff);
    // The sum decides the exit code, so the rows cannot be left undecoded.
    return !failed && total != 1 ? 0 : 1;
}

// The records every phase of a run reads: what the user asked for (fixed
// once the command line is parsed), what the source file says, and the
// frame the run works out and where the picture stands in it.
#pragma once

#include <cstdint>

namespace dithra {

// The gray level that splits dark from light, in the dither and the packing.
constexpr uint8_t THRESHOLD = 128;

struct ConversionSettings {
    double pixelAspect = 1.2;   // height-to-width ratio of one output pixel
    double gamma = 1.0;
    uint16_t outWidth = 640;    // the frame asked for; -t and -o replace it in the Geometry
    uint16_t outHeight = 200;
    bool rotate = false;        // -l or -r
    bool rotateRight = false;   // -r
    bool previewMode = false;   // -v
    bool negate = false;        // -n
    bool highQuality = false;   // -q
    bool bandedHeader = false;  // -i
    bool dither = true;         // off with -b
    uint8_t ditherMethod = 0;   // -d: its row in tone/dither_methods.h's table; 0 the classic diffusion
    bool linearLight = false;   // -d...-linear: the error spread in linear intensity
    bool sharpen = false;       // -s
    bool trim = false;          // -t
    bool originalSize = false;  // -o
    bool colourProfiles = true; // off with --no-colour-profiles: colours as stored
};

// How a line the source delivers holds its pixels, whatever the file
// stores: palette indices of bitsPerPixel bits (1, 4 or 8), or three bytes
// a pixel, blue first as a 24-bit BMP (bitsPerPixel 24) or red first as a
// Q0 picture and every decoded format.
enum class LineLayout : uint8_t { PALETTE, BLUE_FIRST, RED_FIRST };

// The lines the source delivers, as the placement and the line decoder see
// them, whatever the format (input/picture_source.h).
struct SourceInfo {
    LineLayout layout = LineLayout::PALETTE;
    bool bottomLineFirst = true;  // a BMP's order (unless its height says otherwise); every other format stores the top line first
    uint8_t exifTag = 1;        // the camera's orientation tag (core/orientation.h)
    int16_t srcWidth = 0;       // of the lines delivered
    int16_t srcHeight = 0;
    uint16_t bitsPerPixel = 0;  // of a delivered line: 1, 4, 8 or 24
    uint8_t paletteGray[256] = {};
};

struct Geometry {
    uint16_t outWidth = 0;      // the frame: as asked, or the picture's size with -t, -o
    uint16_t outHeight = 0;
    uint16_t imageWidth = 0;    // the placed picture, 8 to 640
    uint16_t imageHeight = 0;   // 8 to 480
    uint16_t offsetX = 0;       // its top-left pixel inside the frame
    uint16_t offsetY = 0;
    uint16_t lastRow = 0;       // last canvas row allocated: max(199, outHeight - 1)
    uint16_t lastByteIndex = 0; // last byte of a packed row inside the frame
};

} // namespace dithra

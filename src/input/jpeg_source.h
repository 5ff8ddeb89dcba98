// JPEG pictures through libjpeg: baseline and progressive, gray, YCbCr,
// CMYK and YCCK (Adobe's inverted CMYK too). A line comes out as red,
// green and blue bytes, the top line first, exactly as the library's own
// decoder (djpeg) gives them at the same scale.
//
// The library can decode at M/8 of the full size for M from 1 to 8, which
// costs a fraction of the full decode; the run asks for the smallest scale
// that still gives the placement as many pixels as it needs each way.
//
// A baseline file is decoded a line at a time as it is read; a progressive
// one is held whole by the library (its coefficients), within
// MAX_WHOLE_PICTURE_BYTES. A file that ends early is refused, where the
// library alone would pad it with gray.
//
// Built without libjpeg, opening a JPEG file is refused with a message
// that says so.
#pragma once

#include "core/platform.h"
#include "core/status.h"
#include "input/input_file.h"
#include "input/source_limits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dithra {

// The start-of-image marker every JPEG file begins with.
constexpr uint8_t JPEG_SIGNATURE[2] = {0xFF, 0xD8};
// Scales are eighths of the full size.
constexpr unsigned JPEG_FULL_SCALE = 8;

bool jpegSupported();

struct JpegDecoder;

struct JpegSource {
    JpegDecoder* decoder = nullptr;
    Platform* platform = nullptr;
    InputFile* file = nullptr;
    bool endedEarly = false;
    uint32_t width = 0;           // of the full picture
    uint32_t height = 0;
    bool progressive = false;
    uint8_t exifTag = 1;          // the camera's orientation tag, 1 if none
    unsigned eighths = JPEG_FULL_SCALE;
    uint32_t scaledWidth = 0;     // the lines delivered
    uint32_t scaledHeight = 0;
    uint32_t nextLine = 0;
    bool cmyk = false;
    bool invertedCmyk = false;    // Adobe's: 0 is full ink
    std::vector<uint8_t> inkLine; // a CMYK line before it becomes RGB
};

// The side of a picture decoded at eighths / 8: rounded up, as libjpeg does.
uint32_t scaledSide(uint32_t side, unsigned eighths);

// The smallest scale, 1 to 8 eighths, whose sides are at least the ones
// the placement needs; the full size when none is smaller.
unsigned chooseJpegScale(uint32_t width, uint32_t height, uint32_t neededWidth,
                         uint32_t neededHeight);

// Reads the headers of the file at its start: size, kind, orientation tag.
Status openJpeg(Platform& platform, InputFile& file, JpegSource& jpeg, const std::string& name);

// Starts the decoding at eighths / 8 of the full size.
Status startJpegLines(Platform& platform, JpegSource& jpeg, unsigned eighths,
                      const std::string& name);

// The next line, scaledWidth red, green, blue bytes. After the last line
// the rest of the file is read up to its end marker.
Status readJpegLine(JpegSource& jpeg, uint8_t* rgb, const std::string& name);

void closeJpeg(JpegSource& jpeg);

} // namespace dithra

// PNG pictures through libspng: every colour type and depth, palettes with
// their transparency, interlaced files too. A line comes out as red, green
// and blue bytes, the top line first, alpha already put over white; 16-bit
// samples keep their high byte. Colour-management chunks (gAMA, iCCP, sRGB)
// are not applied, as common viewers do not apply them by default.
//
// A non-interlaced file is decoded a line at a time as it is read. An
// interlaced one delivers its first line only after its last pass, so it
// is decoded whole into memory first, within MAX_WHOLE_PICTURE_BYTES.
//
// Built without libspng, opening a PNG file is refused with a message that
// says so.
#pragma once

#include "core/platform.h"
#include "core/status.h"
#include "input/input_file.h"
#include "input/source_limits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dithra {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool pngSupported();

struct PngSource {
    void* context = nullptr;     // the libspng decoder
    Platform* platform = nullptr;
    InputFile* file = nullptr;
    bool endedEarly = false;     // a read of the file came up short
    uint32_t width = 0;
    uint32_t height = 0;
    bool interlaced = false;
    uint32_t nextLine = 0;
    std::vector<uint8_t> pixels; // one RGBA line, or the whole picture
};

// Reads the header of the file at its start: width, height, interlacing.
Status openPng(Platform& platform, InputFile& file, PngSource& png, const std::string& name);

// Starts the decoding; an interlaced picture is decoded here, whole.
Status startPngLines(Platform& platform, PngSource& png, const std::string& name);

// The next line, width red, green, blue bytes.
Status readPngLine(PngSource& png, uint8_t* rgb, const std::string& name);

void closePng(PngSource& png);

} // namespace dithra

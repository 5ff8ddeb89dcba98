// Every format delivers its stored lines through this one source, one at a
// time, in file order, in a layout the line decoder knows (core/settings.h,
// LineLayout): palette indices and blue-first lines as plain BMP files
// hold them, red-first lines as Q0 pictures do. What stands between the
// file and that layout depends on the kind of source:
//
//   STORED   plain BMP and Q0 lines, used where they stand in the read buffer
//   RLE      run-length BMP lines, expanded to palette lines
//   MASKED   16- and 32-bit BMP lines, to blue-first lines over white
//   PNG      libspng's lines, red first over white
//   JPEG     libjpeg's lines at the scale chosen, red first
//
// A source too large for the placement is reduced block by block on the
// way (input/block_reducer.h) and then delivers red-first lines.
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "core/status.h"
#include "input/block_reducer.h"
#include "input/bmp_reader.h"
#include "input/bmp_rle.h"
#include "input/input_file.h"
#include "input/jpeg_source.h"
#include "input/png_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dithra {

enum class SourceKind : uint8_t { STORED, RLE, MASKED, PNG, JPEG };

struct PictureSource {
    SourceKind kind = SourceKind::STORED;
    SourceFormat format = SourceFormat::BMP;
    Platform* platform = nullptr;   // for the byte feed of run-length data
    InputFile* file = nullptr;
    BmpFormat bmp;
    uint32_t width = 0;             // of a stored line, in pixels
    uint32_t height = 0;            // stored lines in all
    uint32_t storedLineBytes = 0;   // STORED and MASKED
    uint32_t factor = 1;            // the block reduction, 1 for none
    BlockReducer reducer;
    RleState rle;
    bool useAlpha = false;          // MASKED: some pixel has a nonzero alpha
    PngSource png;
    JpegSource jpeg;
    std::vector<uint8_t> stored;    // a stored line that is not read in place
    std::vector<uint8_t> unpacked;  // a line in the layout delivered
    std::vector<uint8_t> colour;    // a line as red, green, blue for the reduction
    std::vector<uint8_t> reduced;
};

// Opens the source and reads its header: a Q0 picture by its name, the
// others by their first bytes ("BM" at 0 or 128, the PNG signature, the
// JPEG start marker). The sides are the file's own until planPicture.
Status openPicture(Platform& platform, const std::string& inputName, InputFile& file,
                   SourceInfo& source, PictureSource& picture);

// The full sides of the stored picture, before any scale or reduction.
void fullSides(const PictureSource& picture, uint32_t& width, uint32_t& height);

// Decides the lines delivered: a JPEG decoded at jpegEighths / 8; then,
// unless originalSize (-o: the crop takes the pixels as stored), reduced
// by the smallest factor that fits the placement's limits. Sets srcWidth,
// srcHeight and the layout.
Status planPicture(Platform& platform, InputFile& file, SourceInfo& source,
                   PictureSource& picture, bool originalSize, unsigned jpegEighths);

// Positions the source at its first stored line.
Status startPicture(Platform& platform, InputFile& file, const SourceInfo& source,
                    PictureSource& picture);

// The next delivered line: line points at it (into the read buffer, or
// into a buffer of the source).
Status readPictureLine(Platform& platform, InputFile& file, PictureSource& picture,
                       const uint8_t*& line);

// Passes over the next delivered line, for a line that places nothing.
Status skipPictureLine(Platform& platform, InputFile& file, PictureSource& picture);

void closePicture(PictureSource& picture);

} // namespace dithra

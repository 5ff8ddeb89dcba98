// How the stored picture turns on its way to the output: the stored order
// of its lines (a BMP's bottom line first), the camera's orientation tag,
// and -l or -r, taken together as one of the eight ways a rectangle can be
// turned and mirrored.
#pragma once

#include "core/settings.h"

#include <cstdint>

namespace dithra {

// Applied to a pixel at position x of stored line y, in this order: with
// swapAxes x and y change places (the lines become columns); then
// flipColumns counts the output columns from the right and flipRows the
// output rows from the bottom.
struct Orientation {
    bool swapAxes = false;
    bool flipColumns = false;
    bool flipRows = false;

    bool operator==(const Orientation&) const = default;
};

// The values of the orientation tag (0112h) of a camera's EXIF block: how
// the stored picture is turned to stand upright. 1 is upright already.
constexpr uint8_t EXIF_UPRIGHT = 1;
constexpr uint8_t EXIF_MIRRORED = 2;
constexpr uint8_t EXIF_UPSIDE_DOWN = 3;
constexpr uint8_t EXIF_UPSIDE_DOWN_MIRRORED = 4;
constexpr uint8_t EXIF_TRANSPOSED = 5;
constexpr uint8_t EXIF_TURN_RIGHT = 6;      // turn 90 degrees clockwise to view
constexpr uint8_t EXIF_TRANSVERSE = 7;
constexpr uint8_t EXIF_TURN_LEFT = 8;       // turn 90 degrees counter-clockwise to view

// The tag's turn; values outside 1 to 8 count as upright.
Orientation exifOrientation(uint8_t tag);

// -r turns the upright picture clockwise, -l counter-clockwise.
Orientation userOrientation(bool rotate, bool rotateRight);

// first, then second.
Orientation composeOrientation(Orientation first, Orientation second);

// Everything together, from the stored lines to the output frame.
Orientation placementOrientation(bool bottomLineFirst, uint8_t exifTag, bool rotate,
                                 bool rotateRight);

// The same for a run: the source's stored order and tag, the user's turn.
Orientation placementOrientation(const ConversionSettings& settings, const SourceInfo& source);

} // namespace dithra

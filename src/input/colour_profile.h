// The colours as the screen shows them. A file may say what its numbers
// mean: an embedded ICC profile (JPEG, PNG, BMP and the others hand it
// over in StoredPicture::iccProfile), or a PNG's gAMA and cHRM. Browsers
// convert such colours to the screen's sRGB before they show them, and so
// does this stage, through Little CMS, before the gray conversion:
//
//   - a profile of the picture's kind (RGB, gray or CMYK, by
//     StoredPicture::colourModel) is the source; one that Little CMS
//     cannot read, or of another kind, is ignored and the colours are
//     taken as stored;
//   - without one, a PNG's gAMA and cHRM make the source (sRGB's
//     primaries and white when only gAMA is there, sRGB's curve when only
//     cHRM is), unless the file says it is sRGB; a gAMA between 0.44 and
//     0.46 is the 1/2.2 that writers put for sRGB and taken as sRGB's curve;
//   - the intent is relative colorimetric, without black point
//     compensation: the source's white becomes the screen's white and the
//     colours inside sRGB keep their measure, which is what browsers
//     show by default (for the matrix profiles of cameras and screens the
//     intents give the same colours anyway);
//   - a source that maps every colour to itself (sRGB's own profile, a
//     gAMA of 1/2.2) costs nothing further: the picture is as stored.
//
// The work is done where it is cheapest: a palette's entries once (so a
// palette or gray picture costs nothing per line), other lines one call of
// the library per line. Lines of inks (CMYK) always pass here: through
// their profile, or without one by the ink rule: each colour is what its
// ink and the black ink leave of white.
//
// Built without Little CMS, or with --no-colour-profiles, only the ink
// rule is left: every picture shows its colours as stored.
#pragma once

#include "input/picture_format.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dithra {

struct ColourTransformRelease {
    void operator()(void* transform) const;
};

struct ColourStage {
    // The library's transform for the delivered lines; null when they pass
    // as they are (or by the ink rule alone).
    std::unique_ptr<void, ColourTransformRelease> transform;
    bool inkRule = false;          // CMYK lines without a profile
    bool invertedInks = false;
    bool grayTable = false;        // gray lines of three bytes a pixel, by grayLevels
    uint8_t grayLevels[256][3] = {};
    uint32_t width = 0;
    std::vector<uint8_t> line;     // a line after the stage, width * 3 bytes
};

// Decides what the picture's colour data asks for, once the width of the
// lines delivered is known: converts the palette of a PALETTE picture (its
// entries and grays) here, or sets up the transform of every line. With
// applyProfiles false, profiles and gAMA are ignored.
void prepareColours(ColourStage& stage, StoredPicture& picture, uint32_t width, bool applyProfiles);

// Whether the picture states its colours (a profile, a PNG's gAMA or cHRM)
// and this build, without Little CMS, shows them as stored: a build with
// it might show them otherwise. The page then converts the file with its
// full module.
bool coloursLeftAsStored(const StoredPicture& picture);

// Whether each delivered line must pass through applyColours.
bool coloursPerLine(const ColourStage& stage);

// A delivered line of stage.width pixels through the stage: the line in
// the layout the picture states, in stage.line.
const uint8_t* applyColours(ColourStage& stage, const uint8_t* line);

// The ink rule, for four inks a pixel (inverted: Adobe's, where a value is
// what its ink leaves of white).
void inksToRgb(const uint8_t* inks, uint32_t width, bool inverted, uint8_t* rgb);

} // namespace dithra

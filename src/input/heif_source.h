// HEIF pictures through libheif: HEIC (HEVC-coded, every iPhone photo)
// and AVIF (AV1-coded), two rows over one reader. Both are ISO base media
// files: a run of boxes, each a 32-bit big-endian size and a four-letter
// type, the first of which is the file-type box "ftyp" with its major
// brand, a minor version and the compatible brands. The brands tell the
// two apart (see heifKindOf); the picture itself stands in items that a
// "meta" box describes and whose coded bytes lie anywhere in the file, so
// libheif gets the whole file in memory.
//
// What is delivered is the primary picture as the library decodes it: its
// rotation and mirror properties and its clean aperture applied (so the
// camera's EXIF orientation, which such files carry only as a copy, is
// not applied again), red, green and blue bytes, alpha put over white.
// Pictures of more than 8 bits per sample come out as the library's 8-bit
// RGB gives them. An embedded ICC profile is handed over with the picture;
// colour given as code points (nclx) is not turned into one.
//
// The picture is held whole: the file and the decoded picture together
// must fit the memory the machine has. Built without libheif, both rows
// are known by their brands alone and refused with a message naming them.
#pragma once

#include "input/picture_format.h"

namespace dithra {

enum class HeifKind { NONE, HEIF, AVIF };

// Which of the two a file is, by its file-type box: an AVIF brand (avif,
// avis) or an HEVC one (heic, heix, hevc, hevx, heim, heis) as the major
// brand decides; under the generic brands of the container (mif1, msf1)
// the compatible brands do, and the generic ones alone mean HEIF, whose
// coding they were made for.
HeifKind heifKindOf(const FormatHead& head);

extern const PictureFormat HEIF_FORMAT;
extern const PictureFormat AVIF_FORMAT;

} // namespace dithra

// Q0 pictures: bare red, green, blue bytes, top line first, no header and
// no padding. Their size stands in a text file of the same name with the
// extension ".fal": a first line that is skipped, then the width and the
// height as whole numbers separated by blanks, tabs or line ends.
#pragma once

#include "core/buffers.h"
#include "core/platform.h"
#include "core/status.h"
#include "input/input_file.h"
#include "input/picture_format.h"

#include <string>

namespace dithra {

// Either side of a Q0 picture, as the geometry counts it.
constexpr int64_t MAX_Q0_SIDE = MAX_GEOMETRY_SIDE;

// Reads the sides from the size file of the open Q0 file. The size file's
// identity goes into file.sizeFileIdentity.
Status readQ0Size(Platform& platform, InputFile& file, StoredPicture& picture);

// Reads the size file of name into width and height. A missing size file is
// "Not exist" with the name's extension replaced by ".FAL". Only the first
// kilobytes are read. sizeFile, when given, receives the file's identity.
Status readFalSize(Platform& platform, const std::string& name, int16_t& width, int16_t& height,
                   FileIdentity* sizeFile = nullptr);

// Known by the name's extension ".Q0" in any case, not by its bytes.
extern const PictureFormat Q0_FORMAT;

} // namespace dithra

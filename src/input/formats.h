// The picture formats dithra reads, one row each (input/picture_format.h),
// in the order they are tried: first the formats known by their name,
// then those whose signature stands at the file's first byte, then the
// bitmap (whose signature may stand behind a 128-byte prefix of any
// content, so a signature at the start wins over it).
#pragma once

#include "input/picture_format.h"

#include <span>

namespace dithra {

std::span<const PictureFormat* const> pictureFormats();

// The row that reads a file: the first row known by the name alone (the
// upper-case extension, head.bytes unused), else the first that knows the
// file's first bytes (up to FORMAT_HEAD_BYTES of them in head). Null when
// none does. The page asks it too, to choose the module that reads a file.
const PictureFormat* formatByName(const FormatHead& head);
const PictureFormat* formatByBytes(const FormatHead& head);

} // namespace dithra

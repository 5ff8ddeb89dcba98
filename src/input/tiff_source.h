// TIFF pictures through libtiff: the first page (directory) of a classic
// or BigTIFF file, in every compression the library decodes (none, LZW,
// Deflate, PackBits, JPEG, the CCITT fax codings, JBIG, LZMA, ZSTD, WebP,
// ...), strips or tiles, samples of 1 to 16 bits, interleaved or in planes
// of their own. Gray (0 black or 0 white), palette, RGB and CMYK pictures
// are read by the reader itself from the decoded samples: a sample of n bits
// is scaled to 0..255 rounded to nearest, alpha (premultiplied or not) is
// put over white, CMYK inks go to the colour stage (by the file's profile,
// or the ink rule; with alpha the reader takes the ink rule itself, as
// alpha is put over white in red, green and blue). YCbCr in JPEG strips is
// converted by libjpeg; every other
// kind the library's RGBA interface takes (YCbCr of other compressions,
// CIE L*a*b*, LogLuv) goes through that interface. The Orientation tag
// means what the EXIF tag of the same number means; an embedded ICC profile
// goes to the colour stage.
//
// The lines are streamed as the library reads them: scanline by scanline
// within a strip, and a band of rows at a time where the library decodes
// more than a row at once (a row of tiles, the strip of each plane of a
// planar file, the RGBA interface's strips). The library holds one
// compressed strip or tile at a time. A file that can seek is read where
// the library asks, through the read buffer; a pipe is read into memory
// first, as far as the machine has the memory.
//
// Every error the library reports, and every warning that is not about a
// tag beside the pixels, refuses the file; a read that comes up short
// makes the refusal "Abnormal end". Built without libtiff, the row is known
// by the byte-order mark alone and refused with a message that says so.
#pragma once

#include "input/picture_format.h"

namespace dithra {

extern const PictureFormat TIFF_FORMAT;

} // namespace dithra

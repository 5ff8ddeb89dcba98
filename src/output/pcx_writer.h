// The PCX file: a 128-byte header, then the rows top first, each encoded by
// itself (a run never continues into the next row). All 16-bit fields are
// little-endian.
//
//   0 10  manufacturer          12  horizontal "resolution": outWidth
//   1  5  version               14  vertical "resolution": outHeight
//   2  1  run-length encoding   16  colour map: 0 white, 1 black, 14 zero
//   3  1  bit per pixel         64  reserved 0      65  one plane
//   4  0  Xmin      6  0  Ymin  66  bytes per line: (outWidth + 7) / 8
//   8  outWidth - 1  (Xmax)     68  palette type 1  70  four zero bytes
//  10  outHeight - 1 (Ymax)     74  "PCXX" with -i, else zeros
//  78  band table with -i: 25 words, entry k the encoded bytes of rows
//      64k to 64k + 63 (complete bands only), else zeros
//
// Run-length rule: a byte below 192 alone stands for itself; otherwise a
// count byte 192 + n (n at most 63) precedes the value it repeats.
#pragma once

#include "core/buffers.h"
#include "core/pcx_header.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/status.h"

#include <string>

namespace dithra {

// The longest run one count byte can hold: its two top bits mark it.
constexpr unsigned MAX_RUN = 63;
// Rows per band of the band table, and the entries the header has room for.
constexpr unsigned BAND_ROWS = 64;
constexpr unsigned BAND_TABLE_ENTRIES = 25;
constexpr size_t BAND_TABLE_OFFSET = 78;
constexpr size_t SIGNATURE_OFFSET = 74;
// Worst case: every byte of an 80-byte row needs a count byte.
constexpr size_t RLE_LINE_BYTES = 2 * MONO_ROW_BYTES;

// Encodes row bytes 0 to lastByteIndex; returns the encoded length (1 to 160).
size_t encodeRow(const uint8_t* row, unsigned lastByteIndex, uint8_t* destination);

// The frame of geometry, rows 0 to outHeight - 1 of the bitmap; with
// bandedHeader the "PCXX" signature and the band table.
Status writePcx(Platform& platform, const RunBuffers& buffers, const Geometry& geometry,
                bool bandedHeader, const std::string& outputName);

} // namespace dithra

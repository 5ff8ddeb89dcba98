// Expected PCX bytes written out by hand from the file layout, for tests
// that compare whole files.
#pragma once

#include "support/fixtures.h"

#include <initializer_list>
#include <vector>

namespace dithra::test {

inline void putWordLe(Bytes& bytes, size_t offset, unsigned value)
{
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The 128-byte header of a one-bit picture of width x height; with a band
// table, the "PCXX" signature and the entries given.
inline Bytes expectedPcxHeader(unsigned width, unsigned height, bool banded = false,
                               const std::vector<unsigned>& bands = {})
{
    Bytes header(128, 0);
    header[0] = 10;  // manufacturer
    header[1] = 5;   // version
    header[2] = 1;   // run-length encoded
    header[3] = 1;   // one bit per pixel
    putWordLe(header, 8, width - 1);
    putWordLe(header, 10, height - 1);
    putWordLe(header, 12, width);
    putWordLe(header, 14, height);
    header[16] = header[17] = header[18] = 255;  // colour 0 white, colour 1 black
    header[65] = 1;                              // one plane
    putWordLe(header, 66, (width + 7) / 8);
    putWordLe(header, 68, 1);
    if (banded) {
        header[74] = 'P';
        header[75] = 'C';
        header[76] = 'X';
        header[77] = 'X';
        for (size_t k = 0; k < bands.size(); ++k)
            putWordLe(header, 78 + 2 * k, bands[k]);
    }
    return header;
}

// Header followed by the encoded rows, each given as its bytes.
inline Bytes expectedPcxFile(const Bytes& header, const std::vector<Bytes>& encodedRows)
{
    Bytes file = header;
    for (const Bytes& row : encodedRows)
        file.insert(file.end(), row.begin(), row.end());
    return file;
}

} // namespace dithra::test

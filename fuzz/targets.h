// The fuzz targets. Each runs whole conversions in-process over the
// in-memory platform and checks what every run must look like, whatever
// the bytes: an exit code of 0, 1 or 2, one known message for a refusal,
// and a well-formed PCX file for a conversion. A broken rule aborts, so
// the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dithra::fuzz {

// One target per row of the format table that is known by its bytes:
// formatName is the row's name. data[0] picks the options (low four bits:
// one of sixteen sets; the high bits add -q, -s, -r and -i); the rest is
// the file, named IN with the format's usual extension. The bytes decide,
// not the name: the same file named IN.bmp must give the same outcome (or,
// being of no format, the bitmap's refusal). A bitmap runs a second time
// behind a 128-byte prefix, which must change nothing.
void fuzzPictureFile(std::string_view formatName, const uint8_t* data, size_t size);

// data[0] picks the options as for fuzzPictureFile; data[1] is the length of the
// size file's text (255: no size file at all), that many bytes follow, and
// the rest is the Q0 file.
void fuzzQ0(const uint8_t* data, size_t size);

// The data split at zero bytes into at most 20 parameters (bells and line
// ends in them become "_"), with a small valid BMP (PIC.bmp) and a Q0
// picture (PIC.Q0, PIC.fal) present. Each command line runs a second time
// with the case of every option letter turned, which must change nothing
// but the letter echoed by "Unknown option".
void fuzzCommandLine(const uint8_t* data, size_t size);

} // namespace dithra::fuzz

// The fuzz targets. Each runs whole conversions in-process over the
// in-memory platform and checks what every run must look like, whatever
// the bytes: an exit code of 0, 1 or 2, one known message for a refusal,
// and a well-formed PCX file for a conversion. A broken rule aborts, so
// the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dithra::fuzz {

// data[0] picks the options (low four bits: one of sixteen sets; the high
// bits add -q, -s, -r and -i); the rest is the BMP file. A file with "BM"
// at its start runs a second time behind a 128-byte prefix, which must
// change nothing.
void fuzzBmp(const uint8_t* data, size_t size);

// data[0] picks the options as for fuzzBmp; the rest is the PNG file
// (IN.png). The same file named IN.bmp must give the same outcome: the
// format is known by the first bytes, not by the name.
void fuzzPng(const uint8_t* data, size_t size);

// data[0] picks the options as for fuzzBmp; the rest is the JPEG file.
void fuzzJpeg(const uint8_t* data, size_t size);

// data[0] picks the options as for fuzzBmp; data[1] is the length of the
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

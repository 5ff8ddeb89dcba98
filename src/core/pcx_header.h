// What the header of every PCX file has, whoever wrote it: the writer
// fills it in, the PCX reader recognises a picture by it, and an existing
// output is judged by it before it is replaced.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dithra {

// The first byte, ZSoft's tag.
constexpr uint8_t PCX_MANUFACTURER = 0x0A;
constexpr size_t PCX_HEADER_BYTES = 128;

} // namespace dithra

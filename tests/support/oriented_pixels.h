// A picture turned as a camera's EXIF orientation tag says it must be to
// stand upright: what a viewer shows of the stored pixels. Written out
// pixel by pixel from the tag's definition, apart from dithra's own
// orientation code, so the tests of formats that carry an orientation can
// compare with it.
#pragma once

#include "support/fixtures.h"

#include <cstdint>

namespace dithra::test {

// rgb: width x height, top line first, three bytes a pixel. Sets the
// upright sides.
Bytes orientedAsExif(const Bytes& rgb, uint32_t width, uint32_t height, uint8_t tag, uint32_t& uprightWidth,
                     uint32_t& uprightHeight);

} // namespace dithra::test

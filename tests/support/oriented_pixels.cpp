#include "support/oriented_pixels.h"

#include <algorithm>

namespace dithra::test {

Bytes orientedAsExif(const Bytes& rgb, uint32_t width, uint32_t height, uint8_t tag, uint32_t& uprightWidth,
                     uint32_t& uprightHeight)
{
    const bool turned = tag >= 5 && tag <= 8;
    uprightWidth = turned ? height : width;
    uprightHeight = turned ? width : height;
    Bytes upright(rgb.size());
    for (uint32_t y = 0; y < uprightHeight; ++y) {
        for (uint32_t x = 0; x < uprightWidth; ++x) {
            // The stored pixel that shows at (x, y).
            uint32_t sx = x;
            uint32_t sy = y;
            switch (tag) {
            case 2: sx = width - 1 - x; break;                       // mirrored left to right
            case 3: sx = width - 1 - x; sy = height - 1 - y; break;  // upside down
            case 4: sy = height - 1 - y; break;                      // mirrored top to bottom
            case 5: sx = y; sy = x; break;                           // mirrored along the main diagonal
            case 6: sx = y; sy = height - 1 - x; break;              // shown turned a quarter clockwise
            case 7: sx = width - 1 - y; sy = height - 1 - x; break;  // mirrored along the other diagonal
            case 8: sx = width - 1 - y; sy = x; break;               // shown turned a quarter counter-clockwise
            default: break;
            }
            const size_t from = 3 * (size_t{sy} * width + sx);
            std::copy_n(rgb.begin() + static_cast<ptrdiff_t>(from), 3,
                        upright.begin() + static_cast<ptrdiff_t>(3 * (size_t{y} * uprightWidth + x)));
        }
    }
    return upright;
}

} // namespace dithra::test

#include "core/orientation.h"

#include <array>

namespace dithra {

namespace {

struct Point {
    int x;
    int y;
    int width;   // of the picture the point stands in
    int height;

    bool operator==(const Point&) const = default;
};

Point applyOrientation(Orientation orientation, Point p)
{
    if (orientation.swapAxes)
        p = {p.y, p.x, p.height, p.width};
    if (orientation.flipColumns)
        p.x = p.width - 1 - p.x;
    if (orientation.flipRows)
        p.y = p.height - 1 - p.y;
    return p;
}

constexpr std::array<Orientation, 8> ALL_ORIENTATIONS = {{
    {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
    {true, false, false},  {true, true, false},  {true, true, true},  {true, false, true},
}};

} // namespace

Orientation exifOrientation(uint8_t tag)
{
    // ALL_ORIENTATIONS lists the eight turns in the tag's own order.
    if (tag < EXIF_UPRIGHT || tag > EXIF_TURN_LEFT)
        return {};
    return ALL_ORIENTATIONS[tag - EXIF_UPRIGHT];
}

Orientation userOrientation(bool rotate, bool rotateRight)
{
    if (!rotate)
        return {};
    return rotateRight ? exifOrientation(EXIF_TURN_RIGHT) : exifOrientation(EXIF_TURN_LEFT);
}

Orientation composeOrientation(Orientation first, Orientation second)
{
    // Three corners of a picture that is neither square nor symmetric tell
    // the eight turns apart.
    constexpr Point PROBES[3] = {{0, 0, 2, 3}, {1, 0, 2, 3}, {0, 1, 2, 3}};
    for (const Orientation& candidate : ALL_ORIENTATIONS) {
        bool same = true;
        for (const Point& probe : PROBES)
            same = same && applyOrientation(candidate, probe) ==
                               applyOrientation(second, applyOrientation(first, probe));
        if (same)
            return candidate;
    }
    return {};  // not reached: the turns form a group
}

Orientation placementOrientation(bool bottomLineFirst, uint8_t exifTag, bool rotate,
                                 bool rotateRight)
{
    // A bottom-up file is the upright picture with its lines counted from
    // the bottom: undo that first, then the camera's turn, then the user's.
    Orientation stored{false, false, bottomLineFirst};
    Orientation upright = composeOrientation(stored, exifOrientation(exifTag));
    return composeOrientation(upright, userOrientation(rotate, rotateRight));
}

Orientation placementOrientation(const ConversionSettings& settings, const SourceInfo& source)
{
    return placementOrientation(source.bottomLineFirst, source.exifTag, settings.rotate,
                                settings.rotateRight);
}

} // namespace dithra

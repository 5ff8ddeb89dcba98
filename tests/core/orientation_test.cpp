// The turns from stored lines to the output frame: the six ways BMP and Q0
// pictures have always been placed, the camera's tag, and both together.
#include "core/orientation.h"

#include <gtest/gtest.h>

#include <utility>

namespace dithra::test {

namespace {

struct PlacementCase {
    const char* name;
    bool bottomLineFirst;
    bool rotate;
    bool rotateRight;
    Orientation expected;
};

// The canvas axes the placement has run backwards since the first release:
// without rotation a BMP's rows; with -r a Q0's columns; with -l the rows,
// and a BMP's columns.
const PlacementCase STORED_ORDER_CASES[] = {
    {"bmp", true, false, false, {false, false, true}},
    {"q0", false, false, false, {false, false, false}},
    {"bmp -r", true, true, true, {true, false, false}},
    {"q0 -r", false, true, true, {true, true, false}},
    {"bmp -l", true, true, false, {true, true, true}},
    {"q0 -l", false, true, false, {true, false, true}},
};

TEST(Orientation, StoredOrderAndRotationGiveTheCanvasAxesOfTheFirstRelease)
{
    for (const PlacementCase& c : STORED_ORDER_CASES)
        EXPECT_EQ(placementOrientation(c.bottomLineFirst, EXIF_UPRIGHT, c.rotate, c.rotateRight),
                  c.expected)
            << c.name;
}

// Where the stored top-left pixel of a 4 x 3 picture ends up, on a
// picture of the turned size; the camera's eight tags as documented.
struct Corner {
    int x;
    int y;
};

Corner topLeftAfter(Orientation o, int width, int height)
{
    int x = 0;
    int y = 0;
    if (o.swapAxes)
        std::swap(width, height);
    if (o.flipColumns)
        x = width - 1;
    if (o.flipRows)
        y = height - 1;
    return {x, y};
}

TEST(Orientation, CameraTagsTurnAsTheirNamesSay)
{
    struct TagCase {
        uint8_t tag;
        bool swapped;
        Corner topLeft;   // of a 4 x 3 stored picture
    };
    const TagCase cases[] = {
        {EXIF_UPRIGHT, false, {0, 0}},    {EXIF_MIRRORED, false, {3, 0}},
        {EXIF_UPSIDE_DOWN, false, {3, 2}}, {EXIF_UPSIDE_DOWN_MIRRORED, false, {0, 2}},
        {EXIF_TRANSPOSED, true, {0, 0}},  {EXIF_TURN_RIGHT, true, {2, 0}},
        {EXIF_TRANSVERSE, true, {2, 3}},  {EXIF_TURN_LEFT, true, {0, 3}},
    };
    for (const TagCase& c : cases) {
        Orientation o = exifOrientation(c.tag);
        Corner corner = topLeftAfter(o, 4, 3);
        EXPECT_EQ(o.swapAxes, c.swapped) << int{c.tag};
        EXPECT_EQ(corner.x, c.topLeft.x) << int{c.tag};
        EXPECT_EQ(corner.y, c.topLeft.y) << int{c.tag};
    }
    EXPECT_EQ(exifOrientation(0), Orientation{});
    EXPECT_EQ(exifOrientation(9), Orientation{});
}

TEST(Orientation, CameraTurnComposesWithTheUsersTurn)
{
    // A photo taken on its side (tag 6) and turned back with -l stands as
    // stored; turned once more with -r it stands on its head.
    EXPECT_EQ(placementOrientation(false, EXIF_TURN_RIGHT, true, false), Orientation{});
    EXPECT_EQ(placementOrientation(false, EXIF_TURN_RIGHT, true, true),
              exifOrientation(EXIF_UPSIDE_DOWN));
    EXPECT_EQ(placementOrientation(false, EXIF_UPSIDE_DOWN, true, true),
              exifOrientation(EXIF_TURN_LEFT));
    EXPECT_EQ(placementOrientation(false, EXIF_TURN_LEFT, false, false),
              exifOrientation(EXIF_TURN_LEFT));
    // Four quarter turns are none.
    Orientation right = userOrientation(true, true);
    Orientation turned = composeOrientation(composeOrientation(right, right), composeOrientation(right, right));
    EXPECT_EQ(turned, Orientation{});
    EXPECT_EQ(composeOrientation(right, userOrientation(true, false)), Orientation{});
}

} // namespace

} // namespace dithra::test

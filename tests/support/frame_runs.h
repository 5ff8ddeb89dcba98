// Whole conversions of small pictures into an 8 x 8 frame with square
// pixels, compared byte for byte with PCX files worked out by hand from the
// resampling, sharpening, dithering and threshold rules. Each case is a row
// of a table in the test of the phase it exercises.
#pragma once

#include "support/fixtures.h"
#include "support/pcx_expect.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dithra::test {

using Level = std::function<uint8_t(int x, int y)>;  // y from the top

struct FrameRun {
    const char* name;
    bool q0;
    int width;
    int height;
    Level level;
    std::vector<std::string> options;  // after the input name
    Bytes rows;                        // the encoded rows after the header
    std::string phases;                // the console lines after " Mapping "
};

inline void PrintTo(const FrameRun& c, std::ostream* os) { *os << c.name; }

// The console lines of the phases after " Mapping ".
inline const std::string SHARPENING_LINE = " Image sharpening \r\n";
inline const std::string DITHERING_LINE = " Dithering .\r\n";
inline const std::string CODING_LINE = " Coding .\r\n";

// Black, with a 3 x 3 gray of 100 in the bottom-right corner. Its top-left
// 2 x 2 are the only visited pixels with an error; by hand:
//   (5,5) 100 -> 0, +25 to (6,5) (5,6) (6,6)
//   (6,5) 125 -> 0, +31 to (7,5) (6,6) (7,6)
//   (5,6) 125 -> 0, +31 to (6,6) (5,7) (6,7)
//   (6,6) 187 -> 255, -17 to (7,6) (6,7) (7,7)
// leaving row 5: 0 0 131, row 6: 0 255 114, row 7: 131 114 83 in columns
// 5 to 7, which the threshold makes rows FE, FD and FB.
inline uint8_t grayCorner(int x, int y) { return x >= 5 && y >= 5 ? 100 : 0; }

// The picture of c as PIC.bmp (or PIC.Q0 and its PIC.fal) converted with
// -x8 -y8 -p1 and c's options: its console and its PCX file.
inline void expectFrameRun(const FrameRun& c)
{
    MemoryPlatform platform;
    std::string input = c.q0 ? "PIC.Q0" : "PIC.bmp";
    if (c.q0) {
        platform.files[input] = makeQ0(c.width, c.height, [&](int x, int y) {
            uint8_t v = c.level(x, y);
            return Rgb{v, v, v};
        });
        std::string fal = "picture\r\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\r\n";
        platform.files["PIC.fal"] = Bytes(fal.begin(), fal.end());
    } else {
        platform.files[input] = makeGrayBmp(c.width, c.height, c.level);
    }
    std::vector<std::string> params{c.q0 ? "PIC.Q0" : "PIC", "-x8", "-y8", "-p1"};
    params.insert(params.end(), c.options.begin(), c.options.end());

    RunResult result = runWith(platform, params);
    ASSERT_EQ(result.exitCode, 0) << result.console;
    EXPECT_EQ(result.console, bannerLine() + " Convert: " + input + " -> PIC.pcx\r\n Mapping .\r\n" + c.phases);
    Bytes expected = expectedPcxHeader(8, 8);
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(platform.files["PIC.pcx"], expected);
}

// The name of a table's row in the test list.
inline std::string frameRunName(const ::testing::TestParamInfo<FrameRun>& row)
{
    return row.param.name;
}

} // namespace dithra::test

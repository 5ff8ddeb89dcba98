/*
 * Runs one whole conversion in memory: a 64 by 48 gray ramp, named without its extension, must
 * give exit code 0 and a PCX file.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace dithra::test {

TEST(Smoke, ConvertsAGrayPicture)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = makeGrayBmp(64, 48, [](int x, int) { return static_cast<uint8_t>(x * 4); });
    RunResult result = runWith(platform, {"PIC"});
    EXPECT_EQ(result.exitCode, 0) << result.console;
    EXPECT_TRUE(platform.files.count("PIC.pcx"));
}

} // namespace dithra::test

// The gamma table: 255 x (level / 255)^(1 / gamma), rounded, with its fixed
// points and the worked values.
#include "tone/gamma.h"

#include <gtest/gtest.h>

namespace dithra::test {

namespace {

struct Entry {
    double gamma;
    int level;
    int expected;
};

} // namespace

TEST(Gamma, WorkedValues)
{
    // Rounding decides several of these: level 192 at gamma 0.5 is 255 x (192 / 255)^2 = 144.56,
    // stored as 145.
    const Entry entries[] = {
        {2.0, 1, 16}, {2.0, 64, 128}, {2.0, 128, 181},
        {0.5, 16, 1}, {0.5, 128, 64}, {0.5, 192, 145},
        {0.1, 192, 15}, {0.1, 254, 245},
        {1e6, 1, 255},   // the curve flattens to white
    };
    for (const Entry& e : entries) {
        GammaTable table;
        buildGammaTable(table, e.gamma);
        EXPECT_EQ(table[e.level], e.expected) << "gamma " << e.gamma << ", level " << e.level;
        // The table and the direct function are each held to the same literal, so an error they
        // share still shows.
        EXPECT_EQ(gammaCurve(e.level, e.gamma), e.expected) << "gamma " << e.gamma << ", level " << e.level;
    }
}

TEST(Gamma, OneIsTheIdentityAndZeroKeepsOnlyWhite)
{
    GammaTable identity;
    buildGammaTable(identity, 1.0);
    GammaTable zero;
    buildGammaTable(zero, 0.0);
    GammaTable negativeZero;
    // In IEEE arithmetic 1 / -0.0 is minus infinity, which would send dark levels up instead of
    // down; the result must match that of 0.0.
    buildGammaTable(negativeZero, -0.0);  // "-g-0" is accepted and reads as 0
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(identity[i], i);
        EXPECT_EQ(zero[i], i == 255 ? 255 : 0) << i;
        EXPECT_EQ(negativeZero[i], i == 255 ? 255 : 0) << i;
    }
}

TEST(Gamma, TenthDarkensTheLowestLevelsToBlack)
{
    GammaTable table;
    buildGammaTable(table, 0.1);
    // The exponent is 10 here: level 34 gives about 0.0000005, far below the 0.5 that would round
    // to 1.
    for (int i = 0; i <= 34; ++i)
        EXPECT_EQ(table[i], 0) << i;
}

TEST(Gamma, EndsAreFixedAndTheMiddleMovesOneWay)
{
    for (double gamma : {0.0, 1e-300, 0.1, 0.5, 0.9, 1.0, 1.5, 2.0, 3.7, 1e6}) {
        GammaTable table;
        buildGammaTable(table, gamma);
        EXPECT_EQ(table[0], 0) << "gamma " << gamma;
        EXPECT_EQ(table[255], 255) << "gamma " << gamma;
        for (int i = 1; i < 255; ++i) {
            // Equality is allowed because rounding merges neighbouring levels. The loop ends at
            // 254, since 255 is pinned above.
            ASSERT_LE(table[i - 1], table[i]) << "gamma " << gamma << ", level " << i;
            if (gamma > 1) {
                ASSERT_GE(table[i], i) << "gamma " << gamma << " brightens, level " << i;
            }
            if (gamma < 1) {
                ASSERT_LE(table[i], i) << "gamma " << gamma << " darkens, level " << i;
            }
        }
    }
    // A gamma this small leaves only white; no level becomes NaN or wraps.
    GammaTable tiny;
    // The exponent 1e300 is still finite, unlike at gamma 0; even (254 / 255)^1e300 underflows to
    // 0.
    buildGammaTable(tiny, 1e-300);
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(tiny[i], 0) << i;
}

} // namespace dithra::test

// Whole and real numbers as option values and size-file entries are written.
// The C library's parsers accept more (blanks, "inf", "nan", hex floats);
// every such text must be refused here.
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace dithra::test {

namespace {

// One text with the outcome that both ways of parsing must give.
struct WholeCase {
    std::string text;
    std::optional<int64_t> value;  // nullopt: not a number
};

struct RealCase {
    std::string text;
    std::optional<double> value;
};

// Turns the parser's success flag and output into one optional, so that a refusal and a value
// compare in a single EXPECT_EQ. The starting value is one no table row expects: a parser that
// reports success without storing a result shows up as -12345.
std::optional<int64_t> whole(const std::string& text)
{
    int64_t value = -12345;
    if (!parseWholeNumber(text, value))
        return std::nullopt;
    return value;
}

// The same question put to the incremental parser. Every character is fed, even after one that
// already spoils the number, so the parser must remember the refusal until finish gives the
// verdict.
std::optional<int64_t> wholeByCharacters(const std::string& text)
{
    WholeNumberParser parser;
    for (char c : text)
        parser.feed(c);
    int64_t value = -12345;
    if (!parser.finish(value))
        return std::nullopt;
    return value;
}

// As whole, for reals: nullopt stands for a refusal, and -12345 would betray a result that was
// never stored.
std::optional<double> real(const std::string& text)
{
    double value = -12345;
    if (!parseRealNumber(text, value))
        return std::nullopt;
    return value;
}

} // namespace

TEST(WholeNumber, AcceptsExactlyTheSyntaxOfSignDigitsOrDollarHex)
{
    // The sign comes before the dollar and only once. Hex digits follow the dollar in either case:
    // $140 is 1 * 256 + 4 * 16 = 320.
    const WholeCase cases[] = {
        {"0", 0},
        {"320", 320},
        {"+320", 320},
        {"-5", -5},
        {"007", 7},
        {"$140", 320},
        {"$ff", 255},
        {"$FF", 255},
        {"$fF", 255},
        {"+$10", 16},
        {"-$10", -16},
        {"65856", 65856},  // not wrapped into 16 bits: a range test must see it
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"+$", std::nullopt},
        {"12a", std::nullopt},
        {"a", std::nullopt},
        {"0x10", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"\t5", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"$-10", std::nullopt},
        {"$+10", std::nullopt},
        {"$$10", std::nullopt},
        {"1$0", std::nullopt},
        {"$1g", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    // Both parsers run over the same rows, so a change to the syntax in one alone fails here.
    for (const WholeCase& c : cases) {
        EXPECT_EQ(whole(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(wholeByCharacters(c.text), c.value) << '"' << c.text << "\" a character at a time";
    }
}

// These texts are well formed but too large for 64 bits; twenty hex digits alone make 80. They
// must still count as numbers and keep their sign, with a result beyond 65535 either way, so that
// a later range test refuses them instead of seeing a wrapped value.
TEST(WholeNumber, HugeValuesStayOutsideEveryRange)
{
    for (const char* text : {"99999999999999999999999", "$FFFFFFFFFFFFFFFFFFFF"}) {
        std::optional<int64_t> value = whole(text);
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_GT(*value, 65535) << text;
    }
    std::optional<int64_t> negative = whole("-99999999999999999999999");
    ASSERT_TRUE(negative.has_value());
    EXPECT_LT(*negative, -65535);
}

TEST(RealNumber, AcceptsExactlyDigitsPointAndExponent)
{
    // A point alone reads as zero, but an exponent needs something before it and digits after it.
    // Exponents may be hex, so 5E-$1 is 0.5. Size matters only through the result: 1e400 exceeds a
    // double and is refused, while zero with an enormous exponent remains zero.
    const RealCase cases[] = {
        {"1.2", 1.2},
        {"+1.2", 1.2},
        {"-1.2", -1.2},
        {"10", 10.0},
        {"0.1", 0.1},
        {"10.", 10.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {".", 0.0},
        {"+.", 0.0},
        {"1.2e0", 1.2},
        {"1.2E0", 1.2},
        {"12e-1", 1.2},
        {"1e+1", 10.0},
        {"5e$2", 5e2},  // the exponent is a whole number, hex included
        {"5E-$1", 5e-1},
        {".e1", 0.0},
        {"0e99999999999999999999", 0.0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1e$", std::nullopt},
        {"1e2.5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,2", std::nullopt},
        {" 1.2", std::nullopt},
        {"1.2 ", std::nullopt},
        {"\n1", std::nullopt},
        {"inf", std::nullopt},
        {"INF", std::nullopt},
        {"infinity", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"0x1p3", std::nullopt},
        {"0X10", std::nullopt},
        {"1p3", std::nullopt},
        {"$10", std::nullopt},
        {"1.5f", std::nullopt},
        {"1e400", std::nullopt},  // beyond any real
        {"-1e400", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
    };
    for (const RealCase& c : cases) {
        std::optional<double> value = real(c.text);
        // Stops the test at a mismatch, so both optionals hold a value when they are dereferenced
        // below.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (value) {
            // Allows a difference of a few rounding steps; the exact comparison is left to the
            // next test.
            EXPECT_DOUBLE_EQ(*value, *c.value) << '"' << c.text << '"';
        }
    }
}

TEST(RealNumber, BoundsOfTheOptionRangesReadAsThoseValues)
{
    // -p accepts 0.1 and 10 inclusive: the text must give the same real as
    // the bound, not one a rounding step away.
    EXPECT_EQ(real("0.1"), 0.1);
    // Exact equality on purpose: scaling 1 by a power of ten must land on the same double as the
    // literal 0.1. A refused text fails too, since an empty optional equals no number.
    EXPECT_EQ(real("1e-1"), 0.1);
    EXPECT_EQ(real("10"), 10.0);
    EXPECT_EQ(real("1e1"), 10.0);
    EXPECT_EQ(real("10.0"), 10.0);
    // Negative zero compares equal to zero, so this accepts either sign.
    EXPECT_EQ(real("-0"), 0.0);
}

} // namespace dithra::test

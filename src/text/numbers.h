// The number syntax of option values and of the size file. Written by hand:
// the C library's parsers accept blanks, "inf", "nan" and hex floats, which
// are not numbers here.
#pragma once

#include <cstdint>
#include <string_view>

namespace dithra {

// Optional sign, then decimal digits or "$" and hexadecimal digits, nothing
// else. Values beyond the 64-bit range saturate, so a range test still fails.
bool parseWholeNumber(std::string_view text, int64_t& value);

// The same syntax a character at a time, for text read from a file, where a
// number may be longer than anything worth holding.
struct WholeNumberParser {
    bool negative = false;
    bool hex = false;
    bool anyDigit = false;
    bool invalid = false;
    size_t length = 0;
    int64_t magnitude = 0;

    void feed(char c);
    bool finish(int64_t& value) const;
};

// Optional sign, digits, optional "." and digits (either run may be empty,
// but not both, except that a lone point reads as 0), optional exponent
// "E" or "e" and a whole number. A value that a double cannot hold is not a
// number.
bool parseRealNumber(std::string_view text, double& value);

} // namespace dithra

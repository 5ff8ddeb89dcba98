#include "text/numbers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace dithra {

namespace {

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Beyond this an exponent makes any non-zero mantissa overflow or vanish.
constexpr int64_t EXPONENT_CAP = 100000;

} // namespace

void WholeNumberParser::feed(char c)
{
    size_t position = length++;
    if (invalid)
        return;
    bool signAllowed = position == 0;
    // "$" stands first, or right after the sign.
    bool dollarAllowed = !hex && !anyDigit && position <= 1;
    if (signAllowed && (c == '+' || c == '-')) {
        negative = c == '-';
        return;
    }
    if (dollarAllowed && c == '$') {
        hex = true;
        return;
    }
    int base = hex ? 16 : 10;
    int digit = digitValue(c, base);
    if (digit < 0) {
        invalid = true;
        return;
    }
    anyDigit = true;
    constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max();
    magnitude = magnitude > (LIMIT - digit) / base ? LIMIT : magnitude * base + digit;
}

bool WholeNumberParser::finish(int64_t& value) const
{
    if (invalid || !anyDigit)
        return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

bool parseWholeNumber(std::string_view text, int64_t& value)
{
    WholeNumberParser parser;
    for (char c : text)
        parser.feed(c);
    return parser.finish(value);
}

bool parseRealNumber(std::string_view text, double& value)
{
    std::string canonical;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        if (text[0] == '-')
            canonical += '-';
        text.remove_prefix(1);
    }
    size_t i = 0;
    std::string integerDigits;
    while (i < text.size() && isDigit(text[i]))
        integerDigits += text[i++];
    std::string fractionDigits;
    bool point = i < text.size() && text[i] == '.';
    if (point) {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            fractionDigits += text[i++];
    }
    if (integerDigits.empty() && fractionDigits.empty() && !point)
        return false;

    int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            return false;
        if (!parseWholeNumber(text.substr(i + 1), exponent))
            return false;
    }
    if (exponent > EXPONENT_CAP)
        exponent = EXPONENT_CAP;
    if (exponent < -EXPONENT_CAP)
        exponent = -EXPONENT_CAP;

    // Appended piece by piece: g++ 12 at -O3 takes "." + fractionDigits for
    // an overlapping copy (-Wrestrict), which -Werror makes a failed build.
    canonical += integerDigits.empty() ? "0" : integerDigits;
    if (!fractionDigits.empty()) {
        canonical += '.';
        canonical += fractionDigits;
    }
    canonical += 'e';
    canonical += std::to_string(exponent);

    double parsed = 0;
    const char* end = canonical.data() + canonical.size();
#if defined(__cpp_lib_to_chars)
    auto [stop, error] = std::from_chars(canonical.data(), end, parsed);
    if (error != std::errc{} || stop != end)
        return false;
#else
    // libc++ 14 (the WebAssembly build's) has no from_chars for reals. The
    // C library's strtod reads the canonical text alike (the C locale is the
    // only one there); it flags subnormal results too, which from_chars
    // takes: only an overflow or a non-zero value that vanished is refused.
    errno = 0;
    char* stop = nullptr;
    parsed = std::strtod(canonical.c_str(), &stop);
    if (stop != end || (errno == ERANGE && (std::isinf(parsed) || parsed == 0)))
        return false;
#endif
    value = parsed;
    return true;
}

} // namespace dithra

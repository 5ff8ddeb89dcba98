#include "text/dos_names.h"

#include <array>

namespace dithra {

namespace {

constexpr std::string_view DOS_PUNCTUATION = "!#$%&'()-@^_`{}~";
constexpr char REPLACEMENT = '_';

// The names DOS gives its devices: a file of that name, with any
// extension, is the device.
constexpr std::array<std::string_view, 23> DEVICE_NAMES = {
    "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3",   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// U+00C0 to U+00FF as their plain upper case letter; the multiplication
// and division signs, thorn and eth-like letters without one as "_".
constexpr std::string_view LATIN1_LETTERS = "AAAAAAACEEEEIIIIDNOOOOO_OUUUUY_S"
                                            "AAAAAAACEEEEIIIIDNOOOOO_OUUUUY_Y";
constexpr char32_t FIRST_LATIN1_LETTER = 0xC0;

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length of the UTF-8 character at text[i] and its code point; 1 and
// no code point (0) for a byte that begins no well-formed character.
size_t nextCharacter(std::string_view text, size_t i, char32_t& codePoint)
{
    auto lead = static_cast<unsigned char>(text[i]);
    codePoint = 0;
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4                   ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 1;
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    char32_t value = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 1;
        value = (value << 6) | (next & 0x3F);
    }
    codePoint = value;
    return length;
}

bool isDeviceName(std::string_view base)
{
    for (std::string_view device : DEVICE_NAMES)
        if (base == device)
            return true;
    return false;
}

} // namespace

bool isDosNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || DOS_PUNCTUATION.find(c) != std::string_view::npos;
}

std::string dosBaseOf(std::string_view name)
{
    std::string base;
    size_t i = 0;
    while (i < name.size() && base.size() < DOS_BASE_CHARS) {
        char c = name[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            ++i;
            if (c == ' ' || c == '.')
                continue;
            c = upperAscii(c);
            base += isDosNameCharacter(c) ? c : REPLACEMENT;
            continue;
        }
        char32_t codePoint = 0;
        i += nextCharacter(name, i, codePoint);
        bool latin1Letter = codePoint >= FIRST_LATIN1_LETTER && codePoint < FIRST_LATIN1_LETTER + LATIN1_LETTERS.size();
        base += latin1Letter ? LATIN1_LETTERS[codePoint - FIRST_LATIN1_LETTER] : REPLACEMENT;
    }
    if (base.empty())
        return std::string(1, REPLACEMENT);
    if (isDeviceName(base))
        base += REPLACEMENT;  // device names are at most six characters: it fits
    return base;
}

std::string numberedDosBase(std::string_view base, unsigned number)
{
    std::string tail = DOS_NUMBER_MARK + std::to_string(number);
    size_t keep = tail.size() < DOS_BASE_CHARS ? DOS_BASE_CHARS - tail.size() : 0;
    return std::string(base.substr(0, keep)) + tail;
}

std::string foldCase(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = upperAscii(c);
    return folded;
}

} // namespace dithra

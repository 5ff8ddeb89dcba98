// The preview picture as a text terminal can show it: a sixel image for
// terminals that draw pixels, Unicode braille characters for the others.
// Both read the picture the palmtop's graphics service would draw: rows of
// one-bit pixels, top row first, leftmost pixel in the most significant bit,
// a set bit black.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dithra {

struct MonoPicture {
    const uint8_t* rows = nullptr;
    unsigned width = 0;     // pixels per row
    unsigned height = 0;    // rows
    size_t rowBytes = 0;    // distance between rows, at least (width + 7) / 8
};

bool isBlack(const MonoPicture& picture, unsigned x, unsigned y);

// The rows of a picture as the palmtop's put-image service receives it: an
// 8-byte header of four little-endian words (flags, flags, width, height),
// then the rows. False when it holds no pixel; a height beyond the bytes
// given is cut to the rows that are there.
bool readPictureHeader(const uint8_t* picture, size_t bytes, MonoPicture& rows);

// The screen rows of a sixel image, picture row by picture row: row y covers
// screen rows y * 6 / 5 up to (y + 1) * 6 / 5, so every row shows once or
// twice and the image stands 6/5 as high as the picture has rows.
unsigned stretchedRows(unsigned height);

// A complete sixel image (DCS ... ST), one screen pixel per picture pixel,
// black and white painted explicitly, so the terminal's own colours do not
// show through.
std::string encodeSixel(const MonoPicture& picture);

// The dots a braille rendering uses: as many as columns x rows cells of
// 2 x 4 dots hold, with square dots and the palmtop's proportions kept.
struct DotSize {
    unsigned width = 0;
    unsigned height = 0;
};
DotSize fitBrailleDots(unsigned pictureWidth, unsigned pictureHeight, unsigned columns,
                       unsigned rows);

// The picture in braille characters (U+2800 plus one bit per raised dot, a
// raised dot black), one UTF-8 string per text line, fitted to columns x
// rows cells. See the .cpp file for how the pixels under a dot combine.
std::vector<std::string> encodeBraille(const MonoPicture& picture, unsigned columns,
                                       unsigned rows);

// The braille picture as a whole screen of columns x rows cells: centred,
// each line placed by a cursor position, black dots on a light cell like
// the palmtop's display whatever the terminal's colours, and the colours
// reset at the end.
std::string braillePage(const MonoPicture& picture, unsigned columns, unsigned rows);

// The escape sequences, each spelt once; the ones both hosts send are
// joined from them below.
constexpr char STRING_TERMINATOR[] = "\x1b\\";     // ends a sixel image
constexpr char PLAIN_COLOURS[] = "\x1b[0m";
constexpr char BRAILLE_COLOURS[] = "\x1b[30;47m";  // black on a light cell
constexpr char SHOW_CURSOR[] = "\x1b[?25h";
constexpr char HIDE_CURSOR[] = "\x1b[?25l";
constexpr char ALTERNATE_SCREEN_ON[] = "\x1b[?1049h";
constexpr char ALTERNATE_SCREEN_OFF[] = "\x1b[?1049l";
constexpr char CURSOR_HOME[] = "\x1b[H";
constexpr char ERASE_SCREEN[] = "\x1b[2J";

// Sequences end to end, without their terminating zeros, in storage of
// their own: the signal handlers write them as they stand.
template <size_t... N>
constexpr std::array<char, (N + ... + 0) - sizeof...(N)> joinEscapes(const char (&... parts)[N])
{
    std::array<char, (N + ... + 0) - sizeof...(N)> joined{};
    size_t at = 0;
    ((std::copy(parts, parts + N - 1, joined.begin() + static_cast<ptrdiff_t>(at)), at += N - 1), ...);
    return joined;
}

inline constexpr auto ENTER_PICTURE_SCREEN_TEXT = joinEscapes(ALTERNATE_SCREEN_ON, HIDE_CURSOR);
// Leaving also ends a sixel image or a colour that a signal or Ctrl+C may
// have cut short.
inline constexpr auto LEAVE_PICTURE_SCREEN_TEXT =
    joinEscapes(STRING_TERMINATOR, PLAIN_COLOURS, SHOW_CURSOR, ALTERNATE_SCREEN_OFF);
inline constexpr auto CLEAR_SCREEN_TEXT = joinEscapes(CURSOR_HOME, ERASE_SCREEN);

// What both hosts send to the terminal: the alternate screen with the
// cursor hidden, and back; a clear screen; and the primary device
// attributes question, whose reply tells whether the terminal draws sixels.
constexpr std::string_view ENTER_PICTURE_SCREEN(ENTER_PICTURE_SCREEN_TEXT.data(), ENTER_PICTURE_SCREEN_TEXT.size());
constexpr std::string_view LEAVE_PICTURE_SCREEN(LEAVE_PICTURE_SCREEN_TEXT.data(), LEAVE_PICTURE_SCREEN_TEXT.size());
constexpr std::string_view CLEAR_SCREEN(CLEAR_SCREEN_TEXT.data(), CLEAR_SCREEN_TEXT.size());
constexpr std::string_view ASK_DEVICE_ATTRIBUTES = "\x1b[c";
// A terminal answers at once; one that does not know the question never
// does, and the preview must not hang on it.
constexpr unsigned DEVICE_ATTRIBUTES_TIMEOUT_MS = 200;
constexpr size_t MAX_REPLY_BYTES = 256;

// Whether reply holds a whole primary device attributes answer
// ("ESC [ ? 62 ; 4 ; 22 c"), bytes before it skipped.
bool holdsDeviceAttributesReply(std::string_view reply);

// Adds what the terminal sent to the reply collected so far; true once
// nothing more is worth waiting for: the answer is whole, or the reply has
// grown longer than any answer.
bool collectDeviceAttributesReply(std::string& reply, std::string_view bytes);

// Whether a primary device attributes reply lists 4, sixel graphics.
// Bytes before the reply are skipped.
bool listsSixelGraphics(std::string_view reply);

} // namespace dithra

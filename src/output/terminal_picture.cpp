// Sixel: after "ESC P 0;1 q" come the raster attributes ("1;1;width;height:
// square pixels, the image's size), the colour registers (#0 white, #1
// black, in percent) and then bands of six screen rows. In a band, "#n"
// selects a colour and each character from '?' (63) on paints, in one
// column, the rows whose bits are set in (character - 63), lowest bit on
// top; "!count" repeats the next character, "$" goes back to the band's
// first column, "-" to the next band. "ESC \" ends the image. The second
// parameter 1 leaves unpainted pixels as they are, so both colours are
// painted and the terminal's own background never shows through.
//
// The palmtop's pixels are taller than wide. The raster attributes could
// say so (a pixel aspect of 6:5), but terminals commonly ignore that field
// or honour only whole ratios, so the stretch is done here by repeating
// every fifth picture row, and the image declares square pixels.
//
// Braille: a character U+2800 + bits shows a cell of 2 x 4 dots, bit 0 to
// bit 7 for the dots (column, row) (0,0) (0,1) (0,2) (1,0) (1,1) (1,2)
// (0,3) (1,3). A raised dot stands for a black pixel.
#include "output/terminal_picture.h"

#include "core/byte_order.h"
#include "core/settings.h"

#include <algorithm>
#include <array>

namespace dithra {

namespace {

constexpr unsigned SIXEL_BAND_ROWS = 6;
constexpr char SIXEL_ZERO = '?';
// A run this long is shorter as "!count" than spelt out.
constexpr unsigned SIXEL_MIN_REPEAT = 4;

constexpr unsigned CELL_DOT_COLUMNS = 2;
constexpr unsigned CELL_DOT_ROWS = 4;
constexpr uint32_t BRAILLE_BASE = 0x2800;
constexpr std::array<std::array<uint8_t, CELL_DOT_COLUMNS>, CELL_DOT_ROWS> BRAILLE_DOT_BIT = {{
    {0x01, 0x08},
    {0x02, 0x10},
    {0x04, 0x20},
    {0x40, 0x80},
}};

// Shares of black pixels are counted in 1/4096.
constexpr uint32_t FULL_SHARE = 4096;
// The ordered-dither matrix of the tone rule: thresholds (2 v + 1) / 32 of
// the share, so a share of k/16 blackens k of every 16 dots.
constexpr std::array<std::array<uint8_t, 4>, 4> BAYER = {{
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
}};

// Picture row for every screen row of the stretched image.
std::vector<unsigned> stretchedRowSources(unsigned height)
{
    std::vector<unsigned> sources;
    sources.reserve(stretchedRows(height));
    for (unsigned y = 0; y < height; ++y) {
        unsigned end = (y + 1) * PALMTOP_PIXEL_HEIGHT / PALMTOP_PIXEL_WIDTH;
        while (sources.size() < end)
            sources.push_back(y);
    }
    return sources;
}

void appendSixelRun(std::string& out, char sixel, unsigned count)
{
    if (count >= SIXEL_MIN_REPEAT) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
        return;
    }
    out.append(count, sixel);
}

// One colour's pass over a band; nothing when the colour has no pixel in it.
std::string sixelPass(const MonoPicture& picture, const std::vector<unsigned>& sources,
                      unsigned firstRow, bool black)
{
    std::string sixels;
    for (unsigned x = 0; x < picture.width; ++x) {
        unsigned bits = 0;
        for (unsigned k = 0; k < SIXEL_BAND_ROWS && firstRow + k < sources.size(); ++k)
            if (isBlack(picture, x, sources[firstRow + k]) == black)
                bits |= 1u << k;
        sixels += static_cast<char>(SIXEL_ZERO + bits);
    }
    size_t used = sixels.find_last_not_of(SIXEL_ZERO);
    if (used == std::string::npos)
        return {};
    sixels.resize(used + 1);

    std::string out = black ? "#1" : "#0";
    for (size_t i = 0; i < sixels.size();) {
        size_t j = i;
        while (j < sixels.size() && sixels[j] == sixels[i])
            ++j;
        appendSixelRun(out, sixels[i], static_cast<unsigned>(j - i));
        i = j;
    }
    return out;
}

void appendUtf8(std::string& out, uint32_t code)
{
    // Braille lies in U+2800 to U+28FF: always three bytes.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

// The pixels [first, last) under dot index of count dots over size pixels:
// a partition when reducing, the nearest pixel when enlarging.
struct Span {
    unsigned first;
    unsigned last;
};

Span dotSpan(unsigned index, unsigned count, unsigned size)
{
    unsigned first = index * size / count;
    unsigned last = std::max(first + 1, (index + 1) * size / count);
    return {first, last};
}

// The black share of every dot, row by row.
std::vector<uint32_t> dotShares(const MonoPicture& picture, DotSize dots)
{
    std::vector<uint32_t> shares(size_t{dots.width} * dots.height);
    for (unsigned j = 0; j < dots.height; ++j) {
        Span rows = dotSpan(j, dots.height, picture.height);
        for (unsigned i = 0; i < dots.width; ++i) {
            Span columns = dotSpan(i, dots.width, picture.width);
            uint32_t black = 0;
            for (unsigned y = rows.first; y < rows.last; ++y)
                for (unsigned x = columns.first; x < columns.last; ++x)
                    black += isBlack(picture, x, y) ? 1u : 0u;
            uint32_t pixels = (rows.last - rows.first) * (columns.last - columns.first);
            shares[size_t{j} * dots.width + i] = black * FULL_SHARE / pixels;
        }
    }
    return shares;
}

// Whether dot (i, j) is raised. When the picture is reduced, a dot covers
// several pixels, and no single rule fits both things a dithered picture
// holds: a line or a lone pixel one pixel thin covers only a part of its
// dot and would vanish under a majority or a threshold, while a dithered
// gray covers every dot in part and turns black under "any pixel black".
// So a dot is raised when its share is at least twice the mean share of the
// 3 x 3 dots around it (itself included): thin detail darker than its
// surroundings shows. It stays clear when its white share is at least twice
// the mean white share: the same for white lines on black (-n). Elsewhere
// the share is compared with an ordered-dither threshold, which keeps the
// tone of dithered areas. A dot over one pixel shows that pixel exactly.
bool dotRaised(const std::vector<uint32_t>& shares, DotSize dots, unsigned i, unsigned j)
{
    uint32_t share = shares[size_t{j} * dots.width + i];
    uint32_t sum = 0;
    uint32_t count = 0;
    for (unsigned y = j > 0 ? j - 1 : 0; y <= j + 1 && y < dots.height; ++y) {
        for (unsigned x = i > 0 ? i - 1 : 0; x <= i + 1 && x < dots.width; ++x) {
            sum += shares[size_t{y} * dots.width + x];
            ++count;
        }
    }
    bool darkDetail = share > 0 && share * count >= 2 * sum;
    if (darkDetail)
        return true;
    bool lightDetail = share < FULL_SHARE && (FULL_SHARE - share) * count >= 2 * (count * FULL_SHARE - sum);
    if (lightDetail)
        return false;
    return share > (2u * BAYER[j % 4][i % 4] + 1) * (FULL_SHARE / 32);
}

} // namespace

bool isBlack(const MonoPicture& picture, unsigned x, unsigned y)
{
    uint8_t byte = picture.rows[size_t{y} * picture.rowBytes + x / 8];
    return (byte >> (7 - x % 8)) & 1;
}

unsigned stretchedRows(unsigned height)
{
    return height * PALMTOP_PIXEL_HEIGHT / PALMTOP_PIXEL_WIDTH;
}

std::string encodeSixel(const MonoPicture& picture)
{
    std::vector<unsigned> sources = stretchedRowSources(picture.height);
    std::string out = "\x1bP0;1q\"1;1;" + std::to_string(picture.width) + ";" +
                      std::to_string(sources.size()) + "#0;2;100;100;100#1;2;0;0;0";
    for (unsigned firstRow = 0; firstRow < sources.size(); firstRow += SIXEL_BAND_ROWS) {
        if (firstRow > 0)
            out += '-';
        std::string white = sixelPass(picture, sources, firstRow, false);
        std::string black = sixelPass(picture, sources, firstRow, true);
        out += white;
        if (!white.empty() && !black.empty())
            out += '$';
        out += black;
    }
    out += STRING_TERMINATOR;
    return out;
}

DotSize fitBrailleDots(unsigned pictureWidth, unsigned pictureHeight, unsigned columns,
                       unsigned rows)
{
    if (pictureWidth == 0 || pictureHeight == 0 || columns == 0 || rows == 0)
        return {};
    // The picture's shape in square units: width x (height * 6 / 5).
    uint64_t shapeWidth = uint64_t{pictureWidth} * PALMTOP_PIXEL_WIDTH;
    uint64_t shapeHeight = uint64_t{pictureHeight} * PALMTOP_PIXEL_HEIGHT;
    uint64_t maxWidth = uint64_t{columns} * CELL_DOT_COLUMNS;
    uint64_t maxHeight = uint64_t{rows} * CELL_DOT_ROWS;
    // Rounded to the nearest dot: (2 a + b) / (2 b) for a / b.
    uint64_t height = (2 * maxWidth * shapeHeight + shapeWidth) / (2 * shapeWidth);
    if (height <= maxHeight)
        return {static_cast<unsigned>(maxWidth), static_cast<unsigned>(std::max<uint64_t>(height, 1))};
    uint64_t width = (2 * maxHeight * shapeWidth + shapeHeight) / (2 * shapeHeight);
    return {static_cast<unsigned>(std::max<uint64_t>(width, 1)), static_cast<unsigned>(maxHeight)};
}

std::vector<std::string> encodeBraille(const MonoPicture& picture, unsigned columns,
                                       unsigned rows)
{
    DotSize dots = fitBrailleDots(picture.width, picture.height, columns, rows);
    std::vector<uint32_t> shares = dotShares(picture, dots);
    unsigned cellColumns = (dots.width + CELL_DOT_COLUMNS - 1) / CELL_DOT_COLUMNS;
    unsigned cellRows = (dots.height + CELL_DOT_ROWS - 1) / CELL_DOT_ROWS;

    std::vector<std::string> lines(cellRows);
    for (unsigned row = 0; row < cellRows; ++row) {
        for (unsigned column = 0; column < cellColumns; ++column) {
            uint32_t bits = 0;
            for (unsigned dy = 0; dy < CELL_DOT_ROWS; ++dy) {
                for (unsigned dx = 0; dx < CELL_DOT_COLUMNS; ++dx) {
                    unsigned i = column * CELL_DOT_COLUMNS + dx;
                    unsigned j = row * CELL_DOT_ROWS + dy;
                    if (i < dots.width && j < dots.height && dotRaised(shares, dots, i, j))
                        bits |= BRAILLE_DOT_BIT[dy][dx];
                }
            }
            appendUtf8(lines[row], BRAILLE_BASE + bits);
        }
    }
    return lines;
}

std::string braillePage(const MonoPicture& picture, unsigned columns, unsigned rows)
{
    std::vector<std::string> lines = encodeBraille(picture, columns, rows);
    DotSize dots = fitBrailleDots(picture.width, picture.height, columns, rows);
    unsigned cellColumns = (dots.width + 1) / 2;
    unsigned top = (rows - static_cast<unsigned>(lines.size())) / 2;
    unsigned left = (columns - cellColumns) / 2;

    std::string page(BRAILLE_COLOURS);
    for (size_t i = 0; i < lines.size(); ++i) {
        page += "\x1b[" + std::to_string(top + i + 1) + ";" + std::to_string(left + 1) + "H";
        page += lines[i];
    }
    page += PLAIN_COLOURS;
    return page;
}

namespace {

constexpr std::string_view ATTRIBUTES_REPLY_START = "\x1b[?";
constexpr char ATTRIBUTES_REPLY_END = 'c';

} // namespace

bool holdsDeviceAttributesReply(std::string_view reply)
{
    size_t start = reply.find(ATTRIBUTES_REPLY_START);
    return start != std::string_view::npos && reply.find(ATTRIBUTES_REPLY_END, start) != std::string_view::npos;
}

bool collectDeviceAttributesReply(std::string& reply, std::string_view bytes)
{
    reply += bytes;
    return holdsDeviceAttributesReply(reply) || reply.size() >= MAX_REPLY_BYTES;
}

bool listsSixelGraphics(std::string_view reply)
{
    if (!holdsDeviceAttributesReply(reply))
        return false;
    size_t start = reply.find(ATTRIBUTES_REPLY_START);
    size_t end = reply.find(ATTRIBUTES_REPLY_END, start);
    std::string_view parameters = reply.substr(start + ATTRIBUTES_REPLY_START.size(),
                                               end - start - ATTRIBUTES_REPLY_START.size());
    while (!parameters.empty()) {
        size_t semicolon = parameters.find(';');
        if (parameters.substr(0, semicolon) == "4")
            return true;
        if (semicolon == std::string_view::npos)
            break;
        parameters.remove_prefix(semicolon + 1);
    }
    return false;
}

bool readPictureHeader(const uint8_t* picture, size_t bytes, MonoPicture& rows)
{
    constexpr size_t HEADER_BYTES = 8;
    if (bytes < HEADER_BYTES)
        return false;
    unsigned width = readLittle16(picture + 4);
    unsigned height = readLittle16(picture + 6);
    if (width == 0 || height == 0)
        return false;
    size_t rowBytes = (width + 7) / 8;
    height = static_cast<unsigned>(std::min<size_t>(height, (bytes - HEADER_BYTES) / rowBytes));
    rows = MonoPicture{picture + HEADER_BYTES, width, height, rowBytes};
    return true;
}

} // namespace dithra

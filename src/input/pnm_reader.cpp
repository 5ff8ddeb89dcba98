#include "input/pnm_reader.h"

#include "core/byte_order.h"
#include "input/bmp_masks.h"
#include "input/line_colours.h"
#include "input/source_limits.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace dithra {

namespace {

// The largest maxval: two bytes a sample.
constexpr uint32_t MAX_PNM_MAXVAL = 65535;
// The largest maxval of one-byte raw samples.
constexpr uint32_t MAX_BYTE_MAXVAL = 255;
// A PAM header line holds a keyword and a number or a tuple type's name;
// a longer one (but for a comment) is no header.
constexpr size_t MAX_PAM_LINE = 256;
// Header numbers stop growing here: anything larger is refused all the same.
constexpr uint64_t MAX_HEADER_NUMBER = uint64_t{1} << 32;

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

bool recognisePnm(const FormatHead& head)
{
    return head.count >= 3 && head.bytes[0] == 'P' && head.bytes[1] >= '1' && head.bytes[1] <= '7' &&
           isBlank(head.bytes[2]);
}

struct PnmReader : ReaderState {
    char kind = 0;                // the digit of the signature
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 1;
    unsigned depth = 1;           // samples a pixel
    bool colour = false;          // red, green, blue; else gray
    bool alpha = false;           // the last sample is alpha
    bool plain = false;
    bool inPlace = false;
    size_t rowBytes = 0;          // of a raw row
    std::vector<uint8_t> levels;  // a sample's value to its byte
    std::vector<uint8_t> stored;  // a raw row that is not read in place
    std::vector<uint8_t> line;    // the delivered line when it is not the row
    const uint8_t* delivered = nullptr;  // the line delivered last
    unsigned deliveredBits = 8;   // its bits a pixel: 1, 8 or 24
};

// Bytes from the read buffer where it can, for the text of headers and
// plain rasters; -1 at the end of the file.
int nextByte(FormatInput& input)
{
    InputFile& file = input.file;
    if (file.begin < file.end)
        return file.buffer[file.begin++];
    return readByte(input.platform, file);
}

// The character after white space and comments: a comment runs from # to
// the end of its line.
int skipBlanks(FormatInput& input)
{
    int c = nextByte(input);
    for (;;) {
        if (c == '#') {
            do
                c = nextByte(input);
            while (c != '\n' && c != '\r' && c >= 0);
        }
        if (!isBlank(c))
            return c;
        c = nextByte(input);
    }
}

// What ended a header or raster number, or the reason there is none.
enum class Token : uint8_t { NUMBER, END, NOT_A_NUMBER };

// A decimal number after white space and comments. The character after it
// is consumed: white space (or a comment, which ends in a line end) must
// follow where more is to come.
Token readNumber(FormatInput& input, uint64_t& value, int& after)
{
    int c = skipBlanks(input);
    if (c < 0)
        return Token::END;
    if (!isDigit(c))
        return Token::NOT_A_NUMBER;
    value = 0;
    while (isDigit(c)) {
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), MAX_HEADER_NUMBER);
        c = nextByte(input);
    }
    if (c == '#') {
        while (c != '\n' && c != '\r' && c >= 0)
            c = nextByte(input);
    }
    after = c;
    return Token::NUMBER;
}

Status headerRefusal(FormatInput& input, Token token)
{
    return token == Token::END ? fail(RunError::ABNORMAL_END, input.file.name)
                               : fail(RunError::CANT_DECODE, input.file.name, "PNM");
}

// P1 to P6: the width, the height and, but for bitmaps, the maxval.
Status readClassicHeader(FormatInput& input, PnmReader& pnm)
{
    const bool bitmap = pnm.kind == '1' || pnm.kind == '4';
    uint64_t fields[3] = {0, 0, 1};
    const int count = bitmap ? 2 : 3;
    int after = 0;
    for (int i = 0; i < count; ++i) {
        Token token = readNumber(input, fields[i], after);
        if (token != Token::NUMBER)
            return headerRefusal(input, token);
        if (!isBlank(after))
            return headerRefusal(input, after < 0 ? Token::END : Token::NOT_A_NUMBER);
    }
    if (fields[0] > MAX_SOURCE_SIDE || fields[1] > MAX_SOURCE_SIDE || fields[0] == 0 || fields[1] == 0)
        return fail(RunError::BAD_PICTURE_SIZE, input.file.name);
    pnm.width = static_cast<uint32_t>(fields[0]);
    pnm.height = static_cast<uint32_t>(fields[1]);
    if (fields[2] == 0 || fields[2] > MAX_PNM_MAXVAL)
        return fail(RunError::CANT_DECODE, input.file.name, "PNM");
    pnm.maxval = static_cast<uint32_t>(fields[2]);
    pnm.colour = pnm.kind == '3' || pnm.kind == '6';
    pnm.depth = pnm.colour ? 3 : 1;
    return {};
}

// One line of a PAM header, without its line end, its first MAX_PAM_LINE
// + 1 characters at most (a comment may be longer; nothing else may);
// false at the end of the file.
bool readHeaderLine(FormatInput& input, std::string& text)
{
    text.clear();
    for (;;) {
        int c = nextByte(input);
        if (c < 0)
            return false;
        if (c == '\n')
            return true;
        if (text.size() <= MAX_PAM_LINE)
            text.push_back(static_cast<char>(c));
    }
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool parseField(std::string_view text, uint64_t& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return false;
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), MAX_HEADER_NUMBER);
    }
    return true;
}

// The tuple types dithra reads: samples, colour, alpha.
struct TupleType {
    std::string_view name;
    unsigned depth;
    bool colour;
    bool alpha;
    bool bitmap;   // maxval must be 1
};

constexpr TupleType TUPLE_TYPES[] = {
    {"BLACKANDWHITE", 1, false, false, true},
    {"GRAYSCALE", 1, false, false, false},
    {"RGB", 3, true, false, false},
    {"BLACKANDWHITE_ALPHA", 2, false, true, true},
    {"GRAYSCALE_ALPHA", 2, false, true, false},
    {"RGB_ALPHA", 4, true, true, false},
};

// P7: keyword lines up to ENDHDR. A file without a tuple type is gray for
// one sample and RGB for three.
Status readPamHeader(FormatInput& input, PnmReader& pnm)
{
    const Status undecodable = fail(RunError::CANT_DECODE, input.file.name, "PNM");
    uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
    std::string text;
    for (;;) {
        if (!readHeaderLine(input, text))
            return fail(RunError::ABNORMAL_END, input.file.name);
        std::string_view line = trimmed(text);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.size() > MAX_PAM_LINE)
            return undecodable;
        const size_t split = std::min(line.find_first_of(" \t\r\v\f"), line.size());
        const std::string_view keyword = line.substr(0, split);
        const std::string_view value = trimmed(line.substr(split));
        if (keyword == "ENDHDR")
            break;
        if (keyword == "TUPLTYPE") {
            // Several such lines make one name, their values joined by a blank.
            if (!tupleType.empty())
                tupleType.push_back(' ');
            tupleType.append(value);
            continue;
        }
        uint64_t* field = keyword == "WIDTH" ? &width : keyword == "HEIGHT" ? &height
                        : keyword == "DEPTH" ? &depth : keyword == "MAXVAL" ? &maxval : nullptr;
        if (field == nullptr || !parseField(value, *field))
            return undecodable;
    }
    if (width == 0 || height == 0 || width > MAX_SOURCE_SIDE || height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, input.file.name);
    if (maxval == 0 || maxval > MAX_PNM_MAXVAL)
        return undecodable;
    if (tupleType.empty())
        tupleType = depth == 1 ? "GRAYSCALE" : depth == 3 ? "RGB" : "";
    const auto type = std::find_if(std::begin(TUPLE_TYPES), std::end(TUPLE_TYPES),
                                   [&](const TupleType& known) { return known.name == tupleType; });
    if (type == std::end(TUPLE_TYPES) || type->depth != depth || (type->bitmap && maxval != 1))
        return undecodable;
    pnm.width = static_cast<uint32_t>(width);
    pnm.height = static_cast<uint32_t>(height);
    pnm.maxval = static_cast<uint32_t>(maxval);
    pnm.depth = type->depth;
    pnm.colour = type->colour;
    pnm.alpha = type->alpha;
    return {};
}

void setPalette(StoredPicture& picture, const uint8_t* levels, unsigned entries)
{
    for (unsigned i = 0; i < entries; ++i) {
        picture.paletteGray[i] = levels[i];
        picture.paletteRgb[i][0] = picture.paletteRgb[i][1] = picture.paletteRgb[i][2] = levels[i];
    }
    picture.paletteEntries = entries;
}

// The lines delivered: a raw bitmap's rows as they stand (1 is black); a
// raw one-byte gray row as indices of a palette of its scaled levels; a
// raw RGB row of maxval 255 as it stands; every other line composed into
// gray bytes or red, green, blue.
void describeLines(PnmReader& pnm, StoredPicture& picture)
{
    picture.width = pnm.width;
    picture.height = pnm.height;
    pnm.levels.assign(size_t{pnm.maxval} + 1, 0);
    for (uint32_t value = 0; value <= pnm.maxval; ++value)
        pnm.levels[value] = scaledSample(value, pnm.maxval);
    const size_t sampleBytes = pnm.maxval > MAX_BYTE_MAXVAL ? 2 : 1;
    pnm.rowBytes = pnm.kind == '4' ? (size_t{pnm.width} + 7) / 8 : size_t{pnm.width} * pnm.depth * sampleBytes;
    if (pnm.kind == '4') {
        pnm.inPlace = true;
        picture.colourModel = ColourModel::GRAY;
        picture.layout = LineLayout::PALETTE;
        picture.bitsPerPixel = 1;
        const uint8_t bitmap[2] = {255, 0};
        setPalette(picture, bitmap, 2);
        pnm.deliveredBits = 1;
        return;
    }
    const bool byteSamples = !pnm.plain && sampleBytes == 1 && !pnm.alpha;
    if (pnm.colour) {
        pnm.inPlace = byteSamples && pnm.maxval == MAX_BYTE_MAXVAL;
        picture.layout = LineLayout::RED_FIRST;
        picture.bitsPerPixel = 24;
        pnm.deliveredBits = 24;
        return;
    }
    pnm.inPlace = byteSamples;
    picture.colourModel = ColourModel::GRAY;
    picture.layout = LineLayout::PALETTE;
    picture.bitsPerPixel = 8;
    if (pnm.inPlace) {
        setPalette(picture, pnm.levels.data(), pnm.maxval + 1);
        return;
    }
    uint8_t identity[256];
    for (unsigned i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    setPalette(picture, identity, 256);
}

Status openPnm(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* pnm = new (std::nothrow) PnmReader;
    if (pnm == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(pnm);
    uint8_t signature[2] = {};
    if (!readBytes(input.platform, input.file, signature, sizeof signature))
        return fail(RunError::ABNORMAL_END, input.file.name);
    pnm->kind = static_cast<char>(signature[1]);
    pnm->plain = pnm->kind <= '3';
    Status status = pnm->kind == '7' ? readPamHeader(input, *pnm) : readClassicHeader(input, *pnm);
    if (!status.ok())
        return status;
    describeLines(*pnm, picture);
    return {};
}

Status planPnm(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    PnmReader& pnm = readerOf<PnmReader>(state);
    width = pnm.width;
    height = pnm.height;
    pnm.stored.assign(pnm.rowBytes, 0);
    pnm.line.assign(size_t{pnm.width} * 3, 0);
    return {};
}

Status startPnm(FormatInput&, ReaderState&) { return {}; }

// A sample of a raw row; false when it exceeds the maxval.
bool sampleOf(const PnmReader& pnm, const uint8_t* row, size_t index, uint8_t& level)
{
    const uint32_t value = pnm.maxval > MAX_BYTE_MAXVAL ? readBig16(row + 2 * index) : row[index];
    if (value > pnm.maxval)
        return false;
    level = pnm.levels[value];
    return true;
}

// The pixel from its samples as bytes: gray, or red, green, blue, over
// white where there is alpha.
void composePixel(const PnmReader& pnm, const uint8_t* samples, uint8_t* out)
{
    const unsigned colours = pnm.colour ? 3 : 1;
    for (unsigned c = 0; c < colours; ++c)
        out[c] = pnm.alpha ? overWhite(samples[c], samples[colours]) : samples[c];
}

Status composeRawLine(FormatInput& input, PnmReader& pnm, const uint8_t* row)
{
    const unsigned colours = pnm.colour ? 3 : 1;
    uint8_t samples[4] = {};
    for (uint32_t x = 0; x < pnm.width; ++x) {
        for (unsigned s = 0; s < pnm.depth; ++s)
            if (!sampleOf(pnm, row, size_t{x} * pnm.depth + s, samples[s]))
                return fail(RunError::CANT_DECODE, input.file.name, "PNM");
        composePixel(pnm, samples, pnm.line.data() + size_t{x} * colours);
    }
    return {};
}

// A one-byte gray row's values are palette indices: none may exceed maxval.
bool withinMaxval(const uint8_t* row, size_t count, uint32_t maxval)
{
    if (maxval >= MAX_BYTE_MAXVAL)
        return true;
    uint8_t highest = 0;
    for (size_t i = 0; i < count; ++i)
        highest = std::max(highest, row[i]);
    return highest <= maxval;
}

// A plain line, a number (or for P1 a digit) at a time. line may be null
// for a line that is passed over: it is read and judged all the same.
Status readPlainLine(FormatInput& input, PnmReader& pnm, uint8_t* line)
{
    const unsigned colours = pnm.colour ? 3 : 1;
    uint8_t samples[4] = {};
    for (uint32_t x = 0; x < pnm.width; ++x) {
        for (unsigned s = 0; s < pnm.depth; ++s) {
            uint64_t value = 0;
            if (pnm.kind == '1') {
                // Bitmap digits need no white space between them.
                const int c = skipBlanks(input);
                if (c < 0)
                    return fail(RunError::ABNORMAL_END, input.file.name);
                if (c != '0' && c != '1')
                    return fail(RunError::CANT_DECODE, input.file.name, "PNM");
                samples[s] = c == '1' ? 0 : 255;
                continue;
            }
            int after = 0;
            const Token token = readNumber(input, value, after);
            // The file may end right after a line's last number.
            const bool lastOfLine = x + 1 == pnm.width && s + 1 == pnm.depth;
            if (token != Token::NUMBER)
                return headerRefusal(input, token);
            if (value > pnm.maxval || !(isBlank(after) || (after < 0 && lastOfLine)))
                return fail(RunError::CANT_DECODE, input.file.name, "PNM");
            samples[s] = pnm.levels[static_cast<size_t>(value)];
        }
        if (line != nullptr)
            composePixel(pnm, samples, line + size_t{x} * colours);
    }
    return {};
}

Status readPnmLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    PnmReader& pnm = readerOf<PnmReader>(state);
    if (pnm.plain) {
        line = pnm.delivered = pnm.line.data();
        return readPlainLine(input, pnm, pnm.line.data());
    }
    const uint8_t* row = nullptr;
    if (!readBytesInPlace(input.platform, input.file, pnm.rowBytes, pnm.stored.data(), row))
        return fail(RunError::ABNORMAL_END, input.file.name);
    if (pnm.inPlace) {
        if (!pnm.colour && pnm.kind != '4' && !withinMaxval(row, pnm.rowBytes, pnm.maxval))
            return fail(RunError::CANT_DECODE, input.file.name, "PNM");
        line = pnm.delivered = row;
        return {};
    }
    line = pnm.delivered = pnm.line.data();
    return composeRawLine(input, pnm, row);
}

bool pnmLineIsUniform(const ReaderState& state)
{
    const auto& pnm = static_cast<const PnmReader&>(state);
    return pnm.delivered != nullptr && lineOfOneColour(pnm.delivered, pnm.deliveredBits, pnm.width);
}

Status skipPnmLine(FormatInput& input, ReaderState& state)
{
    PnmReader& pnm = readerOf<PnmReader>(state);
    if (pnm.plain)
        return readPlainLine(input, pnm, nullptr);
    if (!skipBytes(input.platform, input.file, pnm.rowBytes))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

} // namespace

const PictureFormat PNM_FORMAT = {
    .name = "PNM",
    .library = "",
    .extensions = ".PNM .PBM .PGM .PPM .PAM",
    .built = true,
    .byName = false,
    .recognise = recognisePnm,
    .open = openPnm,
    .plan = planPnm,
    .start = startPnm,
    .readLine = readPnmLine,
    .skipLine = skipPnmLine,
    .lineIsUniform = pnmLineIsUniform,
};

} // namespace dithra

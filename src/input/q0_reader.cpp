#include "input/q0_reader.h"

#include "text/file_names.h"
#include "text/numbers.h"
#include "input/input_file.h"

#include <new>
#include <vector>

namespace dithra {

namespace {

constexpr int CTRL_Z = 26;        // ends the text, as in DOS text files
constexpr int CARRIAGE_RETURN = 13;
constexpr int LINE_FEED = 10;

// A size file is a title line and two numbers: four kilobytes leave room
// for any title, and an endless or huge file (/dev/zero, a picture given
// by mistake) ends there, as text without its numbers, instead of being
// read for ever.
constexpr size_t MAX_SIZE_FILE_BYTES = 4096;

struct SizeText {
    Platform& platform;
    InputFile& file;
    int pending = -2;    // a character read ahead; -2 when none is held
    bool ended = false;  // Ctrl-Z, the end of the file or its bound has been met
    size_t consumed = 0; // bytes taken from the file
    bool tooLong = false; // the bound was met before the text ended

    // The next character, or -1 at the end of the text. Once the text has
    // ended it stays ended: nothing after a Ctrl-Z belongs to it.
    int next()
    {
        if (ended)
            return -1;
        int c = pending;
        if (c == -2) {
            c = readByte(platform, file);
            if (c >= 0 && ++consumed > MAX_SIZE_FILE_BYTES) {
                tooLong = true;
                c = -1;
            }
        }
        pending = -2;
        if (c == CTRL_Z || c < 0) {
            ended = true;
            return -1;
        }
        return c;
    }
    void putBack(int c) { pending = c; }
};

// The first line ends at a carriage return, with a line feed after it
// belonging to the same line end. A bare line feed ends it too: size files
// written on POSIX hosts have no carriage returns.
void skipFirstLine(SizeText& text)
{
    for (int c = text.next(); c >= 0; c = text.next()) {
        if (c == LINE_FEED)
            return;
        if (c == CARRIAGE_RETURN) {
            int after = text.next();
            if (after != LINE_FEED)
                text.putBack(after);
            return;
        }
    }
}

bool isSeparator(int c) { return c >= 0 && c <= ' '; }

// A number after any separators; 0 when the text ends first.
bool readNumber(SizeText& text, int64_t& value)
{
    int c = text.next();
    while (isSeparator(c))
        c = text.next();
    if (c < 0) {
        value = 0;
        return true;
    }
    WholeNumberParser parser;
    for (; c >= 0 && !isSeparator(c); c = text.next())
        parser.feed(static_cast<char>(c));
    return parser.finish(value);
}

bool validSide(int64_t side) { return side >= 1 && side <= MAX_Q0_SIDE; }

} // namespace

Status readFalSize(Platform& platform, const std::string& name, int16_t& width, int16_t& height,
                   FileIdentity* sizeFile)
{
    std::string falName = buildFileName(name, ".fal", true);
    InputFile file;
    if (!openInputFile(platform, file, falName)) {
        if (!file.buffer)
            return fail(RunError::NOT_ENOUGH_MEMORY);
        return fail(RunError::NOT_EXIST, buildFileName(name, ".FAL", true));
    }
    if (sizeFile != nullptr)
        *sizeFile = file.identity;

    SizeText text{platform, file};
    skipFirstLine(text);
    int64_t w = 0;
    int64_t h = 0;
    bool numbers = readNumber(text, w) && readNumber(text, h);
    closeInput(platform, file);
    // Numbers cut at the bound are no numbers of the file's.
    if (!numbers || text.tooLong || !validSide(w) || !validSide(h))
        return fail(RunError::INVALID_SIZE_FILE, falName);
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    return {};
}

Status readQ0Size(Platform& platform, InputFile& file, StoredPicture& picture)
{
    int16_t width = 0;
    int16_t height = 0;
    Status status = readFalSize(platform, file.name, width, height, &file.sizeFileIdentity);
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    return status;
}

namespace {

// The stored lines follow each other from the file's first byte.
struct Q0Reader : ReaderState {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t lineBytes = 0;
    std::vector<uint8_t> stored;   // a line that is not read in place
};

bool recogniseQ0(const FormatHead& head) { return head.extension == ".Q0"; }

Status openQ0(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* reader = new (std::nothrow) Q0Reader;
    if (reader == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(reader);
    Status status = readQ0Size(input.platform, input.file, picture);
    picture.layout = LineLayout::RED_FIRST;
    picture.bitsPerPixel = 24;
    reader->width = picture.width;
    reader->height = picture.height;
    reader->lineBytes = 3 * picture.width;
    return status;
}

Status planQ0(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    Q0Reader& reader = readerOf<Q0Reader>(state);
    width = reader.width;
    height = reader.height;
    reader.stored.assign(reader.lineBytes, 0);
    return {};
}

Status startQ0(FormatInput& input, ReaderState&)
{
    if (!seekInput(input.platform, input.file, 0))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

Status readQ0Line(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    Q0Reader& reader = readerOf<Q0Reader>(state);
    if (!readBytesInPlace(input.platform, input.file, reader.lineBytes, reader.stored.data(), line))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

Status skipQ0Line(FormatInput& input, ReaderState& state)
{
    if (!skipBytes(input.platform, input.file, readerOf<Q0Reader>(state).lineBytes))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

} // namespace

const PictureFormat Q0_FORMAT = {
    .name = "Q0",
    .library = "",
    .extensions = ".Q0",
    .built = true,
    .byName = true,
    .recognise = recogniseQ0,
    .open = openQ0,
    .plan = planQ0,
    .start = startQ0,
    .readLine = readQ0Line,
    .skipLine = skipQ0Line,
};

} // namespace dithra

#include "input/q0_reader.h"

#include "text/file_names.h"
#include "text/numbers.h"
#include "input/input_file.h"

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

Status readQ0Size(Platform& platform, InputFile& file, SourceInfo& source)
{
    return readFalSize(platform, file.name, source.srcWidth, source.srcHeight, &file.sizeFileIdentity);
}

} // namespace dithra

#include "input/q0_reader.h"

#include "text/file_names.h"
#include "text/numbers.h"
#include "input/input_file.h"

namespace dithra {

namespace {

constexpr int CTRL_Z = 26;        // ends the text, as in DOS text files
constexpr int CARRIAGE_RETURN = 13;
constexpr int LINE_FEED = 10;

struct SizeText {
    Platform& platform;
    InputFile& file;
    int pending = -2;    // a character read ahead; -2 when none is held
    bool ended = false;  // Ctrl-Z or the end of the file has been met

    // The next character, or -1 at the end of the text. Once the text has
    // ended it stays ended: nothing after a Ctrl-Z belongs to it.
    int next()
    {
        if (ended)
            return -1;
        int c = pending != -2 ? pending : readByte(platform, file);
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

Status readFalSize(Platform& platform, const std::string& name, int16_t& width, int16_t& height)
{
    std::string falName = buildFileName(name, ".fal", true);
    InputFile file;
    if (!openInputFile(platform, file, falName))
        return fail(RunError::NOT_EXIST, buildFileName(name, ".FAL", true));

    SizeText text{platform, file};
    skipFirstLine(text);
    int64_t w = 0;
    int64_t h = 0;
    bool numbers = readNumber(text, w) && readNumber(text, h);
    closeInput(platform, file);
    if (!numbers || !validSide(w) || !validSide(h))
        return fail(RunError::INVALID_SIZE_FILE, falName);
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    return {};
}

Status readQ0Size(Platform& platform, const InputFile& file, SourceInfo& source)
{
    return readFalSize(platform, file.name, source.srcWidth, source.srcHeight);
}

} // namespace dithra

/*
 * Turns an opened picture file into a run of lines, whichever format's reader stands behind it.
 * The calls go in order: open, plan, optionally take a replay, start, then a read or a skip for
 * each delivered line, finish the replay, close. A stored line comes from the reader, passes the
 * colour stage, may be recorded, and is then handed on or summed into a reduced line.
 * PictureSource carries the state between the calls; its storedLine counts stored lines, not
 * delivered ones, and ties the lines to their places in the replay.
 */
#include "input/picture_source.h"

#include "input/formats.h"
#include "input/line_colours.h"
#include "input/source_limits.h"
#include "text/file_names.h"

#include <algorithm>
#include <cstring>

namespace dithra {

namespace {

// The row that reads the file: the first that knows it, by its name or
// its first bytes. Null when none does.
const PictureFormat* findFormat(Platform& platform, InputFile& file, const std::string& extension)
{
    // The name is asked while the head still has no bytes, so a format known by name alone is
    // settled before the file is touched.
    FormatHead head{nullptr, 0, extension};
    if (const PictureFormat* format = formatByName(head))
        return format;
    peekBytes(platform, file, FORMAT_HEAD_BYTES, head.bytes, head.count);
    return formatByBytes(head);
}

// A file of no known format: a broken bitmap when its name says it is
// one (as every name without an extension does), else just unknown.
Status unknownFormat(const std::string& name, const std::string& extension)
{
    return fail(extension == ".BMP" ? RunError::NOT_A_BMP : RunError::UNKNOWN_FORMAT, name);
}

// Both sides must lie in 1 to MAX_SOURCE_SIDE. Opening checks this, and planning checks it again
// before the reader's plan is called.
Status refuseBadSize(const StoredPicture& stored, const std::string& name)
{
    if (stored.width == 0 || stored.height == 0 || stored.width > MAX_SOURCE_SIDE ||
        stored.height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, name);
    return {};
}

// A stored line as the reader delivers it, its colours then made the
// screen's.
Status readStoredLine(Platform& platform, InputFile& file, PictureSource& picture, const uint8_t*& line)
{
    FormatInput input{platform, file};
    Status status = picture.format->readLine(input, *picture.reader, line);
    // After the colour stage, line may point into another buffer than the reader's, so callers
    // must use the pointer they get back.
    if (status.ok() && coloursPerLine(picture.colours))
        line = applyColours(picture.colours, line);
    return status;
}

bool readerKnowsUniform(const PictureSource& picture)
{
    return picture.format->lineIsUniform != nullptr && picture.format->lineIsUniform(*picture.reader);
}

// The next stored line, from the replay or the reader (then kept when
// recording); uniform: whether it is known to be of one colour.
Status fetchStoredLine(Platform& platform, InputFile& file, PictureSource& picture, const uint8_t*& line,
                       bool& uniform)
{
    // Counted before the read, so the index names this line and the counter already stands at the
    // next one.
    const uint32_t index = picture.storedLine++;
    if (picture.replayRole == ReplayRole::PLAY) {
        const LineReplay& replay = *picture.replay;
        line = replay.lines.data() + size_t{index} * replay.lineBytes;
        uniform = replay.uniform[index] != 0;
        return {};
    }
    Status status = readStoredLine(platform, file, picture, line);
    if (!status.ok())
        return status;
    // Asked only where it is used: by the reduction, and by a recording
    // for a later run that may reduce.
    const bool recording = picture.replayRole == ReplayRole::RECORD;
    uniform = (picture.factor > 1 || recording) && readerKnowsUniform(picture);
    if (recording)
        recordLine(*picture.replay, index, line, uniform);
    return {};
}

Status skipStoredLine(Platform& platform, InputFile& file, PictureSource& picture)
{
    if (picture.replayRole == ReplayRole::PLAY) {
        ++picture.storedLine;
        return {};
    }
    // A reader that reads a line to pass over it gives it to the
    // recording as well.
    if (picture.format->skipLine == nullptr) {
        // fetchStoredLine advances storedLine itself, so the recording path returns before the
        // increment below; counting twice would shift every later line in the replay.
        const uint8_t* line = nullptr;
        bool uniform = false;
        if (picture.replayRole == ReplayRole::RECORD)
            return fetchStoredLine(platform, file, picture, line, uniform);
        ++picture.storedLine;
        FormatInput input{platform, file};
        // The reader is called directly, without the colour stage, because the line is dropped.
        return picture.format->readLine(input, *picture.reader, line);
    }
    // One that passes over lines by itself leaves a gap: the recording is
    // of no use.
    if (picture.replayRole == ReplayRole::RECORD) {
        // With the role back at NONE, the rest of the run reads on without recording, and
        // finishLineReplay will not mark the replay complete.
        clearLineReplay(*picture.replay);
        picture.replayRole = ReplayRole::NONE;
    }
    ++picture.storedLine;
    FormatInput input{platform, file};
    return picture.format->skipLine(input, *picture.reader);
}

// Adds a delivered line to the reduction, without turning it into colours
// first where its layout allows; true when it completes a reduced line.
bool reduceLine(PictureSource& picture, const uint8_t* line, bool uniform)
{
    const StoredPicture& stored = picture.stored;
    uint8_t* reduced = picture.reduced.data();
    // Whatever the stored layout, the reducer is given red, green, blue. A uniform line is passed
    // as one colour, taken from its first pixel.
    switch (stored.layout) {
    case LineLayout::PALETTE:
        if (uniform)
            return addReducerUniformLine(picture.reducer, stored.paletteRgb[paletteIndex(line, stored.bitsPerPixel, 0)],
                                         reduced);
        return addReducerPaletteLine(picture.reducer, line, stored.bitsPerPixel, stored.paletteRgb, reduced);
    case LineLayout::BLUE_FIRST:
        if (uniform) {
            const uint8_t rgb[3] = {line[2], line[1], line[0]};
            return addReducerUniformLine(picture.reducer, rgb, reduced);
        }
        return addReducerBlueFirstLine(picture.reducer, line, reduced);
    case LineLayout::RED_FIRST:
        // Leaves the switch for the calls below, where the line's first three bytes already are a
        // colour in the reducer's order.
        break;
    }
    if (uniform)
        return addReducerUniformLine(picture.reducer, line, reduced);
    return addReducerLine(picture.reducer, line, reduced);
}

} // namespace

bool knowsPictureHead(const uint8_t* bytes, size_t count, std::string_view upperExtension)
{
    FormatHead head{nullptr, 0, upperExtension};
    if (formatByName(head) != nullptr)
        return true;
    head.bytes = bytes;
    // The cap gives the rows no more bytes than findFormat asks for, so a longer buffer cannot
    // change the answer.
    head.count = std::min(count, FORMAT_HEAD_BYTES);
    return formatByBytes(head) != nullptr;
}

Status openPicture(Platform& platform, const std::string& inputName, InputFile& file,
                   SourceInfo& source, PictureSource& picture)
{
    // Clears everything a former picture left, its reader, replay role and line count included.
    picture = PictureSource{};
    // The buffer tells the two failures apart: without one, memory ran out; with one, the file
    // could not be opened.
    if (!openInputFile(platform, file, inputName))
        return file.buffer ? fail(RunError::CANT_OPEN, inputName) : fail(RunError::NOT_ENOUGH_MEMORY);
    const std::string extension = upperExtension(inputName);
    picture.format = findFormat(platform, file, extension);
    if (picture.format == nullptr)
        return unknownFormat(file.name, extension);
    // A row that was not built has null functions, so it must be refused before open is called
    // through it.
    if (!picture.format->built)
        return fail(RunError::NOT_BUILT, file.name, picture.format->name);

    FormatInput input{platform, file};
    Status status = picture.format->open(input, picture.stored, picture.reader);
    source.bottomLineFirst = picture.stored.bottomLineFirst;
    source.exifTag = picture.stored.exifTag;
    if (!status.ok())
        return status;
    // Before anything measures the picture: the placement's need is
    // worked out from these sides.
    return refuseBadSize(picture.stored, file.name);
}

Status planPicture(Platform& platform, InputFile& file, SourceInfo& source, PictureSource& picture,
                   DecodeNeed need, bool originalSize, bool applyProfiles)
{
    const StoredPicture& stored = picture.stored;
    Status sides = refuseBadSize(stored, file.name);
    if (!sides.ok())
        return sides;
    FormatInput input{platform, file};
    Status status = picture.format->plan(input, *picture.reader, need, picture.width, picture.height);
    if (!status.ok())
        return status;
    // Comes after the reader's plan, because the colour stage is prepared for the width delivered,
    // which may be less than the stored one.
    prepareColours(picture.colours, picture.stored, picture.width, applyProfiles);
    picture.applyProfiles = applyProfiles;

    source.layout = stored.layout;
    source.bitsPerPixel = stored.bitsPerPixel;
    std::memcpy(source.paletteGray, stored.paletteGray, sizeof source.paletteGray);
    // These limits bound only the sides told to the placement; picture.width and picture.height
    // keep what the reader delivers. When the source is reduced, the reducer's sides replace them.
    uint32_t width = std::min(picture.width, MAX_PLACED_WIDTH);
    uint32_t height = std::min(picture.height, MAX_GEOMETRY_SIDE);
    picture.factor = originalSize ? 1 : reductionFactor(picture.width, picture.height);
    if (picture.factor > 1) {
        startBlockReducer(picture.reducer, picture.width, picture.height, 3, picture.factor);
        width = picture.reducer.width;
        height = picture.reducer.height;
        // Three bytes a pixel: a reduced width of 500 takes 1500 bytes.
        picture.reduced.assign(3 * size_t{width}, 0);
        source.layout = LineLayout::RED_FIRST;
        source.bitsPerPixel = 24;
    }
    source.srcWidth = static_cast<int16_t>(width);
    source.srcHeight = static_cast<int16_t>(height);
    return {};
}

void takeLineReplay(PictureSource& picture, LineReplay& replay)
{
    picture.replay = &replay;
    picture.storedLine = 0;
    // The replay is matched by format, delivered sides and colour option. The file is not among
    // these, so the caller must pass a replay that belongs to this input. The reduction factor is
    // not either: lines are kept before the reduction, so one recording serves runs that reduce
    // differently. The replay stays the caller's and must outlive its use here.
    if (lineReplayHolds(replay, picture.format, picture.width, picture.height, picture.applyProfiles)) {
        picture.replayRole = ReplayRole::PLAY;
        ++replay.replays;
        return;
    }
    const StoredPicture& stored = picture.stored;
    const size_t lineBytes = deliveredLineBytes(stored.layout, stored.bitsPerPixel, picture.width);
    picture.replayRole =
        startLineRecording(replay, picture.format, picture.width, picture.height, picture.applyProfiles, lineBytes)
            ? ReplayRole::RECORD
            : ReplayRole::NONE;
}

void finishLineReplay(PictureSource& picture)
{
    // Compared with the reader's line count, not the reduced height. A run that stopped early
    // leaves the recording incomplete.
    if (picture.replayRole == ReplayRole::RECORD && picture.storedLine == picture.height)
        picture.replay->complete = true;
}

Status startPicture(Platform& platform, InputFile& file, PictureSource& picture)
{
    // The role must be settled by now, so takeLineReplay has to come before this call.
    if (picture.replayRole == ReplayRole::PLAY)
        return {};
    FormatInput input{platform, file};
    return picture.format->start(input, *picture.reader);
}

Status readPictureLine(Platform& platform, InputFile& file, PictureSource& picture,
                       const uint8_t*& line)
{
    bool uniform = false;
    if (picture.factor == 1)
        return fetchStoredLine(platform, file, picture, line, uniform);
    // Feeds stored lines until the reducer reports a finished one. If a block is three lines high,
    // the first two go round again and the third returns. The result lies in picture.reduced,
    // which the next reduced line overwrites.
    for (;;) {
        const uint8_t* stored = nullptr;
        Status status = fetchStoredLine(platform, file, picture, stored, uniform);
        if (!status.ok())
            return status;
        if (reduceLine(picture, stored, uniform)) {
            line = picture.reduced.data();
            return {};
        }
    }
}

Status skipPictureLine(Platform& platform, InputFile& file, PictureSource& picture)
{
    // One delivered line stands for a whole block of stored lines when reducing. The reducer says
    // how many to pass, and each goes through skipStoredLine so that storedLine and a recording
    // keep in step.
    const uint32_t lines = picture.factor == 1 ? 1 : skipReducerBlock(picture.reducer);
    for (uint32_t i = 0; i < lines; ++i) {
        Status status = skipStoredLine(platform, file, picture);
        if (!status.ok())
            return status;
    }
    return {};
}

void restrictPictureColumns(PictureSource& picture, const uint16_t* sourceXMap, unsigned count)
{
    // Needs the reducer that planPicture starts. Without a reduction the list has no effect and
    // lines are delivered whole.
    if (picture.factor > 1)
        restrictReducerColumns(picture.reducer, sourceXMap, count);
}

// Destroys the reader's record, whose destructor frees what its library holds. The replay is left
// alone, and a second call does nothing.
void closePicture(PictureSource& picture) { picture.reader.reset(); }

} // namespace dithra

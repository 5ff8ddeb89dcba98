// Every format delivers its stored lines through this one source, one at a
// time, in file order, in a layout the line decoder knows (core/settings.h,
// LineLayout). The source finds the file's format in the format table
// (input/formats.h) and leaves the reading to that format's reader; what
// stands between the reader and the placement is the same for all:
//
//   a source too large for the placement is reduced block by block on the
//   way (input/block_reducer.h) and then delivers red-first lines.
//
// Given a replay (input/line_replay.h), the source takes the stored lines
// from it instead of the reader when it holds for the plan, or keeps them
// in it as the reader delivers them.
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "core/status.h"
#include "input/block_reducer.h"
#include "input/colour_profile.h"
#include "input/input_file.h"
#include "input/line_replay.h"
#include "input/picture_format.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dithra {

// NONE: the reader alone; RECORD: the reader, its lines kept in the
// replay; PLAY: the lines from the replay, the reader never started.
enum class ReplayRole : uint8_t { NONE, RECORD, PLAY };

struct PictureSource {
    const PictureFormat* format = nullptr;
    ReaderPointer reader;
    StoredPicture stored;           // what the header says
    uint32_t width = 0;             // of a line the reader delivers
    uint32_t height = 0;            // lines it delivers in all
    uint32_t factor = 1;            // the block reduction, 1 for none
    ColourStage colours;            // between the reader and the reduction
    BlockReducer reducer;
    std::vector<uint8_t> reduced;
    bool applyProfiles = true;      // the colour option of the plan
    // The caller's replay and what this run does with it.
    LineReplay* replay = nullptr;
    ReplayRole replayRole = ReplayRole::NONE;
    uint32_t storedLine = 0;        // stored lines delivered or passed so far
};

// Whether a row of the format table knows a file by its name's extension
// (upper case) or its first bytes (up to FORMAT_HEAD_BYTES of them count):
// a picture that a run would try to read, a row left out of the build
// included. Reads nothing itself, so that the files of a folder can be
// told apart before any is opened as a picture.
bool knowsPictureHead(const uint8_t* bytes, size_t count, std::string_view upperExtension);

// Opens the input and reads its header: a Q0 picture by its name, the
// others by their first bytes. Fills the source's orientation; its sides
// come with planPicture.
Status openPicture(Platform& platform, const std::string& inputName, InputFile& file,
                   SourceInfo& source, PictureSource& picture);

// Decides the lines delivered: the reader's decode for what the placement
// needs; the file's colours turned into the screen's (unless
// applyProfiles is false: as stored); then, unless originalSize (-o: the
// crop takes the pixels as stored), reduced by the smallest factor that
// fits the placement's limits. Sets srcWidth, srcHeight and the layout.
Status planPicture(Platform& platform, InputFile& file, SourceInfo& source, PictureSource& picture,
                   DecodeNeed need, bool originalSize, bool applyProfiles);

// After planPicture: the lines of this run come from the replay if it
// holds for the plan, else they are recorded into it.
void takeLineReplay(PictureSource& picture, LineReplay& replay);

// After the last line: a recording that delivered every line is kept.
void finishLineReplay(PictureSource& picture);

// Positions the file at the first stored line, or starts the decoder. A
// picture held whole (an interlaced PNG, a progressive JPEG) is decoded
// here, and a 32-bit BMP with an alpha mask read through once. Nothing,
// when the lines come from a replay.
Status startPicture(Platform& platform, InputFile& file, PictureSource& picture);

// The next delivered line: line points at it (into the read buffer, or
// into a buffer of the reader).
Status readPictureLine(Platform& platform, InputFile& file, PictureSource& picture,
                       const uint8_t*& line);

// Passes over the next delivered line, for a line that places nothing.
Status skipPictureLine(Platform& platform, InputFile& file, PictureSource& picture);

// Only the pixels sourceXMap[0 .. count - 1] of the delivered lines are
// read (a non-decreasing list): a reduced source sums only those blocks.
void restrictPictureColumns(PictureSource& picture, const uint16_t* sourceXMap, unsigned count);

// Gives back what the reader holds.
void closePicture(PictureSource& picture);

} // namespace dithra

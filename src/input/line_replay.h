// The lines a reader delivered, kept for a later run of the same file. A
// caller that converts one file again and again with other options (the
// page does, at each move of a slider) hands the run a LineReplay; the
// command line never does, and its runs read the file as always.
//
// What is kept is what the picture source takes from the reader: each
// stored line in file order, after the colour stage and before the block
// reduction (which follows the placement's columns, so its lines differ
// from run to run), with whether the reader knew it to be of one colour.
// A run takes its lines from the replay when its plan decodes the file as
// the recording run's did: the same row of the format table, the same
// sides of the delivered lines (a JPEG's scale follows the placement's
// need, so -x, -y, -p, -o, -l, -r or -t may change them) and the same
// colour option. Every other option (gamma, method, -n, -s, -b, -i, and the
// frame options that leave the decode as it was) works only on what comes
// after the lines, so such a run replays them: the file is opened and its
// header read as always, but nothing of it is decoded.
//
// The replay says nothing of the file's bytes: the caller keeps it for one
// file and starts a new one (or calls clearLineReplay) when the file
// changes.
//
// A run records the lines when the replay does not hold for it, and keeps
// them only when it delivered every line to the end without an error. The
// lines of a format whose reader passes over unused lines by itself
// (skipLine: a bitmap seeks past them) are kept only when the placement
// used every line, so that the recording run reads the file exactly as a
// run without a replay does.
#pragma once

#include "input/picture_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dithra {

// The most a replay holds: 256 MB, 85 megapixels of three bytes, twice the
// largest photo a phone takes. A larger picture is decoded at every run.
constexpr size_t MAX_REPLAY_BYTES = size_t{256} << 20;

struct LineReplay {
    // What decides whether the lines hold for a run, besides the file.
    const PictureFormat* format = nullptr;
    uint32_t width = 0;             // of a delivered line
    uint32_t height = 0;            // lines delivered
    bool applyProfiles = true;      // the colour option of the recording run
    bool complete = false;          // every line delivered and kept
    size_t lineBytes = 0;
    std::vector<uint8_t> lines;     // height * lineBytes
    std::vector<uint8_t> uniform;   // per line: 1 when the reader knew it of one colour
    unsigned replays = 0;           // runs that took their lines from here
};

// The bytes of a delivered line that the run reads: a PALETTE line's
// indices, else three bytes a pixel.
size_t deliveredLineBytes(LineLayout layout, unsigned bitsPerPixel, uint32_t width);

// Whether a run whose plan decodes so takes its lines from the replay.
bool lineReplayHolds(const LineReplay& replay, const PictureFormat* format, uint32_t width,
                     uint32_t height, bool applyProfiles);

// Readies the replay to record the lines of such a plan; false (and the
// replay left empty) when they would not fit MAX_REPLAY_BYTES.
bool startLineRecording(LineReplay& replay, const PictureFormat* format, uint32_t width,
                        uint32_t height, bool applyProfiles, size_t lineBytes);

// Keeps delivered line index (lineBytes of line).
void recordLine(LineReplay& replay, uint32_t index, const uint8_t* line, bool uniform);

void clearLineReplay(LineReplay& replay);

} // namespace dithra

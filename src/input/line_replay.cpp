/*
 * Keeps a picture's lines in one block of equal rows, so that a later run with the same plan can
 * skip the decoding. startLineRecording sizes the block, then recordLine fills it by line index.
 * Nothing here sets complete: the caller does, and until then the replay holds for no run.
 */
#include "input/line_replay.h"

#include <cstring>

namespace dithra {

size_t deliveredLineBytes(LineLayout layout, unsigned bitsPerPixel, uint32_t width)
{
    // A started byte counts whole: 10 pixels of 1 bit take 17 / 8 = 2 bytes.
    if (layout == LineLayout::PALETTE)
        return (size_t{width} * bitsPerPixel + 7) / 8;
    return size_t{width} * 3;
}

bool lineReplayHolds(const LineReplay& replay, const PictureFormat* format, uint32_t width,
                     uint32_t height, bool applyProfiles)
{
    return replay.complete && replay.format == format && replay.width == width && replay.height == height &&
           replay.applyProfiles == applyProfiles;
}

bool startLineRecording(LineReplay& replay, const PictureFormat* format, uint32_t width,
                        uint32_t height, bool applyProfiles, size_t lineBytes)
{
    clearLineReplay(replay);
    // Dividing keeps the test itself from overflowing; the zero check must precede it.
    if (lineBytes == 0 || height > MAX_REPLAY_BYTES / lineBytes)
        return false;
    replay.format = format;
    replay.width = width;
    replay.height = height;
    replay.applyProfiles = applyProfiles;
    replay.lineBytes = lineBytes;
    replay.lines.resize(lineBytes * height);
    replay.uniform.assign(height, 0);
    return true;
}

void recordLine(LineReplay& replay, uint32_t index, const uint8_t* line, bool uniform)
{
    // The index must be below the height given at the start, as nothing checks it here.
    std::memcpy(replay.lines.data() + size_t{index} * replay.lineBytes, line, replay.lineBytes);
    replay.uniform[index] = uniform ? 1 : 0;
}

void clearLineReplay(LineReplay& replay)
{
    replay.format = nullptr;
    replay.width = 0;
    replay.height = 0;
    replay.complete = false;
    replay.lineBytes = 0;
    // The memory goes back: a replay may hold a large picture's lines.
    std::vector<uint8_t>().swap(replay.lines);
    // Swapping with an empty vector releases the storage, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(replay.uniform);
}

} // namespace dithra

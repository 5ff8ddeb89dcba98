// The source file as a stream of bytes, read from front to back through one
// read-ahead buffer, so that a stored line of a few bytes costs no call to
// the operating system of its own.
#pragma once

#include "core/platform.h"

#include <cstdint>
#include <string>
#include <memory>

namespace dithra {

// Large enough that reading costs about what the file system costs, small
// enough to stay in the processor's cache.
constexpr size_t INPUT_BUFFER_BYTES = 64 * 1024;

struct InputFile {
    std::string name;   // as the console shows it in errors
    FileHandle handle = NO_FILE;
    std::unique_ptr<uint8_t[]> buffer;  // INPUT_BUFFER_BYTES; null when it could not be had
    size_t begin = 0;   // next unread byte in buffer
    size_t end = 0;     // bytes held in buffer
    uint64_t delivered = 0;  // file position of the byte after buffer[end]
    bool forwardOnly = false; // a seek failed: a pipe or a FIFO, read from front to back
    // Above 0: the next refill reads no more than this, for a reader that
    // has just seeked past bytes it does not need and wants one line.
    size_t nextReadBytes = 0;
    // Which file was opened, and for a Q0 picture which size file was read:
    // an output must be neither.
    FileIdentity identity;
    FileIdentity sizeFileIdentity;
};

// False when the file cannot be opened, or when its buffer cannot be
// allocated (buffer is then null).
bool openInputFile(Platform& platform, InputFile& file, const std::string& name);
// True when all count bytes arrived; a short file or a failed read is false.
bool readBytes(Platform& platform, InputFile& file, uint8_t* destination, size_t count);
// Consumes count bytes without keeping them; false as readBytes.
bool skipBytes(Platform& platform, InputFile& file, size_t count);
// The unread bytes of the buffer, refilled first when it is empty, all of
// them consumed at once: for a decoder that takes what there is. False at
// the end of the file or on a failed read.
bool takeBuffered(Platform& platform, InputFile& file, const uint8_t*& bytes, size_t& count);
// One byte, or -1 at the end of the file or on a failed read.
int readByte(Platform& platform, InputFile& file);
// Moves to position. A source that cannot seek (a pipe, a FIFO) is read
// forward to it instead, which serves every position not yet passed, and
// back within the bytes the buffer still holds; forwardOnly is set then.
bool seekInput(Platform& platform, InputFile& file, uint64_t position);
// Whether the input can seek (a file) or only be read forward (a pipe, a
// FIFO): a reader that would look at the end of the file first asks.
bool inputCanSeek(Platform& platform, InputFile& file);
void closeInput(Platform& platform, InputFile& file);

// The next count bytes where they stand in the read-ahead buffer when they
// are all there, else copied into spare (count bytes). line points at them.
bool readBytesInPlace(Platform& platform, InputFile& file, size_t count, uint8_t* spare,
                      const uint8_t*& line);

// Makes the next count bytes (fewer at the end of the file) stand in the
// buffer without consuming them, reading on as often as it takes: a pipe
// may deliver them a byte at a time. bytes points at them, available says
// how many there are.
void peekBytes(Platform& platform, InputFile& file, size_t count, const uint8_t*& bytes,
               size_t& available);

} // namespace dithra

#include "input/input_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace dithra {

namespace {

// Consumed bytes the buffer keeps when it must make room, so that an input
// that cannot seek can still go back a little: to the start of a PNG or
// JPEG after its first bytes were judged, or from a bitmap's palette to
// pixels that begin inside it.
constexpr size_t RETAINED_BYTES = 4096;

// Reads what the file delivers next behind the bytes held, making room
// first when the buffer is full; false when nothing more can be read.
bool refill(Platform& platform, InputFile& file)
{
    if (file.end == INPUT_BUFFER_BYTES) {
        const size_t from = file.begin - std::min(file.begin, RETAINED_BYTES);
        std::memmove(file.buffer.get(), file.buffer.get() + from, file.end - from);
        file.begin -= from;
        file.end -= from;
    }
    size_t room = INPUT_BUFFER_BYTES - file.end;
    if (file.nextReadBytes > 0)
        room = std::min(room, file.nextReadBytes);
    file.nextReadBytes = 0;
    ptrdiff_t got = platform.readFile(file.handle, file.buffer.get() + file.end, room);
    if (got <= 0)
        return false;
    file.end += static_cast<size_t>(got);
    file.delivered += static_cast<size_t>(got);
    return true;
}

} // namespace

bool openInputFile(Platform& platform, InputFile& file, const std::string& name)
{
    file.name = name;
    file.begin = 0;
    file.end = 0;
    file.delivered = 0;
    file.forwardOnly = false;
    file.nextReadBytes = 0;
    file.handle = NO_FILE;
    if (!file.buffer)
        file.buffer.reset(new (std::nothrow) uint8_t[INPUT_BUFFER_BYTES]);
    if (!file.buffer)
        return false;
    file.handle = platform.openRead(name);
    if (file.handle == NO_FILE)
        return false;
    file.identity = platform.identifyFile(file.handle);
    return true;
}

bool readBytes(Platform& platform, InputFile& file, uint8_t* destination, size_t count)
{
    while (count > 0) {
        if (file.begin == file.end && !refill(platform, file))
            return false;
        size_t n = std::min(count, file.end - file.begin);
        std::memcpy(destination, file.buffer.get() + file.begin, n);
        file.begin += n;
        destination += n;
        count -= n;
    }
    return true;
}

bool skipBytes(Platform& platform, InputFile& file, size_t count)
{
    while (count > 0) {
        if (file.begin == file.end && !refill(platform, file))
            return false;
        size_t n = std::min(count, file.end - file.begin);
        file.begin += n;
        count -= n;
    }
    return true;
}

bool takeBuffered(Platform& platform, InputFile& file, const uint8_t*& bytes, size_t& count)
{
    if (file.begin == file.end && !refill(platform, file))
        return false;
    bytes = file.buffer.get() + file.begin;
    count = file.end - file.begin;
    file.begin = file.end;
    return true;
}

int readByte(Platform& platform, InputFile& file)
{
    uint8_t byte = 0;
    return readBytes(platform, file, &byte, 1) ? byte : -1;
}

bool seekInput(Platform& platform, InputFile& file, uint64_t position)
{
    const uint64_t current = file.delivered - (file.end - file.begin);
    if (platform.seekFile(file.handle, position)) {
        file.begin = 0;
        file.end = 0;
        file.delivered = position;
        return true;
    }
    // A stream cannot seek: back within the bytes still in the buffer, or
    // forward by reading.
    file.forwardOnly = true;
    const uint64_t bufferStart = file.delivered - file.end;
    if (position < current) {
        if (position < bufferStart)
            return false;
        file.begin = static_cast<size_t>(position - bufferStart);
        return true;
    }
    uint64_t ahead = position - current;
    return ahead <= SIZE_MAX && skipBytes(platform, file, static_cast<size_t>(ahead));
}

bool inputCanSeek(Platform& platform, InputFile& file)
{
    // To the position the system stands at already: a seek that succeeds
    // changes nothing, and the buffer stays as it is.
    return platform.seekFile(file.handle, file.delivered);
}

void closeInput(Platform& platform, InputFile& file)
{
    if (file.handle != NO_FILE)
        platform.closeFile(file.handle);
    file.handle = NO_FILE;
}

bool readBytesInPlace(Platform& platform, InputFile& file, size_t count, uint8_t* spare,
                      const uint8_t*& line)
{
    if (file.end - file.begin >= count) {
        line = file.buffer.get() + file.begin;
        file.begin += count;
        return true;
    }
    line = spare;
    return readBytes(platform, file, spare, count);
}

void peekBytes(Platform& platform, InputFile& file, size_t count, const uint8_t*& bytes,
               size_t& available)
{
    count = std::min(count, INPUT_BUFFER_BYTES - RETAINED_BYTES);
    while (file.end - file.begin < count && refill(platform, file)) {
    }
    bytes = file.buffer.get() + file.begin;
    available = std::min(count, file.end - file.begin);
}

} // namespace dithra

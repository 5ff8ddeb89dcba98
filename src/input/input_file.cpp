#include "input/input_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace dithra {

namespace {

// Refills the buffer; false when nothing more can be read.
bool refill(Platform& platform, InputFile& file)
{
    file.begin = 0;
    file.end = 0;
    ptrdiff_t got = platform.readFile(file.handle, file.buffer.get(), INPUT_BUFFER_BYTES);
    if (got <= 0)
        return false;
    file.end = static_cast<size_t>(got);
    file.delivered += file.end;
    return true;
}

} // namespace

bool openInputFile(Platform& platform, InputFile& file, const std::string& name)
{
    file.name = name;
    file.begin = 0;
    file.end = 0;
    file.delivered = 0;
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

size_t readUpTo(Platform& platform, InputFile& file, uint8_t* destination, size_t count)
{
    size_t done = 0;
    while (done < count) {
        if (file.begin == file.end && !refill(platform, file))
            break;
        size_t n = std::min(count - done, file.end - file.begin);
        std::memcpy(destination + done, file.buffer.get() + file.begin, n);
        file.begin += n;
        done += n;
    }
    return done;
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
    // A stream cannot seek: back within the bytes still in the buffer (to
    // the start of a PNG or JPEG after its first bytes were judged), or
    // forward by reading.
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

uint64_t inputPosition(const InputFile& file) { return file.delivered - (file.end - file.begin); }

bool seekInputBuffered(Platform& platform, InputFile& file, uint64_t position)
{
    const uint64_t bufferStart = file.delivered - file.end;
    if (position >= bufferStart && position <= file.delivered) {
        file.begin = static_cast<size_t>(position - bufferStart);
        return true;
    }
    return seekInput(platform, file, position);
}

bool inputSeeks(Platform& platform, InputFile& file)
{
    return platform.seekFile(file.handle, file.delivered);
}

uint64_t seekableInputSize(Platform& platform, InputFile& file)
{
    // The size is n when a byte stands at n - 1 and none at n: bracketed
    // by doubling, then narrowed by halving.
    auto byteAt = [&](uint64_t position) {
        uint8_t byte = 0;
        return platform.seekFile(file.handle, position) && platform.readFile(file.handle, &byte, 1) == 1;
    };
    uint64_t least = 0;  // the size is at least this
    uint64_t most = 0;   // and at most this
    while (byteAt(most)) {
        least = most + 1;
        if (most > UINT64_MAX / 4)
            break;
        most = 2 * most + 1;
    }
    while (least < most) {
        const uint64_t middle = least + (most - least + 1) / 2;
        if (byteAt(middle - 1))
            least = middle;
        else
            most = middle - 1;
    }
    // The operating system back where the buffer's bytes end.
    platform.seekFile(file.handle, file.delivered);
    return least;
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
    count = std::min(count, INPUT_BUFFER_BYTES);
    if (file.end - file.begin < count && file.begin > 0) {
        // The unread bytes to the front, so the rest fits behind them.
        std::memmove(file.buffer.get(), file.buffer.get() + file.begin, file.end - file.begin);
        file.end -= file.begin;
        file.begin = 0;
    }
    while (file.end - file.begin < count) {
        ptrdiff_t got = platform.readFile(file.handle, file.buffer.get() + file.end, INPUT_BUFFER_BYTES - file.end);
        if (got <= 0)
            break;
        file.end += static_cast<size_t>(got);
        file.delivered += static_cast<size_t>(got);
    }
    bytes = file.buffer.get() + file.begin;
    available = std::min(count, file.end - file.begin);
}

} // namespace dithra

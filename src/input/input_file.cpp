#include "input/input_file.h"

#include "core/buffers.h"
#include "text/file_names.h"
#include "input/bmp_reader.h"
#include "input/q0_reader.h"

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

void closeInput(Platform& platform, InputFile& file)
{
    if (file.handle != NO_FILE)
        platform.closeFile(file.handle);
    file.handle = NO_FILE;
}

Status openInput(Platform& platform, const std::string& inputName, InputFile& file,
                 SourceInfo& source)
{
    source.format = upperExtension(inputName) == ".Q0" ? SourceFormat::Q0 : SourceFormat::BMP;
    if (!openInputFile(platform, file, inputName))
        return file.buffer ? fail(RunError::CANT_OPEN, inputName) : fail(RunError::NOT_ENOUGH_MEMORY);
    if (source.format == SourceFormat::Q0)
        return readQ0Size(platform, file, source);
    return readBmpHeader(platform, file, source);
}

Status checkSourceSize(const InputFile& file, const SourceInfo& source)
{
    if (source.srcWidth > MAX_SOURCE_WIDTH)
        return fail(RunError::TOO_LARGE_X_SIZE, file.name);
    if (source.srcWidth <= 0 || source.srcHeight <= 0)
        return fail(RunError::BAD_PICTURE_SIZE, file.name);
    return {};
}

void computeLineBytes(SourceInfo& source)
{
    unsigned width = static_cast<unsigned>(source.srcWidth);
    unsigned bytes = 0;
    if (source.format == SourceFormat::Q0)
        bytes = 3 * width;
    else if (source.bitsPerPixel == 1)
        bytes = (((width + 7) / 8) + 3) / 4 * 4;
    else if (source.bitsPerPixel == 4)
        bytes = (((width + 1) / 2) + 3) / 4 * 4;
    else if (source.bitsPerPixel == 8)
        bytes = ((width + 3) / 4) * 4;
    else
        bytes = ((3 * width + 3) / 4) * 4;
    source.srcLineBytes = static_cast<uint16_t>(bytes);
}

Status seekFirstLine(Platform& platform, InputFile& file, const SourceInfo& source)
{
    // Kept in 64 bits: an offset near 2^32 behind the prefix points beyond
    // the file, not back to its start.
    uint64_t position = source.format == SourceFormat::Q0 ? 0 : uint64_t{source.dataOffset} + source.fileBase;
    if (!seekInput(platform, file, position))
        return fail(RunError::ABNORMAL_END, file.name);
    return {};
}

Status readSourceLine(Platform& platform, InputFile& file, const SourceInfo& source,
                      uint8_t* rawLine)
{
    if (!readBytes(platform, file, rawLine, source.srcLineBytes))
        return fail(RunError::ABNORMAL_END, file.name);
    return {};
}

Status readSourceLineInPlace(Platform& platform, InputFile& file, const SourceInfo& source,
                             uint8_t* rawLine, const uint8_t*& line)
{
    const size_t count = source.srcLineBytes;
    if (file.end - file.begin >= count) {
        line = file.buffer.get() + file.begin;
        file.begin += count;
        return {};
    }
    line = rawLine;
    return readSourceLine(platform, file, source, rawLine);
}

Status skipSourceLine(Platform& platform, InputFile& file, const SourceInfo& source)
{
    if (!skipBytes(platform, file, source.srcLineBytes))
        return fail(RunError::ABNORMAL_END, file.name);
    return {};
}

} // namespace dithra

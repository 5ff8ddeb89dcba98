#include "input/input_file.h"

#include "text/file_names.h"
#include "input/bmp_reader.h"
#include "input/q0_reader.h"

#include <algorithm>
#include <cstring>

namespace dithra {

namespace {

// Refills the buffer; false when nothing more can be read.
bool refill(Platform& platform, InputFile& file)
{
    file.begin = 0;
    file.end = 0;
    ptrdiff_t got = platform.readFile(file.handle, file.buffer.data(), file.buffer.size());
    if (got <= 0)
        return false;
    file.end = static_cast<size_t>(got);
    return true;
}

} // namespace

bool openInputFile(Platform& platform, InputFile& file, const std::string& name)
{
    file.handle = platform.openRead(name);
    file.buffer.resize(INPUT_BUFFER_BYTES);
    file.begin = 0;
    file.end = 0;
    return file.handle != NO_FILE;
}

bool readBytes(Platform& platform, InputFile& file, uint8_t* destination, size_t count)
{
    while (count > 0) {
        if (file.begin == file.end && !refill(platform, file))
            return false;
        size_t n = std::min(count, file.end - file.begin);
        std::memcpy(destination, file.buffer.data() + file.begin, n);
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

int readByte(Platform& platform, InputFile& file)
{
    uint8_t byte = 0;
    return readBytes(platform, file, &byte, 1) ? byte : -1;
}

bool seekInput(Platform& platform, InputFile& file, uint64_t position)
{
    file.begin = 0;
    file.end = 0;
    return platform.seekFile(file.handle, position);
}

void closeInput(Platform& platform, InputFile& file)
{
    if (file.handle != NO_FILE)
        platform.closeFile(file.handle);
    file.handle = NO_FILE;
}

Status openInput(Platform& platform, ConversionSettings& settings, const std::string& inputName,
                 InputFile& file, SourceInfo& source)
{
    settings.q0Input = upperExtension(inputName) == ".Q0";
    if (!openInputFile(platform, file, inputName))
        return fail(RunError::CANT_OPEN, inputName);
    if (settings.q0Input)
        return readQ0Size(platform, inputName, source);
    return readBmpHeader(platform, file, source, inputName);
}

void computeLineBytes(SourceInfo& source, bool q0Input)
{
    unsigned width = static_cast<unsigned>(source.srcWidth);
    unsigned bytes = 0;
    if (q0Input)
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

Status seekFirstLine(Platform& platform, InputFile& file, const SourceInfo& source, bool q0Input,
                     const std::string& inputName)
{
    // Kept in 64 bits: an offset near 2^32 behind the prefix points beyond
    // the file, not back to its start.
    uint64_t position = q0Input ? 0 : uint64_t{source.dataOffset} + source.fileBase;
    if (!seekInput(platform, file, position))
        return fail(RunError::ABNORMAL_END, inputName);
    return {};
}

Status readSourceLine(Platform& platform, InputFile& file, const SourceInfo& source,
                      uint8_t* rawLine, const std::string& inputName)
{
    if (!readBytes(platform, file, rawLine, source.srcLineBytes))
        return fail(RunError::ABNORMAL_END, inputName);
    return {};
}

Status readSourceLineInPlace(Platform& platform, InputFile& file, const SourceInfo& source,
                             uint8_t* rawLine, const uint8_t*& line, const std::string& inputName)
{
    const size_t count = source.srcLineBytes;
    if (file.end - file.begin >= count) {
        line = file.buffer.data() + file.begin;
        file.begin += count;
        return {};
    }
    line = rawLine;
    return readSourceLine(platform, file, source, rawLine, inputName);
}

Status skipSourceLine(Platform& platform, InputFile& file, const SourceInfo& source,
                      const std::string& inputName)
{
    if (!skipBytes(platform, file, source.srcLineBytes))
        return fail(RunError::ABNORMAL_END, inputName);
    return {};
}

} // namespace dithra

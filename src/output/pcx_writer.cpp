#include "output/pcx_writer.h"

#include "core/byte_order.h"

#include <array>
#include <cstring>

namespace dithra {

namespace {

using PcxHeader = std::array<uint8_t, PCX_HEADER_BYTES>;

constexpr PcxHeader makeHeaderTemplate()
{
    PcxHeader header{};
    header[0] = PCX_MANUFACTURER;
    header[1] = 5;   // version
    header[2] = 1;   // run-length encoding
    header[3] = 1;   // bits per pixel in each plane
    for (size_t i = 16; i < 19; ++i)
        header[i] = 255;  // colour 0 white; colour 1 (offsets 19-21) stays black
    header[65] = 1;  // planes
    header[68] = 1;  // palette type
    return header;
}

// The header without -i; the frame fields are filled in on every write.
constexpr PcxHeader PCX_HEADER_TEMPLATE = makeHeaderTemplate();

void putWord(PcxHeader& header, size_t offset, unsigned value)
{
    writeLittle16(header.data() + offset, static_cast<uint16_t>(value));
}

size_t emitRun(uint8_t value, unsigned count, uint8_t* destination, size_t length)
{
    if (count == 1 && value < 0xC0) {
        destination[length] = value;
        return length + 1;
    }
    destination[length] = static_cast<uint8_t>(0xC0 + count);
    destination[length + 1] = value;
    return length + 2;
}

// Creating the file and each write are remembered until the row's test.
struct OutputFile {
    Platform& platform;
    FileHandle handle = NO_FILE;
    bool failed = false;

    void write(const uint8_t* bytes, size_t count)
    {
        if (handle == NO_FILE) {
            failed = true;
            return;
        }
        ptrdiff_t stored = platform.writeFile(handle, bytes, count);
        if (stored < 0 || static_cast<size_t>(stored) != count)
            failed = true;
    }
};

Status abandonOutput(Platform& platform, const OutputFile& file, const std::string& outputName)
{
    if (file.handle != NO_FILE)
        platform.discardOutput(file.handle);
    return fail(RunError::CANT_WRITE, outputName);
}

} // namespace

size_t encodeRow(const uint8_t* row, unsigned lastByteIndex, uint8_t* destination)
{
    size_t length = 0;
    uint8_t current = row[0];
    unsigned count = 1;
    for (unsigned i = 1; i <= lastByteIndex; ++i) {
        uint8_t b = row[i];
        if (b == current) {
            if (++count == MAX_RUN) {
                length = emitRun(current, count, destination, length);
                count = 0;
            }
            continue;
        }
        if (count > 0)
            length = emitRun(current, count, destination, length);
        current = b;
        count = 1;
    }
    if (count > 0)
        length = emitRun(current, count, destination, length);
    return length;
}

Status writePcx(Platform& platform, const RunBuffers& buffers, const Geometry& geometry,
                bool bandedHeader, const std::string& outputName)
{
    PcxHeader header = PCX_HEADER_TEMPLATE;
    putWord(header, 8, geometry.outWidth - 1u);
    putWord(header, 10, geometry.outHeight - 1u);
    putWord(header, 12, geometry.outWidth);
    putWord(header, 14, geometry.outHeight);
    putWord(header, 66, (geometry.outWidth + 7u) / 8);

    // Written beside the target and put in its place only once complete:
    // a failure anywhere leaves the target as it was and nothing else.
    OutputFile file{platform, platform.openOutput(outputName, bandedHeader)};
    file.write(header.data(), header.size());

    uint8_t codeLine[MONO_ROW_BYTES];
    uint8_t rleLine[RLE_LINE_BYTES];
    uint16_t bandBytes = 0;
    for (unsigned y = 0; y < geometry.outHeight; ++y) {
        std::memcpy(codeLine, monoRow(buffers, y), geometry.lastByteIndex + 1u);
        size_t length = encodeRow(codeLine, geometry.lastByteIndex, rleLine);
        bandBytes = static_cast<uint16_t>(bandBytes + length);
        unsigned band = y / BAND_ROWS;
        if (y % BAND_ROWS == BAND_ROWS - 1 && band < BAND_TABLE_ENTRIES) {
            putWord(header, BAND_TABLE_OFFSET + 2 * band, bandBytes);
            bandBytes = 0;
        }
        file.write(rleLine, length);
        if (file.failed)
            return abandonOutput(platform, file, outputName);
    }

    // The signature goes in only once every row is written, so a file cut
    // short never carries it.
    if (bandedHeader) {
        std::memcpy(header.data() + SIGNATURE_OFFSET, "PCXX", 4);
        if (!platform.seekFile(file.handle, 0))
            file.failed = true;
        file.write(header.data(), header.size());
        if (file.failed)
            return abandonOutput(platform, file, outputName);
    }
    // A failing close is a failed write like any other (a network disk or
    // a full one may report it only here).
    if (!platform.commitOutput(file.handle))
        return fail(RunError::CANT_WRITE, outputName);
    return {};
}

} // namespace dithra

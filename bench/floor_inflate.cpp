// The floor of the bilevel PNG benchmark: the picture data of a PNG file
// inflated with zlib alone, nothing done with the rows, read from the
// file in 64 KiB pieces as dithra reads.
//
//   floor_inflate FILE
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// PNG stores its numbers most significant byte first. Joining the bytes by shifts gives the same
// value on a host of either byte order: 00 00 01 02 becomes 258.
uint32_t bigEndian(const unsigned char* b)
{
    // A byte is widened before the shift because it would otherwise promote to int, where 0x80 <<
    // 24 does not fit.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 2;
    static char buffer[64 * 1024];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    unsigned char head[8];
    if (std::fread(head, 1, 8, file) != 8)
        return 1;
    z_stream zlib{};
    inflateInit(&zlib);
    std::vector<unsigned char> in(32 * 1024), out(64 * 1024);
    uint64_t total = 0;
    int result = Z_OK;
    // Eight bytes open a chunk: four of length, four of type.
    while (result != Z_STREAM_END && std::fread(head, 1, 8, file) == 8) {
        uint32_t length = bigEndian(head);
        const bool data = std::memcmp(head + 4, "IDAT", 4) == 0;
        // A chunk longer than the input buffer is taken in pieces: 70,000 bytes go as 32,768,
        // 32,768 and 4,464.
        while (length > 0) {
            const size_t piece = length < in.size() ? length : in.size();
            if (std::fread(in.data(), 1, piece, file) != piece)
                return 1;
            length -= static_cast<uint32_t>(piece);
            if (!data)
                continue;
            zlib.next_in = in.data();
            zlib.avail_in = static_cast<uInt>(piece);
            // A piece can inflate to more than the output buffer holds, so inflate runs again on
            // the same input, overwriting the earlier output.
            while (zlib.avail_in > 0 && result != Z_STREAM_END) {
                zlib.next_out = out.data();
                zlib.avail_out = static_cast<uInt>(out.size());
                result = inflate(&zlib, Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END)
                    return 1;
                total += out.size() - zlib.avail_out;
            }
        }
        // Steps over the chunk's CRC.
        std::fseek(file, 4, SEEK_CUR);
    }
    inflateEnd(&zlib);
    std::fclose(file);
    return result == Z_STREAM_END && total > 0 ? 0 : 1;
}

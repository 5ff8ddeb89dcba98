// The cost of reading a file: 6,144-byte freads (one stored line of the
// widest 24-bit picture), touching nothing, or with "--sum" also adding up
// every byte, so the bytes must reach the processor.
//
//   floor_read FILE [--sum]
#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const bool sum = argc > 2 && std::strcmp(argv[2], "--sum") == 0;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 2;
    static unsigned char line[6144];
    uint64_t total = 0;
    size_t got = 0;
    while ((got = std::fread(line, 1, sizeof line, file)) > 0) {
        if (sum) {
            for (size_t i = 0; i < got; ++i)
                total += line[i];
        }
    }
    std::fclose(file);
    // The sum decides the exit code, so the loop cannot be left out.
    return sum && total == 1 ? 1 : 0;
}

// The floor of the QOI benchmark: a QOI file decoded by libqoi alone, the
// least the library needs: the whole file read into memory with one fread,
// then decoded into the pixels of its own channels.
//
//   floor_qoi FILE
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
#include <qoi.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 2;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    const bool read = data != nullptr && std::fread(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!read)
        return 2;
    qoi_desc description{};
    auto* pixels = static_cast<unsigned char*>(qoi_decode(data, static_cast<int>(size), &description, 0));
    std::free(data);
    if (pixels == nullptr)
        return 1;
    const size_t bytes = size_t{description.width} * description.height * description.channels;
    uint64_t total = 0;
    for (size_t i = 0; i < bytes; i += 4096)
        total += pixels[i];
    std::free(pixels);
    // The sum decides the exit code, so the pixels cannot be left undecoded.
    return total == 1 ? 1 : 0;
}

// Whole conversions in memory, compared by their PCX files: the tests of
// every picture format check that a file converts to the very PCX of the
// Q0 picture of the same pixels, which the oldest and plainest reader
// places.
#pragma once

#include "support/fixtures.h"

#include <map>
#include <string>
#include <vector>

namespace dithra::test {

// The option sets a format is compared under: the default, and the
// placements that read the lines differently (area, turned, cropped,
// sharpened and trimmed).
extern const std::vector<std::vector<std::string>> OPTION_SETS;

struct Outcome {
    int exitCode = -1;
    std::string console;
    Bytes pcx;   // empty when no OUT.pcx was written
};

// Runs "input OUT.pcx options" over the files.
Outcome convert(const std::map<std::string, Bytes>& files, const std::string& input,
                const std::vector<std::string>& options, uint64_t freeBytes = 64u << 20);

// The same run with the input read as from a pipe: it cannot seek, and no
// read brings more than chunk bytes.
Outcome convertFromPipe(const std::map<std::string, Bytes>& files, const std::string& input,
                        const std::vector<std::string>& options, size_t chunk);

// The file gives the same PCX file through a pipe, however its bytes
// arrive (1, 2, 7 or 200 a read), as from the disk.
void expectSameThroughPipes(const std::string& what, const std::string& name, const Bytes& file,
                            const std::vector<std::string>& options = {});

// REF.Q0 holding rgb (top line first, red, green, blue) and its REF.fal.
std::map<std::string, Bytes> q0Files(const Bytes& rgb, uint32_t width, uint32_t height);

// The file converts, under every option set, to the very PCX file of the
// Q0 picture of rgb.
void expectPlacedAsQ0(const std::string& what, const std::string& name, const Bytes& file,
                      const Bytes& rgb, uint32_t width, uint32_t height);

// The same for a file stored bottom line first: the placement samples
// from the first stored line on, so its reference is the 24-bit BMP of rgb
// (rgb itself top line first).
void expectPlacedAsBmp(const std::string& what, const std::string& name, const Bytes& file,
                       const Bytes& rgb, uint32_t width, uint32_t height);

// Pixels as stored and as shown differ in more than the order of their
// lines (mirrored, turned): with -o nothing is resampled, so under -o (and
// turned further by -l, -r) the file converts to the PCX file of the Q0
// picture of what it shows.
void expectShownAsQ0(const std::string& what, const std::string& name, const Bytes& file,
                     const Bytes& rgb, uint32_t width, uint32_t height);

// A refusal (exit code 2, nothing written) with one of the messages
// followed by name.
bool isRefusal(const Outcome& outcome, const std::vector<std::string>& messages, const std::string& name);

} // namespace dithra::test

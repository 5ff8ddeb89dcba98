/*
 * Converts pictures wholly in memory and compares the resulting PCX bytes. convert and
 * convertFromPipe each set up a fresh platform, run the program with the fixed output name OUT.pcx
 * and return exit code, console text and written file. The expect functions first convert a
 * reference that must succeed, then the file under test under the same options, and compare the
 * two outputs; isRefusal judges a single Outcome that should hold no output.
 */
#include "support/conversions.h"

#include "support/bmp_variants.h"

#include <gtest/gtest.h>

#include <set>

namespace dithra::test {

const std::vector<std::vector<std::string>> OPTION_SETS = {{}, {"-q", "-l"}, {"-o", "-r"}, {"-s", "-t"}};

Outcome convert(const std::map<std::string, Bytes>& files, const std::string& input,
                const std::vector<std::string>& options, uint64_t freeBytes)
{
    MemoryPlatform platform;
    platform.files = files;
    platform.freeBytes = freeBytes;
    std::vector<std::string> params{input, "OUT.pcx"};
    params.insert(params.end(), options.begin(), options.end());
    RunResult run = runWith(platform, params);
    Outcome outcome{run.exitCode, run.console, {}};
    // Looked up with count first, since operator[] alone would add an empty file; a run that wrote
    // nothing leaves pcx empty.
    if (platform.files.count("OUT.pcx"))
        outcome.pcx = platform.files["OUT.pcx"];
    return outcome;
}

namespace {

// The input as a pipe: opened as any file, but no seek on it succeeds.
struct PipePlatform : MemoryPlatform {
    std::string pipeName;
    std::set<FileHandle> pipes;

    FileHandle openRead(const std::string& name) override
    {
        FileHandle handle = MemoryPlatform::openRead(name);
        // Failed opens are kept out, so NO_FILE never counts as a pipe.
        if (name == pipeName && handle != NO_FILE)
            pipes.insert(handle);
        return handle;
    }
    bool seekFile(FileHandle file, uint64_t position) override
    {
        // A pipe's handle is refused before the base class is asked, so its read position does not
        // move.
        return pipes.count(file) == 0 && MemoryPlatform::seekFile(file, position);
    }
};

} // namespace

Outcome convertFromPipe(const std::map<std::string, Bytes>& files, const std::string& input,
                        const std::vector<std::string>& options, size_t chunk)
{
    PipePlatform platform;
    platform.files = files;
    platform.pipeName = input;
    platform.readChunk = chunk;
    std::vector<std::string> params{input, "OUT.pcx"};
    params.insert(params.end(), options.begin(), options.end());
    RunResult run = runWith(platform, params);
    Outcome outcome{run.exitCode, run.console, {}};
    if (platform.files.count("OUT.pcx"))
        outcome.pcx = platform.files["OUT.pcx"];
    return outcome;
}

void expectSameThroughPipes(const std::string& what, const std::string& name, const Bytes& file,
                            const std::vector<std::string>& options)
{
    Outcome fromFile = convert({{name, file}}, name, options);
    // A failed reference ends the check here: with no output on either side, the comparison below
    // would hold for two empty files.
    ASSERT_EQ(fromFile.exitCode, 0) << what << fromFile.console;
    // Small reads split headers and multi-byte values: at 7 bytes a read, a 4-byte value at offset
    // 4 can arrive in two pieces.
    for (size_t chunk : {1u, 2u, 7u, 200u}) {
        Outcome piped = convertFromPipe({{name, file}}, name, options, chunk);
        EXPECT_EQ(piped.exitCode, 0) << what << ", " << chunk << " bytes a read: " << piped.console;
        EXPECT_TRUE(piped.pcx == fromFile.pcx) << what << ", " << chunk << " bytes a read";
    }
}

std::map<std::string, Bytes> q0Files(const Bytes& rgb, uint32_t width, uint32_t height)
{
    std::string fal = "made by the tests\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n";
    return {{"REF.Q0", rgb}, {"REF.fal", Bytes(fal.begin(), fal.end())}};
}

// The file converts, under every option set, to the very PCX file of the
// Q0 picture of rgb.
void expectPlacedAsQ0(const std::string& what, const std::string& name, const Bytes& file,
                      const Bytes& rgb, uint32_t width, uint32_t height)
{
    for (const auto& options : OPTION_SETS) {
        Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", options);
        ASSERT_EQ(reference.exitCode, 0) << what << reference.console;
        Outcome ours = convert({{name, file}}, name, options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        EXPECT_TRUE(ours.pcx == reference.pcx) << what << " with " << options.size() << " options";
    }
}

void expectPlacedAsBmp(const std::string& what, const std::string& name, const Bytes& file,
                       const Bytes& rgb, uint32_t width, uint32_t height)
{
    BmpPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    // rgb needs 3 * width * height bytes. With width 10, the pixel x = 2, y = 1 starts at 3 * (10
    // + 2) = 36.
    picture.rgb = [&rgb, width](int x, int y) {
        const size_t at = 3 * (static_cast<size_t>(y) * width + static_cast<size_t>(x));
        return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
    };
    // The other fields keep their defaults, so the lines are uncompressed and stored bottom first.
    const Bytes bmp = makeBmpVariant(picture, BmpVariant{40, 24});
    for (const auto& options : OPTION_SETS) {
        Outcome reference = convert({{"REF.bmp", bmp}}, "REF.bmp", options);
        ASSERT_EQ(reference.exitCode, 0) << what << reference.console;
        Outcome ours = convert({{name, file}}, name, options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        EXPECT_TRUE(ours.pcx == reference.pcx) << what << " with " << options.size() << " options";
    }
}

void expectShownAsQ0(const std::string& what, const std::string& name, const Bytes& file,
                     const Bytes& rgb, uint32_t width, uint32_t height)
{
    // OPTION_SETS does not fit here, since only one of its sets has -o.
    const std::vector<std::vector<std::string>> turns = {{"-o"}, {"-o", "-l"}, {"-o", "-r", "-s"}};
    for (const auto& options : turns) {
        Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", options);
        ASSERT_EQ(reference.exitCode, 0) << what << reference.console;
        Outcome ours = convert({{name, file}}, name, options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        EXPECT_TRUE(ours.pcx == reference.pcx) << what << " with " << options.size() << " options";
    }
}

bool isRefusal(const Outcome& outcome, const std::vector<std::string>& messages, const std::string& name)
{
    // The exit code alone is not enough: a run that left output behind is no refusal.
    if (outcome.exitCode != 2 || !outcome.pcx.empty())
        return false;
    // Bell, message, name and line end must stand together, so a message brings its own separator:
    // "Bad " and "A.bmp" match "\aBad A.bmp\r\n". An empty list never matches.
    for (const std::string& message : messages)
        if (outcome.console.find("\a" + message + name + "\r\n") != std::string::npos)
            return true;
    return false;
}

} // namespace dithra::test

#include "support/conversions.h"

#include "support/bmp_variants.h"

#include <gtest/gtest.h>

namespace dithra::test {

const std::vector<std::vector<std::string>> OPTION_SETS = {{}, {"-q", "-l"}, {"-o", "-r"}, {"-s", "-t"}};

const std::vector<size_t> PIPE_CHUNKS = {1, 2, 7, 200};

namespace {

Outcome runOver(MemoryPlatform& platform, const std::string& input, const std::vector<std::string>& options)
{
    std::vector<std::string> params{input, "OUT.pcx"};
    params.insert(params.end(), options.begin(), options.end());
    RunResult run = runWith(platform, params);
    Outcome outcome{run.exitCode, run.console, {}};
    if (platform.files.count("OUT.pcx"))
        outcome.pcx = platform.files["OUT.pcx"];
    return outcome;
}

} // namespace

Outcome convert(const std::map<std::string, Bytes>& files, const std::string& input,
                const std::vector<std::string>& options, uint64_t freeBytes)
{
    MemoryPlatform platform;
    platform.files = files;
    platform.freeBytes = freeBytes;
    return runOver(platform, input, options);
}

Outcome convertPiped(const std::map<std::string, Bytes>& files, const std::string& input,
                     const std::vector<std::string>& options, size_t chunk)
{
    MemoryPlatform platform;
    platform.files = files;
    platform.inputsArePipes = true;
    platform.readChunk = chunk;
    return runOver(platform, input, options);
}

void expectSameThroughPipes(const std::string& what, const std::string& name, const Bytes& file,
                            const std::vector<std::string>& options)
{
    const std::vector<std::vector<std::string>> sets =
        options.empty() ? OPTION_SETS : std::vector<std::vector<std::string>>{options};
    for (const auto& set : sets) {
        Outcome fromFile = convert({{name, file}}, name, set);
        ASSERT_EQ(fromFile.exitCode, 0) << what << fromFile.console;
        for (size_t chunk : PIPE_CHUNKS) {
            Outcome piped = convertPiped({{name, file}}, name, set, chunk);
            EXPECT_EQ(piped.exitCode, 0) << what << " in pieces of " << chunk << ": " << piped.console;
            EXPECT_TRUE(piped.pcx == fromFile.pcx) << what << " in pieces of " << chunk << " with "
                                                   << set.size() << " options";
        }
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
    picture.rgb = [&rgb, width](int x, int y) {
        const size_t at = 3 * (static_cast<size_t>(y) * width + static_cast<size_t>(x));
        return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
    };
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
    const std::vector<std::vector<std::string>> turns = {{"-o"}, {"-o", "-l"}, {"-o", "-r", "-s"}};
    for (const auto& options : turns) {
        Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", options);
        ASSERT_EQ(reference.exitCode, 0) << what << reference.console;
        Outcome ours = convert({{name, file}}, name, options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        EXPECT_TRUE(ours.pcx == reference.pcx) << what << " with " << options.size() << " options";
    }
}

void expectConvertsAs(const std::string& what, const Bytes& file, const std::map<std::string, Bytes>& reference,
                      const std::string& referenceName)
{
    const std::vector<std::vector<std::string>> optionSets = {{}, {"-q", "-l"}, {"-o", "-r"}, {"-s", "-b"}};
    for (const auto& options : optionSets) {
        Outcome expected = convert(reference, referenceName, options);
        ASSERT_EQ(expected.exitCode, 0) << what << expected.console;
        Outcome ours = convert({{"PIC.bmp", file}}, "PIC.bmp", options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        EXPECT_TRUE(ours.pcx == expected.pcx) << what << ", " << options.size() << " options";
    }
}

bool isRefusal(const Outcome& outcome, const std::vector<std::string>& messages, const std::string& name)
{
    if (outcome.exitCode != 2 || !outcome.pcx.empty())
        return false;
    for (const std::string& message : messages)
        if (outcome.console.find("\a" + message + name + "\r\n") != std::string::npos)
            return true;
    return false;
}

} // namespace dithra::test

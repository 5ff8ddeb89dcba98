// Where a run's picture goes, decided over the in-memory platform: the
// output that reaches the input or its size file by another name, the
// target that is no picture, folders and streams as outputs and inputs,
// and the names the console shows. Each case checks the console, the exit
// code and every file afterwards.
#include "support/fixtures.h"
#include "text/file_names.h"

#include <gtest/gtest.h>

#include <functional>

namespace dithra::test {

namespace {

Bytes picture()
{
    return makeGrayBmp(16, 16, [](int x, int y) { return static_cast<uint8_t>(x * 16 + y); });
}

const std::string PHASES = " Mapping .\r\n Dithering .............\r\n Coding .............\r\n";

std::string converting(const std::string& input, const std::string& output)
{
    return bannerLine() + " Convert: " + input + " -> " + output + "\r\n" + PHASES;
}

std::string refusal(const std::string& message)
{
    return bannerLine() + "\a error: " + message + "\r\n";
}

// The separator the host puts between a folder and a name.
const std::string SEPARATOR(1, HOST_NAME_RULES.separators.front());
const std::string IN_FOLDER = "out" + SEPARATOR + "PIC.pcx";

struct Case {
    const char* name;
    std::function<void(MemoryPlatform&)> prepare;
    std::vector<std::string> params;
    std::string console;
    int exitCode;
    const char* written;  // the file that gets the picture; nullptr: none
};

const std::vector<Case> CASES = {
    {"SameName", [](MemoryPlatform&) {}, {"PIC.bmp", "PIC.bmp"},
     refusal("Output would overwrite the input PIC.bmp"), 2, nullptr},
    {"LinkToTheInput", [](MemoryPlatform& p) { p.links["PIC.pcx"] = "PIC.bmp"; }, {"PIC"},
     refusal("Output would overwrite the input PIC.pcx"), 2, nullptr},
    {"InputThroughALink", [](MemoryPlatform& p) { p.links["ALIAS.bmp"] = "PIC.bmp"; }, {"ALIAS", "PIC.bmp"},
     refusal("Output would overwrite the input PIC.bmp"), 2, nullptr},
    {"SizeFile",
     [](MemoryPlatform& p) {
         p.files["Q.Q0"] = makeQ0(16, 16, [](int x, int) { return Rgb{uint8_t(x * 16), 0, 0}; });
         std::string size = "t\r\n16 16\r\n";
         p.files["Q.fal"].assign(size.begin(), size.end());
     },
     {"Q.Q0", "Q.fal"}, refusal("Output would overwrite the input Q.fal"), 2, nullptr},
    {"NoPicture", [](MemoryPlatform& p) { p.files["DOG.bmp"] = picture(); }, {"PIC", "DOG.bmp"},
     refusal("Output would overwrite a non-PCX file DOG.bmp"), 2, nullptr},
    {"EarlierPicture", [](MemoryPlatform& p) { p.files["PIC.pcx"] = {0x0A, 1, 2}; }, {"PIC"},
     converting("PIC.bmp", "PIC.pcx"), 0, "PIC.pcx"},
    {"EmptyFile", [](MemoryPlatform& p) { p.files["PIC.pcx"] = {}; }, {"PIC"},
     converting("PIC.bmp", "PIC.pcx"), 0, "PIC.pcx"},
    {"Folder", [](MemoryPlatform& p) { p.folders.insert("out"); }, {"PIC", "out"},
     converting("PIC.bmp", IN_FOLDER), 0, IN_FOLDER.c_str()},
    {"TrailingSeparator", [](MemoryPlatform&) {}, {"sub/PIC", "new/"},
     converting("sub/PIC.bmp", "new/PIC.pcx"), 0, "new/PIC.pcx"},
    {"StreamAsTyped", [](MemoryPlatform& p) { p.streams["pipe"]; }, {"PIC", "pipe"},
     converting("PIC.bmp", "pipe"), 0, nullptr},
    // The preview writes nothing, so nothing is refused.
    {"PreviewNamesNoTarget", [](MemoryPlatform&) {}, {"PIC", "PIC.bmp", "-v"},
     bannerLine() + " View: PIC.bmp\r\n" + PHASES, 0, nullptr},
    {"ControlCharacters", [](MemoryPlatform& p) { p.files["a\x1b[2Jb.bmp"] = picture(); }, {"a\x1b[2Jb"},
     converting("a\\x1b[2Jb.bmp", "a\\x1b[2Jb.pcx"), 0, "a\x1b[2Jb.pcx"},
    {"Version", [](MemoryPlatform&) {}, {"--version", "PIC"}, bannerLine(), 0, nullptr},
};

} // namespace

TEST(OutputTarget, WhereThePictureGoesAndWhatIsRefused)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        MemoryPlatform platform;
        platform.files["PIC.bmp"] = picture();
        platform.files["sub/PIC.bmp"] = picture();
        c.prepare(platform);
        const auto before = platform.files;
        RunResult result = runWith(platform, c.params);
        EXPECT_EQ(result.console, c.console);
        EXPECT_EQ(result.exitCode, c.exitCode);
        auto expected = before;
        if (c.written != nullptr) {
            ASSERT_EQ(platform.files.count(c.written), 1u);
            expected[c.written] = platform.files[c.written];
            EXPECT_EQ(decodePcxRows(platform.files[c.written]).size(), 200u);
        }
        EXPECT_EQ(platform.files, expected);
        EXPECT_EQ(platform.openTemporaries(), 0u);
    }
}

TEST(OutputTarget, StreamGetsThePictureDirectly)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = picture();
    platform.streams["pipe"];
    ASSERT_EQ(runWith(platform, {"PIC", "pipe"}).exitCode, 0);
    MemoryPlatform file;
    file.files["PIC.bmp"] = picture();
    ASSERT_EQ(runWith(file, {"PIC", "OUT"}).exitCode, 0);
    EXPECT_EQ(platform.streams["pipe"], file.files["OUT.pcx"]);
}

} // namespace dithra::test

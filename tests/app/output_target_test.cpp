// Where a run's picture goes, decided over the in-memory platform: the
// output that reaches the input or its size file by another name, the
// target that is no picture, folders and streams as outputs and inputs,
// and the names the console shows. Each case checks the console, the exit
// code and every file afterwards.
#include "app/output_target.h"
#include "support/fixtures.h"
#include "support/pcx_expect.h"
#include "text/file_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

namespace dithra::test {

namespace {

Bytes picture()
{
    // The values run from 0 at the top left to 15 * 16 + 15 = 255 at the bottom right, so each
    // gray level occurs exactly once and the sum never exceeds a byte.
    return makeGrayBmp(16, 16, [](int x, int y) { return static_cast<uint8_t>(x * 16 + y); });
}

// One dot stands for each 16 lines begun: the 16 source lines give one for the mapping, and the
// 200 rows of the default frame give (200 + 15) / 16 = 13 for the other two phases.
const std::string PHASES = " Mapping .\r\n Dithering .............\r\n Coding .............\r\n";

// Both names are expected as the console shows them, with extensions added and control characters
// escaped, which may differ from the keys in the platform's file map.
std::string converting(const std::string& input, const std::string& output)
{
    return bannerLine() + " Convert: " + input + " -> " + output + "\r\n" + PHASES;
}

// There is no " Convert:" line between the banner and the message, so a case that uses this also
// checks that the refusal comes before the conversion is announced.
std::string refusal(const std::string& message)
{
    return bannerLine() + "\a error: " + message + "\r\n";
}

// A PCX header as another program may have written it, then some bytes.
Bytes pcxOfAnotherProgram(uint8_t version, uint8_t depth)
{
    // Made at its full size and the header copied in: growing the header's
    // vector makes g++ 12 at -O3 warn falsely (-Warray-bounds).
    const Bytes header = expectedPcxHeader(16, 16);
    // The 40 bytes after the 128 of the header are filler. They make the file longer than a bare
    // header, and no test decodes them.
    Bytes bytes(header.size() + 40, 0xC1);
    std::copy(header.begin(), header.end(), bytes.begin());
    // Byte 1 holds the version and byte 3 the bits per pixel; the rest stays as this program
    // writes it, so a case varies just these two fields.
    bytes[1] = version;
    bytes[3] = depth;
    return bytes;
}

Bytes text(const std::string& content)
{
    return Bytes(content.begin(), content.end());
}

// The separator the host puts between a folder and a name.
const std::string SEPARATOR(1, HOST_NAME_RULES.separators.front());
// CASES keeps a pointer to this string's characters, so it has to live as long as the table and
// must not be modified.
const std::string IN_FOLDER = "out" + SEPARATOR + "PIC.pcx";

struct Case {
    const char* name;
    // Runs after the two standard inputs are in place and before the files are recorded, so
    // whatever it adds counts as present before the run.
    std::function<void(MemoryPlatform&)> prepare;
    std::vector<std::string> params;
    std::string console;
    int exitCode;
    // This is the real key in the file map, not the escaped form on the console. It is also
    // nullptr when the picture goes to a stream, because streams are kept apart from the files.
    const char* written;  // the file that gets the picture; nullptr: none
};

// Building the table calls converting(), which reads PHASES, and uses IN_FOLDER. Objects in one
// source file are initialized in the order of their definitions, so the table must stay below
// both.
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
         // The size is taken from the second line; the first is only a title. The case needs a
         // valid pair of Q0 and size file, so that the output name is the one thing to refuse.
         std::string size = "t\r\n16 16\r\n";
         p.files["Q.fal"].assign(size.begin(), size.end());
     },
     {"Q.Q0", "Q.fal"}, refusal("Output would overwrite the input Q.fal"), 2, nullptr},
    {"NoPicture", [](MemoryPlatform& p) { p.files["DOG.bmp"] = picture(); }, {"PIC", "DOG.bmp"},
     refusal("Output would overwrite a non-PCX file DOG.bmp"), 2, nullptr},
    {"EarlierPicture", [](MemoryPlatform& p) { p.files["PIC.pcx"] = pcxOfAnotherProgram(5, 1); }, {"PIC"},
     converting("PIC.bmp", "PIC.pcx"), 0, "PIC.pcx"},
    {"PaintbrushPicture", [](MemoryPlatform& p) { p.files["PIC.pcx"] = pcxOfAnotherProgram(0, 8); }, {"PIC"},
     converting("PIC.bmp", "PIC.pcx"), 0, "PIC.pcx"},
    // Its first byte is the manufacturer tag, and it is still no picture.
    {"TextBeginningWithAnEmptyLine", [](MemoryPlatform& p) { p.files["n.txt"] = text("\nnotes\n"); },
     {"PIC", "n.txt"}, refusal("Output would overwrite a non-PCX file n.txt"), 2, nullptr},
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
        // Taken after prepare, so that links, earlier pictures and extra inputs are part of the
        // starting state and only the run itself can cause a difference.
        const auto before = platform.files;
        RunResult result = runWith(platform, c.params);
        EXPECT_EQ(result.console, c.console);
        EXPECT_EQ(result.exitCode, c.exitCode);
        auto expected = before;
        if (c.written != nullptr) {
            // Has to come before the lookups below: operator[] would insert an empty file under a
            // missing name and hide that nothing was written.
            ASSERT_EQ(platform.files.count(c.written), 1u);
            // The new picture is copied from the result, so the comparison of the maps does not
            // judge its bytes. It shows that no other file was added, changed or removed; a
            // refused run must leave the map exactly as it was.
            expected[c.written] = platform.files[c.written];
            // The picture has 16 lines, but without size options the frame has 200 rows, whatever
            // the source's height.
            EXPECT_EQ(decodePcxRows(platform.files[c.written]).size(), 200u);
        }
        EXPECT_EQ(platform.files, expected);
        EXPECT_EQ(platform.openTemporaries(), 0u);
    }
}

// The header cases one by one: what passes for a PCX file's beginning.
TEST(OutputTarget, PlausiblePcxHeaders)
{
    const Bytes ours = expectedPcxHeader(640, 200);
    // Each call starts from a fresh copy of a good header, so a case differs from it in one byte
    // only and a wrong verdict points to that field: 0 the tag, 1 the version, 2 the encoding, 3
    // the bits per pixel.
    auto changed = [&](size_t offset, uint8_t value) {
        Bytes bytes = ours;
        bytes[offset] = value;
        return bytes;
    };
    // At 200 bytes the text is longer than a header, so it cannot be refused for its length; after
    // a matching first byte, the 'x' (0x78) in the version's place is what gives it away.
    Bytes longText(200, 'x');
    longText[0] = 0x0A;
    struct HeaderCase {
        const char* name;
        Bytes head;
        bool plausible;
    };
    // The length has its own limit: 127 bytes of a good header are refused, though the fields
    // checked above are all there, while the full 128 pass.
    const std::vector<HeaderCase> cases = {
        {"ours", ours, true},
        {"ours with -i", expectedPcxHeader(640, 480, true, {100, 200, 300}), true},
        {"version 0", changed(1, 0), true},
        {"version 2", changed(1, 2), true},
        {"version 3", changed(1, 3), true},
        {"version 4", changed(1, 4), true},
        {"8 bits per pixel", changed(3, 8), true},
        {"2 bits per pixel", changed(3, 2), true},
        {"4 bits per pixel", changed(3, 4), true},
        {"no manufacturer tag", changed(0, 0x0B), false},
        {"version 1", changed(1, 1), false},
        {"version 6", changed(1, 6), false},
        {"no run-length encoding", changed(2, 0), false},
        {"encoding 2", changed(2, 2), false},
        {"0 bits per pixel", changed(3, 0), false},
        {"3 bits per pixel", changed(3, 3), false},
        {"24 bits per pixel", changed(3, 24), false},
        {"a text beginning with an empty line", longText, false},
        {"a BMP", picture(), false},
        {"a header cut short", Bytes(ours.begin(), ours.begin() + 127), false},
        {"the first four bytes alone", Bytes(ours.begin(), ours.begin() + 4), false},
        {"nothing", {}, false},
    };
    // For the empty case data() may be a null pointer, so the function has to go by the size
    // before it reads a byte.
    for (const HeaderCase& c : cases)
        EXPECT_EQ(looksLikePcxHeader(c.head.data(), c.head.size()), c.plausible) << c.name;
}

// What this program wrote it may write again, whatever the options were.
TEST(OutputTarget, OwnPicturesAreReplaced)
{
    // The options change the frame size, the header and the pixels. All 25 ordered pairs are run,
    // each set after itself too, so larger files are replaced by smaller ones and the other way
    // round.
    const std::vector<std::vector<std::string>> runs = {
        {"PIC", "OUT"}, {"PIC", "OUT", "-i"}, {"PIC", "OUT", "-y480", "-i"}, {"PIC", "OUT", "-x64", "-y40"},
        {"PIC", "OUT", "-n", "-b"},
    };
    for (const auto& first : runs) {
        for (const auto& second : runs) {
            auto shown = [](const std::vector<std::string>& params) {
                std::string joined;
                for (const std::string& param : params)
                    joined += " " + param;
                return joined;
            };
            SCOPED_TRACE("dithra" + shown(first) + ", then dithra" + shown(second));
            MemoryPlatform platform;
            platform.files["PIC.bmp"] = picture();
            ASSERT_EQ(runWith(platform, first).exitCode, 0);
            // A second platform without an earlier output gives the reference: the file that the
            // second run writes when there is nothing to replace.
            MemoryPlatform fresh;
            fresh.files["PIC.bmp"] = picture();
            ASSERT_EQ(runWith(fresh, second).exitCode, 0);
            RunResult again = runWith(platform, second);
            EXPECT_EQ(again.exitCode, 0) << again.console;
            // Equal bytes mean that nothing of the first picture survives, such as a tail left
            // behind by a longer file.
            EXPECT_EQ(platform.files["OUT.pcx"], fresh.files["OUT.pcx"]);
        }
    }
}

TEST(OutputTarget, StreamGetsThePictureDirectly)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = picture();
    // The lookup alone creates an empty entry, and that entry is what makes "pipe" a stream for
    // the platform.
    platform.streams["pipe"];
    ASSERT_EQ(runWith(platform, {"PIC", "pipe"}).exitCode, 0);
    MemoryPlatform file;
    file.files["PIC.bmp"] = picture();
    ASSERT_EQ(runWith(file, {"PIC", "OUT"}).exitCode, 0);
    // The stream must receive the same bytes as a regular file. The reference run names "OUT",
    // which gets the extension .pcx, while the stream's name is used as typed.
    EXPECT_EQ(platform.streams["pipe"], file.files["OUT.pcx"]);
}

} // namespace dithra::test

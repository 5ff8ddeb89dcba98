// The default extensions and the Q0 test, under the MS-DOS name rules (8.3
// names, "\" and ":" separators, cuts) and under the POSIX host rules (no
// cuts, "/" separator, extension from the last dot).
#include "text/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dithra::test {

namespace {

struct NameCase {
    std::string name;
    std::string defaultExt;
    bool forceExt;
    std::string expected;
};

struct ExtensionCase {
    std::string name;
    std::string expected;
};

std::string repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

void expectNames(const std::vector<NameCase>& cases, const NameRules& rules)
{
    for (const NameCase& c : cases) {
        EXPECT_EQ(buildFileName(c.name, c.defaultExt, c.forceExt, rules), c.expected)
            << c.name << " with " << c.defaultExt << (c.forceExt ? " forced" : "");
    }
}

void expectExtensions(const std::vector<ExtensionCase>& cases, const NameRules& rules)
{
    for (const ExtensionCase& c : cases)
        EXPECT_EQ(upperExtension(c.name, rules), c.expected) << c.name;
}

} // namespace

TEST(DosNames, DefaultExtensionsAndCuts)
{
    // 67 characters that end in a separator: the longest directory part.
    const std::string dir67 = "C:\\" + repeat("D123456789\\", 5) + "D1234567\\";
    ASSERT_EQ(dir67.size(), 67u);
    // 69 characters: the cut takes the last two, the separator among them.
    const std::string dir69 = "C:\\" + repeat("D123456789\\", 6);
    ASSERT_EQ(dir69.size(), 69u);

    expectNames(
        {
            {"PIC", ".bmp", false, "PIC.bmp"},
            {"PIC", ".pcx", false, "PIC.pcx"},
            {"PIC.bmp", ".pcx", true, "PIC.pcx"},
            {"PIC.", ".bmp", false, "PIC.bmp"},
            {"PIC.Q0", ".bmp", false, "PIC.Q0"},
            {"PIC.Q0", ".pcx", true, "PIC.pcx"},
            {"PIC.Q0", ".fal", true, "PIC.fal"},
            {"PIC.Q0", ".FAL", true, "PIC.FAL"},
            {"PIC.x", ".bmp", false, "PIC.x"},
            {"D:\\IMG\\PIC.BMP", ".bmp", false, "D:\\IMG\\PIC.BMP"},
            {"D:\\IMG\\PIC.BMP", ".pcx", true, "D:\\IMG\\PIC.pcx"},
            {"D:PIC", ".bmp", false, "D:PIC.bmp"},
            {"A:\\X.Y\\PIC", ".bmp", false, "A:\\X.Y\\PIC.bmp"},  // a dot in the directory is no extension
            {"OUT", ".pcx", false, "OUT.pcx"},
            {"LONGFILENAME.BMP", ".bmp", false, "LONGFILE.BMP"},
            {"LONGFILENAME.BMP", ".pcx", true, "LONGFILE.pcx"},
            {"PIC.JPEG", ".bmp", false, "PIC.JPE"},
            {"X.Y.Z", ".bmp", false, "X.Y.Z"},  // from the first dot: ".Y.Z"
            {"X.Y.Z", ".pcx", true, "X.pcx"},
            {"PIC", ".jpeg", false, "PIC.jpe"},  // the default extension is cut too
            {"", ".bmp", false, ".bmp"},
            {dir67 + "PIC.BMP", ".pcx", true, dir67 + "PIC.pcx"},
            {dir69 + "PIC", ".bmp", false, "C:\\" + repeat("D123456789\\", 5) + "D12345678" + "PIC.bmp"},
            // 83 characters: the first 79 end before the dot, so the name has
            // no extension; the base name is then cut to 8.
            {dir67 + "ABCDEFGHIJKL.BMP", ".bmp", false, dir67 + "ABCDEFGH.bmp"},
            // A leading dot starts the extension, as the first dot always does.
            {".hidden", ".pcx", true, ".pcx"},
            {".hidden", ".bmp", false, ".hid"},
            {"D:\\.PIC", ".bmp", false, "D:\\.PIC"},
        },
        DOS_NAME_RULES);
}

TEST(DosNames, UpperExtension)
{
    expectExtensions(
        {
            {"PIC.Q0", ".Q0"},
            {"pic.q0", ".Q0"},
            {"pic.Q0", ".Q0"},
            {"PIC.Q01", ".Q01"},
            {"PIC.BMP", ".BMP"},
            {"PIC.jpeg", ".JPE"},
            {"X.Y.Z", ".Y.Z"},
            {"a.b.q0", ".B.Q"},
            {"D:\\IMG.Q0\\PIC", ""},
            {"PIC", ""},
            {"PIC.", "."},
            {".q0", ".Q0"},
        },
        DOS_NAME_RULES);
}

TEST(HostNames, NoCutsLastDotAndSlashSeparator)
{
    const std::string longBase = repeat("long-name-", 12);  // 120 characters
    expectNames(
        {
            {"/home/u/pics/beach-2024.bmp", ".bmp", false, "/home/u/pics/beach-2024.bmp"},
            {"/home/u/pics/beach-2024.bmp", ".pcx", true, "/home/u/pics/beach-2024.pcx"},
            {"beach-2024.bmp", ".pcx", true, "beach-2024.pcx"},
            {"img.2024.bmp", ".pcx", true, "img.2024.pcx"},
            {"img.2025.bmp", ".pcx", true, "img.2025.pcx"},
            {"img.2024", ".bmp", false, "img.2024"},  // ".2024" is its extension
            {"PIC", ".bmp", false, "PIC.bmp"},
            {"PIC.", ".bmp", false, "PIC.bmp"},
            {"archive.tar.", ".bmp", false, "archive.tar.bmp"},
            {"dir.d/pic", ".bmp", false, "dir.d/pic.bmp"},
            {"dir.d/pic", ".pcx", true, "dir.d/pic.pcx"},
            {"a\\b.c/d", ".bmp", false, "a\\b.c/d.bmp"},  // "\" is an ordinary character
            {"/x320", ".bmp", false, "/x320.bmp"},
            {"LONGFILENAME.BMP", ".bmp", false, "LONGFILENAME.BMP"},
            {"PIC.JPEG", ".bmp", false, "PIC.JPEG"},
            {"X.Y.Z", ".bmp", false, "X.Y.Z"},
            {"X.Y.Z", ".pcx", true, "X.Y.pcx"},
            {"PIC.Q0", ".fal", true, "PIC.fal"},
            {"/" + longBase + "/" + longBase + ".bmp", ".pcx", true, "/" + longBase + "/" + longBase + ".pcx"},
            // The dots a name begins with are part of its base.
            {".hidden", ".pcx", true, ".hidden.pcx"},
            {".hidden", ".bmp", false, ".hidden.bmp"},
            {".hidden.bmp", ".pcx", true, ".hidden.pcx"},
            {"pics/.hidden", ".pcx", true, "pics/.hidden.pcx"},
            {"..twice", ".bmp", false, "..twice.bmp"},
            {".a.b", ".bmp", false, ".a.b"},
            {".a.", ".bmp", false, ".a.bmp"},
            {"./pic", ".bmp", false, "./pic.bmp"},
            {"../.pic", ".pcx", true, "../.pic.pcx"},
        },
        POSIX_NAME_RULES);
}

TEST(HostNames, UpperExtension)
{
    expectExtensions(
        {
            {"pic.q0", ".Q0"},
            {"a.b.q0", ".Q0"},
            {"PIC.Q01", ".Q01"},
            {"photo.jpeg", ".JPEG"},
            {"dir.q0/pic", ""},
            {"/home/u/img.2024.bmp", ".BMP"},
            {".q0", ""},
            {"dir/.q0", ""},
            {".pic.q0", ".Q0"},
        },
        POSIX_NAME_RULES);
}

TEST(HostNames, ArePosixRulesOnThisBuild)
{
    EXPECT_EQ(buildFileName("img.2024.bmp", ".pcx", true), "img.2024.pcx");
    EXPECT_EQ(buildFileName("dir.d/pic", ".bmp", false), "dir.d/pic.bmp");
    EXPECT_EQ(upperExtension("a.b.q0"), ".Q0");
}

} // namespace dithra::test

// The file-name rules of the Windows build, checked on every host: "\", "/"
// and ":" all end the directory part, nothing is cut, and only "-" begins an
// option, since "/" also begins a path there.
#include "app/command_line.h"
#include "text/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dithra::test {
namespace {

struct NameCase {
    const char* name;
    const char* defaultExt;
    bool forceExt;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << '"' << c.name << "\" " << c.defaultExt << (c.forceExt ? " forced" : "");
}

class WindowsBuildFileName : public testing::TestWithParam<NameCase> {};

TEST_P(WindowsBuildFileName, BuildsTheName)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(buildFileName(c.name, c.defaultExt, c.forceExt, WINDOWS_NAME_RULES), c.expected);
}

const std::string LONG_BASE(300, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsBuildFileName,
    testing::Values(
        NameCase{"PIC", ".bmp", false, "PIC.bmp"},
        NameCase{"PIC.", ".bmp", false, "PIC.bmp"},
        NameCase{"PIC.BMP", ".pcx", true, "PIC.pcx"},
        NameCase{"D:\\IMG\\PIC.BMP", ".pcx", true, "D:\\IMG\\PIC.pcx"},
        // A drive alone is a directory part: the dot rule looks after it.
        NameCase{"C:pic", ".bmp", false, "C:pic.bmp"},
        // Dots in directories are not extensions, whichever separator ends them.
        NameCase{"dir.d\\pic", ".bmp", false, "dir.d\\pic.bmp"},
        NameCase{"dir.d/pic", ".bmp", false, "dir.d/pic.bmp"},
        NameCase{"a.b/c.d\\pic", ".pcx", true, "a.b/c.d\\pic.pcx"},
        NameCase{"..\\up.1/x.jpeg", ".pcx", false, "..\\up.1/x.jpeg"},
        NameCase{"\\\\server\\share.x\\photo", ".bmp", false, "\\\\server\\share.x\\photo.bmp"},
        // No 8.3 cut and no cut of the extension.
        NameCase{"LONGFILENAME.JPEG", ".pcx", false, "LONGFILENAME.JPEG"},
        NameCase{"img.2024.bmp", ".pcx", true, "img.2024.pcx"},
        NameCase{"X.Y.Z", ".bmp", false, "X.Y.Z"},
        // The dots a name begins with are part of its base.
        NameCase{".hidden", ".pcx", true, ".hidden.pcx"},
        NameCase{"C:\\pics\\.hidden", ".bmp", false, "C:\\pics\\.hidden.bmp"},
        NameCase{"C:.hidden.bmp", ".pcx", true, "C:.hidden.pcx"}));

TEST(WindowsBuildFileName, KeepsLongNamesWhole)
{
    std::string directory = "C:\\" + std::string(120, 'd') + "\\";
    EXPECT_EQ(buildFileName(directory + LONG_BASE + ".bmp", ".pcx", true, WINDOWS_NAME_RULES),
              directory + LONG_BASE + ".pcx");
}

TEST(WindowsUpperExtension, LooksOnlyAfterTheLastSeparator)
{
    struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"C:\\IMG.D\\PIC.q0", ".Q0"},
        {"C:\\IMG.Q0\\PIC", ""},
        {"dir.q0/pic", ""},
        {"C:pic.Q0", ".Q0"},
        {"a.b.jpeg", ".JPEG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upperExtension(c.name, WINDOWS_NAME_RULES), c.expected) << c.name;
}

TEST(WindowsCommandLine, OnlyDashBeginsAnOption)
{
    std::vector<std::string> params = {"/x320", "-X320"};
    CommandLine line;
    ASSERT_TRUE(parseCommandLine(params, line, WINDOWS_NAME_RULES).ok());
    EXPECT_EQ(line.settings.outWidth, 320);
    EXPECT_EQ(line.inputName, "/x320.bmp");
    EXPECT_EQ(line.outputName, "/x320.pcx");
}

TEST(WindowsCommandLine, OutputGoesNextToTheInput)
{
    std::vector<std::string> params = {"C:\\Photos 2024\\beach.day.bmp"};
    CommandLine line;
    ASSERT_TRUE(parseCommandLine(params, line, WINDOWS_NAME_RULES).ok());
    EXPECT_EQ(line.inputName, "C:\\Photos 2024\\beach.day.bmp");
    EXPECT_EQ(line.outputName, "C:\\Photos 2024\\beach.day.pcx");
}

} // namespace
} // namespace dithra::test

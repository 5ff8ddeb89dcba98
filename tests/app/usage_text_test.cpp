// --help: the whole of today's command line on one screen, the dithering
// methods taken from their table in the form scripts read, and where the
// documentation is. (The palmtop program's two usage texts are checked byte
// for byte in command_line_test.cpp.)
#include "app/command_line.h"
#include "app/usage_text.h"
#include "input/formats.h"
#include "support/fixtures.h"
#include "tone/dither_methods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The console after the banner, split at its CR LF line ends; a stray LF or
// CR, or text after the last line end, is a line of its own that the
// checks below refuse.
std::vector<std::string> helpLines(int& exitCode)
{
    MemoryPlatform platform;
    RunResult result = runWith(platform, {"--help"});
    exitCode = result.exitCode;
    std::string text = result.console.substr(std::min(result.console.size(), bannerLine().size()));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start) + " (no line end)");
    return lines;
}

// "   -dfs, -dfs-linear      Floyd-Steinberg": the spellings, then at
// least two blanks and the title.
const std::regex METHOD_LINE(R"(   -d([a-z0-9-]+)(, -d\1-linear)?  +(\S.*))");

bool hasLineStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

} // namespace

TEST(Help, EveryOptionAndWhereToReadMore)
{
    int exitCode = -1;
    const std::vector<std::string> lines = helpLines(exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "usage:");
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 79u) << line;
        for (char c : line)
            EXPECT_TRUE(c >= ' ' && c <= '~') << "not plain ASCII: " << line;
    }
    // Each option at the start of its line, as the English usage writes them.
    const char* options[] = {" -x(num) :", " -y(num) :", " -p(num) :", " -g(num) :", " -t :", " -o :",
                             " -l -r :", " -q :", " -s :", " -d(name) :", " -b :", " -n :", " -i :",
                             " -v :", " -e :", " --help :"};
    for (const char* option : options)
        EXPECT_TRUE(hasLineStartingWith(lines, option)) << option;
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    for (const char* words : {"--version", "dithra(1)", "man dithra", "README.md", "exit codes:"})
        EXPECT_NE(all.find(words), std::string::npos) << words;
}

// One line for every row of the table, in its order, the default marked;
// "-linear" offered exactly where the command line takes it, and every
// spelling offered is one the command line takes for that row.
TEST(Help, TheMethodsOfTheTable)
{
    int exitCode = -1;
    const std::vector<std::string> lines = helpLines(exitCode);
    std::vector<std::smatch> methodLines;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, METHOD_LINE))
            methodLines.push_back(match);
    }
    ASSERT_EQ(methodLines.size(), DITHER_METHODS.size());
    for (size_t row = 0; row < DITHER_METHODS.size(); ++row) {
        const DitherMethod& method = DITHER_METHODS[row];
        const std::smatch& line = methodLines[row];
        EXPECT_EQ(line[1].str(), method.name);
        EXPECT_EQ(line[2].matched, method.spreadsError) << method.name;
        EXPECT_EQ(line[3].str(), std::string(method.title) + (row == 0 ? " (the default)" : "")) << method.name;

        std::vector<std::string> spellings = {"-d" + line[1].str()};
        if (line[2].matched)
            spellings.push_back(spellings.front() + "-linear");
        for (const std::string& spelling : spellings) {
            CommandLine parsed;
            ASSERT_TRUE(parseCommandLine(std::vector<std::string>{spelling, "PIC"}, parsed).ok()) << spelling;
            EXPECT_EQ(parsed.settings.ditherMethod, row) << spelling;
        }
    }
}

} // namespace dithra::test

namespace dithra::test {

// Every row of the format table, in its order, once: the name, who reads
// it (and whether this build has it), its extensions, as scripts read them.
TEST(Help, TheFormatsOfTheTable)
{
    int exitCode = -1;
    const std::vector<std::string> lines = helpLines(exitCode);
    const std::regex FORMAT_LINE(R"(   ([A-Z0-9]+) +(\S.*?)(, not built)? +((\.[a-z0-9]+ ?)+))");
    std::vector<std::string> listed;
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, FORMAT_LINE))
            continue;
        const PictureFormat* row = nullptr;
        for (const PictureFormat* format : pictureFormats())
            if (format->name == match[1].str())
                row = format;
        ASSERT_NE(row, nullptr) << line;
        EXPECT_EQ(match[2].str(), row->library.empty() ? "dithra's own" : std::string(row->library)) << line;
        EXPECT_EQ(match[3].matched, !row->built) << line;
        listed.push_back(match[1].str());
    }
    std::vector<std::string> table;
    for (const PictureFormat* format : pictureFormats())
        table.emplace_back(format->name);
    EXPECT_EQ(listed, table);
}

} // namespace dithra::test

/*
 * Prints the texts of a run that shows usage or help instead of converting; reportOutcome in
 * run.cpp picks one by the status it is given. The two short usages are fixed tables of lines,
 * handed to writeLines whole. The long help alternates fixed tables with two lists built at run
 * time, the dithering methods from DITHER_METHODS and the formats from pictureFormats(), so a new
 * row in either table shows up without an edit here. Option ranges and defaults, by contrast, are
 * plain text in the tables and do not follow the parser.
 */
#include "app/usage_text.h"

#include "core/console.h"
#include "input/formats.h"
#include "tone/dither_methods.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace dithra {

namespace {

// The Japanese usage as code page 932 bytes, the palmtop's own character set.
constexpr std::array<std::string_view, 9> USAGE_JAPANESE_CP932 = {
    "usage:                    (type \"DITHRA -e\" for English help.)",
    " DITHRA <in_name[.bmp]> [<out_name[.pcx]>] [options] \x81i[ ]\x93\xe0\x82\xcd\x8f\xc8\x97\xaa\x89\xc2\x81j",
    "options: <\x83" "f\x83t\x83H\x83\x8b\x83g\x92l>",
    " -v : preView \x83\x82\x81[\x83h\x81i\x96\xb3\x95\xcf\x8a\xb7\x81" "BHP100/200LX \x90\xea\x97p\x81j\x81^ -o : \x83T\x83" "C\x83Y\x95\xdb\x91\xb6",
    " -l -r : \x8d\xb6\x89" "E\x82X\x82O\x93x\x89\xf1\x93] \x81^ -b : \x8c\xeb\x8d\xb7\x8ag\x8eU\x82\xf0\x97p\x82\xa2\x82\xb8\x82\xc9\x93\xf1\x92l\x89\xbb",
    " -t : \x83g\x83\x8a\x83~\x83\x93\x83O \x81^ -n : \x94\x92\x8d\x95\x94\xbd\x93] \x81^ -s : \x89\xe6\x91\x9c\x90\xeb\x89s\x89\xbb\x8f\x88\x97\x9d",
    " -x\x90\x94\x8e\x9a -y\x90\x94\x8e\x9a : \x8fo\x97\xcd PCX \x95\x9d, \x8d\x82\x82\xb3\x81i1\x81`<640>, 1\x81`<200>\x81`480\x81j",
    " -p\x90\x94\x8e\x9a : \x83s\x83N\x83Z\x83\x8b\x82\xcc\x8f" "c/\x89\xa1\x94\xe4\x81i0.1\x81`<1.2>\x81`10\x81j\x81^ -i : Zuva \x83t\x83H\x81[\x83}\x83" "b\x83g",
    " -g\x90\x94\x8e\x9a : \x83K\x83\x93\x83}\x95\xe2\x90\xb3\x82\xc9\x82\xe6\x82\xe9\x96\xbe\x93x\x92\xb2\x90\xae\x81i0\x81`<1>\x81`\x81j\x81^ -q : \x8d\x82\x89\xe6\x8e\xbf\x83\x8a\x83T\x83" "C\x83Y",
};

// The same text in UTF-8, for terminals whose locale is UTF-8.
constexpr std::array<std::string_view, 9> USAGE_JAPANESE_UTF8 = {
    "usage:                    (type \"DITHRA -e\" for English help.)",
    " DITHRA <in_name[.bmp]> [<out_name[.pcx]>] [options] \xef\xbc\x88[ ]\xe5\x86\x85\xe3\x81\xaf\xe7\x9c\x81\xe7\x95\xa5\xe5\x8f\xaf\xef\xbc\x89",
    "options: <\xe3\x83\x87\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x88\xe5\x80\xa4>",
    " -v : preView \xe3\x83\xa2\xe3\x83\xbc\xe3\x83\x89\xef\xbc\x88\xe7\x84\xa1\xe5\xa4\x89\xe6\x8f\x9b\xe3\x80\x82HP100/200LX \xe5\xb0\x82\xe7\x94\xa8\xef\xbc\x89\xef\xbc\x8f -o : \xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xba\xe4\xbf\x9d\xe5\xad\x98",
    " -l -r : \xe5\xb7\xa6\xe5\x8f\xb3\xef\xbc\x99\xef\xbc\x90\xe5\xba\xa6\xe5\x9b\x9e\xe8\xbb\xa2 \xef\xbc\x8f -b : \xe8\xaa\xa4\xe5\xb7\xae\xe6\x8b\xa1\xe6\x95\xa3\xe3\x82\x92\xe7\x94\xa8\xe3\x81\x84\xe3\x81\x9a\xe3\x81\xab\xe4\xba\x8c\xe5\x80\xa4\xe5\x8c\x96",
    " -t : \xe3\x83\x88\xe3\x83\xaa\xe3\x83\x9f\xe3\x83\xb3\xe3\x82\xb0 \xef\xbc\x8f -n : \xe7\x99\xbd\xe9\xbb\x92\xe5\x8f\x8d\xe8\xbb\xa2 \xef\xbc\x8f -s : \xe7\x94\xbb\xe5\x83\x8f\xe5\xb0\x96\xe9\x8b\xad\xe5\x8c\x96\xe5\x87\xa6\xe7\x90\x86",
    " -x\xe6\x95\xb0\xe5\xad\x97 -y\xe6\x95\xb0\xe5\xad\x97 : \xe5\x87\xba\xe5\x8a\x9b PCX \xe5\xb9\x85, \xe9\xab\x98\xe3\x81\x95\xef\xbc\x88" "1\xef\xbd\x9e<640>, 1\xef\xbd\x9e<200>\xef\xbd\x9e" "480\xef\xbc\x89",
    " -p\xe6\x95\xb0\xe5\xad\x97 : \xe3\x83\x94\xe3\x82\xaf\xe3\x82\xbb\xe3\x83\xab\xe3\x81\xae\xe7\xb8\xa6/\xe6\xa8\xaa\xe6\xaf\x94\xef\xbc\x88" "0.1\xef\xbd\x9e<1.2>\xef\xbd\x9e" "10\xef\xbc\x89\xef\xbc\x8f -i : Zuva \xe3\x83\x95\xe3\x82\xa9\xe3\x83\xbc\xe3\x83\x9e\xe3\x83\x83\xe3\x83\x88",
    " -g\xe6\x95\xb0\xe5\xad\x97 : \xe3\x82\xac\xe3\x83\xb3\xe3\x83\x9e\xe8\xa3\x9c\xe6\xad\xa3\xe3\x81\xab\xe3\x82\x88\xe3\x82\x8b\xe6\x98\x8e\xe5\xba\xa6\xe8\xaa\xbf\xe6\x95\xb4\xef\xbc\x88" "0\xef\xbd\x9e<1>\xef\xbd\x9e\xef\xbc\x89\xef\xbc\x8f -q : \xe9\xab\x98\xe7\x94\xbb\xe8\xb3\xaa\xe3\x83\xaa\xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xba",
};

// The array length is part of the type. With fewer strings than it states, the rest would be empty
// views and still be written as lines; with more, it does not compile.
constexpr std::array<std::string_view, 9> USAGE_ENGLISH = {
    "usage:",
    " DITHRA <in_name[.bmp]> [<out_name[.pcx]>] [options] ([inside]:omissible)",
    "options: <default value>",
    " -v : preView mode (no converting, HP100/200LX only) / -o : Original size",
    " -l -r : rotate Left or Right / -b : simple Binarization",
    " -t : Trim image / -n : Negate image / -s : Sharpen image",
    " -x(num) -y(num) : output PCX width, height (1-<640>, 1-<200>-480)",
    " -p(num) : aspect ratio (h/w) of a Pixel (0.1-<1.2>-10) / -i : Zuva format",
    " -g(num) : Gamma correction (0-<1>-) / -q : high Quality resize",
};

// N is deduced from the table, so those of 2, 9 and 16 lines share this one function.
template <size_t N>
void writeLines(Platform& platform, const std::array<std::string_view, N>& lines)
{
    for (std::string_view line : lines)
        writeLine(platform, line);
}

// --help, in the English usage's manner, with what the command line takes
// today. The methods of -d follow HELP_BEFORE_METHODS, one line each:
// "   -dNAME" (and ", -dNAME-linear" when it spreads an error), blanks, and
// its title; scripts read them so.
constexpr std::array<std::string_view, 16> HELP_BEFORE_METHODS = {
    "usage:",
    " dithra <in_name[.bmp]> [<out_name[.pcx]>] [options]",
    " Names and options in any order. An option is - and its letter, in either",
    " case, with the value right after the letter (-x320). Numbers are decimal",
    " or, after $, hexadecimal (-x$140); reals may take a point and an exponent.",
    "options: <default value>",
    " -x(num) : output PCX width (1-<640>)",
    " -y(num) : output PCX height (1-<200>-480)",
    " -p(num) : aspect ratio (h/w) of a Pixel (0.1-<1.2>-10)",
    " -g(num) : Gamma correction (0-<1>-), above 1 brightens the middle tones",
    " -t : Trim the frame to the picture",
    " -o : Original size, a source pixel for each output pixel (640 x 480 at most)",
    " -l -r : rotate Left or Right by 90 degrees",
    " -q : high Quality resize (interpolate or average)",
    " -s : Sharpen image",
    " -d(name) : Dithering method:",
};

// The first line closes the list of methods, explaining the suffix their second spelling carries,
// so this table has to follow printMethods directly. It spells "-linear" out by hand and does not
// follow LINEAR_SPELLING.
constexpr std::array<std::string_view, 9> HELP_AFTER_METHODS = {
    "   -d(name)-linear : the method's error is spread in linear light",
    " -b : simple Binarization, a threshold at 128; no method runs",
    " -n : Negate image",
    " -i : Zuva format, the PCXX signature and a table of band sizes",
    " -v : preView on the screen instead of writing a file",
    " -e : the palmtop program's English usage text",
    " --no-colour-profiles : the colours as stored: no ICC profile, no PNG gamma",
    "   (by default they are turned into the screen's sRGB, as browsers show them)",
    " --help : this text / --version : the banner alone",
};

// After the formats this build reads.
constexpr std::array<std::string_view, 2> HELP_CLOSING = {
    "exit codes: 0 done, 1 command line or limits, 2 the files",
    "more: the manual page dithra(1) (man dithra) and README.md",
};

// Used both as text and as a width: the padding in printMethods counts its size, so a deeper
// indent moves the titles along with the names.
constexpr std::string_view METHOD_INDENT = "   ";
constexpr std::string_view LINEAR_SPELLING = "-linear";
constexpr std::string_view DEFAULT_NOTE = " (the default)";

// "-dfs, -dfs-linear": the spellings that choose the method.
std::string methodSpellings(const DitherMethod& method)
{
    std::string spellings = "-d" + std::string(method.name);
    // The right side is put together in full before anything is appended, so it still sees the
    // plain spelling alone: "-dfs" gives ", -dfs-linear" to add.
    if (method.spreadsError)
        spellings += ", " + spellings + std::string(LINEAR_SPELLING);
    return spellings;
}

// Goes over the table twice: the first pass finds the widest spelling, the second writes the rows,
// since a title can be placed only when the longest name is known. A longer new name therefore
// shifts the whole column of titles.
void printMethods(Platform& platform)
{
    size_t column = 0;
    for (const DitherMethod& method : DITHER_METHODS)
        column = std::max(column, methodSpellings(method).size());
    for (const DitherMethod& method : DITHER_METHODS) {
        std::string line = std::string(METHOD_INDENT) + methodSpellings(method);
        // The line already holds the indent and the spelling, so this adds column minus the
        // spelling's length, plus 2. With a widest spelling of 17 characters, that row gets 2
        // blanks and one of 4 characters gets 15; both titles start after 22 characters. The count
        // cannot wrap below zero, because column is the maximum over the same strings.
        line.append(METHOD_INDENT.size() + column + 2 - line.size(), ' ');
        line += method.title;
        // The default is marked by position: whichever method stands first in DITHER_METHODS gets
        // the note. The comparison is of addresses, so the loop must keep its reference; a copy of
        // the element would not match.
        if (&method == &DITHER_METHODS.front())
            line += DEFAULT_NOTE;
        writeLine(platform, line);
    }
}

} // namespace

void printUsageJapanese(Platform& platform)
{
    // Both tables must keep the same number of lines: the conditional needs one common type, and
    // arrays of different lengths have none. The choice rests on the console's answer at the
    // moment of printing.
    writeLines(platform, platform.consoleIsUtf8() ? USAGE_JAPANESE_UTF8 : USAGE_JAPANESE_CP932);
}

void printUsageEnglish(Platform& platform)
{
    writeLines(platform, USAGE_ENGLISH);
}

// The order carries meaning: HELP_BEFORE_METHODS ends with the heading of the -d list, and
// HELP_CLOSING is meant to stand below the formats.
void printHelp(Platform& platform)
{
    writeLines(platform, HELP_BEFORE_METHODS);
    printMethods(platform);
    writeLines(platform, HELP_AFTER_METHODS);
    printReadableFormats(platform);
    writeLines(platform, HELP_CLOSING);
}

// One line a row of the format table, in a fixed form that scripts read:
// the name, who reads it (a library, or dithra itself; "not built" when
// this build left the library out), the usual extensions.
void printReadableFormats(Platform& platform)
{
    writeLine(platform, "formats: a file is known by its first bytes (Q0 by its name, some by both)");
    // Rows left out of this build are listed as well, marked as such, so the list shows what
    // dithra could read and not just what it reads now.
    for (const PictureFormat* format : pictureFormats()) {
        std::string line = "   " + std::string(format->name);
        // The reader's column begins after 10 characters, 3 of them the indent. resize cuts as
        // well as pads: a name of up to 6 letters keeps a blank behind it, one of 7 touches the
        // reader, and a longer one would lose its end.
        line.resize(10, ' ');
        std::string reader = format->library.empty() ? "dithra's own" : std::string(format->library);
        if (!format->built)
            reader += ", not built";
        line += reader;
        // Unlike the resize above, this one cannot cut, as the new length is at least one more
        // than the old. "dithra's own" ends at 22 and is padded to 36; a reader text of 30
        // characters ends at 40 and gets a single blank, its extensions starting further right.
        // The explicit size_t is needed because std::max takes two arguments of one type.
        line.resize(std::max<size_t>(line.size() + 1, 36), ' ');
        // Lower case by arithmetic on A to Z alone, so the result does not depend on the locale
        // and whatever separates the extensions passes through as it is. The arithmetic yields an
        // int, hence the cast back to char.
        for (char c : format->extensions)
            line += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        writeLine(platform, line);
    }
}

} // namespace dithra

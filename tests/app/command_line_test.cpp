// Options, ranges, file names and the order in which parameters are judged;
// the usage texts and the command-line errors byte for byte on the console.
#include "app/command_line.h"
#include "support/fixtures.h"
#include "tone/dither_methods.h"

#include <gtest/gtest.h>

#include <cerrno>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dithra::test {

namespace {

using Params = std::vector<std::string>;

// Status and result together, so that a test can look at either one. After an error the tests read
// the status alone, since the examination stopped before the settings were complete.
struct Parsed {
    Status status;
    CommandLine line;
};

// Every call begins with a fresh CommandLine, so no option carries over from one case to the next
// and whatever is not given shows its default.
Parsed parse(const Params& params, const NameRules& rules = POSIX_NAME_RULES)
{
    Parsed parsed;
    parsed.status = parseCommandLine(params, parsed.line, rules);
    return parsed;
}

// The brackets make blanks and the borders between parameters visible in a failure message: {"-d
// fs", "PIC"} is shown as [-d fs][PIC].
std::string describe(const Params& params)
{
    std::string text;
    for (const std::string& p : params)
        text += "[" + p + "]";
    return text;
}

// Puts a valid name behind the options, so that a missing name can't be the reason for a refusal.
// Sixteen options become seventeen parameters this way.
Params withName(Params params)
{
    params.push_back("PIC");
    return params;
}

// The text in code page 932, converted by the C library (on Windows by the
// system's own code page tables), not by dithra.
std::string toCp932(const std::string& utf8)
{
#if defined(_WIN32)
    // The first call only measures. The flag makes malformed UTF-8 an error instead of replacing
    // it, and since the length is passed, no terminating zero is counted or converted.
    int wideLength = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (wideLength <= 0)
        return "(not convertible)";
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), wideLength);
    // Set by the system when a character has no counterpart in the code page and a substitute was
    // written. Such a text would be no valid reference, so it is rejected below like a failed
    // conversion.
    BOOL lossy = FALSE;
    int length = ::WideCharToMultiByte(932, 0, wide.data(), wideLength, nullptr, 0, nullptr, &lossy);
    std::string out(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(932, 0, wide.data(), wideLength, out.data(), length, nullptr, &lossy);
    if (length <= 0 || lossy)
        return "(not convertible)";
    return out;
#else
    // iconv_open reports failure with the value -1 in the shape of a descriptor, not with a null
    // pointer.
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return "(no CP932 converter)";
    std::string in = utf8;
    // Twice the input is more than enough: a UTF-8 character of one byte stays one byte in code
    // page 932, and those of two or three bytes become one or two.
    std::string out(in.size() * 2, '\0');
    // iconv moves the pointers forward and lowers both counts as it goes, and it wants an input
    // pointer that is not const, hence the copy of the text.
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    // A result of -1 means a character that is malformed or has no counterpart; input left over
    // means the text was not converted to its end.
    if (done == static_cast<size_t>(-1) || inLeft != 0)
        return "(not convertible)";
    // What is left in the buffer tells how much was written, and the unused part is cut off.
    out.resize(out.size() - outLeft);
    return out;
#endif
}

// Kept in UTF-8, as the console gets it when it takes UTF-8. The text for a code page 932 console
// is derived from it by toCp932, so there is one text to keep up to date.
const std::string JAPANESE_USAGE_UTF8 =
    "usage:                    (type \"DITHRA -e\" for English help.)\r\n"
    " DITHRA <in_name[.bmp]> [<out_name[.pcx]>] [options] （[ ]内は省略可）\r\n"
    "options: <デフォルト値>\r\n"
    " -v : preView モード（無変換。HP100/200LX 専用）／ -o : サイズ保存\r\n"
    " -l -r : 左右９０度回転 ／ -b : 誤差拡散を用いずに二値化\r\n"
    " -t : トリミング ／ -n : 白黒反転 ／ -s : 画像尖鋭化処理\r\n"
    " -x数字 -y数字 : 出力 PCX 幅, 高さ（1～<640>, 1～<200>～480）\r\n"
    " -p数字 : ピクセルの縦/横比（0.1～<1.2>～10）／ -i : Zuva フォーマット\r\n"
    " -g数字 : ガンマ補正による明度調整（0～<1>～）／ -q : 高画質リサイズ\r\n";

// Plain ASCII, so its bytes are the same in both character sets and no conversion is needed.
const std::string ENGLISH_USAGE =
    "usage:\r\n"
    " DITHRA <in_name[.bmp]> [<out_name[.pcx]>] [options] ([inside]:omissible)\r\n"
    "options: <default value>\r\n"
    " -v : preView mode (no converting, HP100/200LX only) / -o : Original size\r\n"
    " -l -r : rotate Left or Right / -b : simple Binarization\r\n"
    " -t : Trim image / -n : Negate image / -s : Sharpen image\r\n"
    " -x(num) -y(num) : output PCX width, height (1-<640>, 1-<200>-480)\r\n"
    " -p(num) : aspect ratio (h/w) of a Pixel (0.1-<1.2>-10) / -i : Zuva format\r\n"
    " -g(num) : Gamma correction (0-<1>-) / -q : high Quality resize\r\n";

const std::string BELL_TEXT = "\x07";

} // namespace

TEST(CommandLine, ValuesInRangeAreTaken)
{
    // All four values are given in every row, those at their defaults too, so an option that
    // changes a neighbour's setting is caught.
    struct Case {
        Params params;
        uint16_t outWidth;
        uint16_t outHeight;
        double pixelAspect;
        double gamma;
    };
    // A "$" begins a hexadecimal number: $140 is 256 + 64 = 320 and $1E0 is 480, the largest
    // height. The ends of the ranges, such as 1 and 640 or 0.1 and 10, are valid values. A lone
    // point after -g reads as 0.
    const Case cases[] = {
        {{"PIC"}, 640, 200, 1.2, 1.0},
        {{"-x320", "PIC"}, 320, 200, 1.2, 1.0},
        {{"-X320", "PIC"}, 320, 200, 1.2, 1.0},
        {{"-x$140", "PIC"}, 320, 200, 1.2, 1.0},
        {{"-x$A0", "PIC"}, 160, 200, 1.2, 1.0},
        {{"-x+320", "PIC"}, 320, 200, 1.2, 1.0},
        {{"-x007", "PIC"}, 7, 200, 1.2, 1.0},
        {{"-x1", "PIC"}, 1, 200, 1.2, 1.0},
        {{"-x640", "PIC"}, 640, 200, 1.2, 1.0},
        {{"-y1", "PIC"}, 640, 1, 1.2, 1.0},
        {{"-y480", "PIC"}, 640, 480, 1.2, 1.0},
        {{"-Y$1E0", "PIC"}, 640, 480, 1.2, 1.0},
        {{"-p0.1", "PIC"}, 640, 200, 0.1, 1.0},
        {{"-p10", "PIC"}, 640, 200, 10.0, 1.0},
        {{"-p1.2e0", "PIC"}, 640, 200, 1.2, 1.0},
        {{"-P2", "PIC"}, 640, 200, 2.0, 1.0},
        {{"-p.5", "PIC"}, 640, 200, 0.5, 1.0},
        {{"-g0", "PIC"}, 640, 200, 1.2, 0.0},
        {{"-g.", "PIC"}, 640, 200, 1.2, 0.0},
        {{"-G2.5", "PIC"}, 640, 200, 1.2, 2.5},
        {{"-g1e3", "PIC"}, 640, 200, 1.2, 1000.0},
        {{"PIC", "-x100", "-x200"}, 200, 200, 1.2, 1.0},  // the last one counts
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.params);
        ASSERT_TRUE(parsed.status.ok()) << describe(c.params) << " detail " << parsed.status.detail;
        const ConversionSettings& s = parsed.line.settings;
        EXPECT_EQ(s.outWidth, c.outWidth) << describe(c.params);
        EXPECT_EQ(s.outHeight, c.outHeight) << describe(c.params);
        // Compares with a tolerance of a few units in the last place, so a value read from text
        // need not have the very bits of the literal.
        EXPECT_DOUBLE_EQ(s.pixelAspect, c.pixelAspect) << describe(c.params);
        EXPECT_DOUBLE_EQ(s.gamma, c.gamma) << describe(c.params);
    }
}

TEST(CommandLine, BadValuesAreMisuseWithTheLowerCaseLetter)
{
    // Some values are chosen to get past a careless check: 65856 is 65536 + 320 and would look
    // like 320 once cut to 16 bits, the twenty nines overflow 64 bits, 0x1p3 is 8 to a reader of
    // C's hexadecimal floats, and 1e400 is too large for a double. The detail is the lower-case
    // letter even when the option was typed in upper case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-x0", "x"}, {"-x641", "x"}, {"-x", "x"}, {"-x12a", "x"}, {"-x65856", "x"},
        {"-x-5", "x"}, {"-x+0", "x"}, {"-x 320", "x"}, {"-x320 ", "x"}, {"-x$", "x"},
        {"-x0x140", "x"}, {"-x3.0", "x"}, {"-X0", "x"}, {"-X99999999999999999999", "x"},
        {"-y0", "y"}, {"-y481", "y"}, {"-Y481", "y"}, {"-y", "y"}, {"-y$1E1", "y"},
        {"-p0.09", "p"}, {"-p10.5", "p"}, {"-p", "p"}, {"-P0", "p"}, {"-p10.0000001", "p"},
        {"-p0x1p3", "p"}, {"-p 1.2", "p"}, {"-p1.2 ", "p"}, {"-pnan", "p"}, {"-p1e", "p"},
        {"-g-1", "g"}, {"-G-1", "g"}, {"-g", "g"}, {"-ginf", "g"}, {"-gINF", "g"},
        {"-gnan", "g"}, {"-g 1", "g"}, {"-g0x10", "g"}, {"-g1e400", "g"}, {"-g-0.000001", "g"},
        {"-g1e", "g"},
    };
    for (const auto& [param, letter] : cases) {
        // The name comes first and is valid, so the value alone can be the cause of the error.
        Parsed parsed = parse({"PIC", param});
        EXPECT_EQ(parsed.status.error, RunError::MISUSE_OF_OPTION) << param;
        EXPECT_EQ(parsed.status.detail, letter) << param;
    }
}

TEST(CommandLine, FlagsIgnoreWhatFollowsTheLetter)
{
    struct Case {
        std::string param;
        // A pointer to the member under test, which lets one loop check different flags.
        bool ConversionSettings::*flag;
        bool expected;
    };
    // -b is the odd one out: it switches dither off, so false is the changed value there. The 320
    // in -i320 is ignored, not taken as a width.
    const Case cases[] = {
        {"-t", &ConversionSettings::trim, true},
        {"-tx", &ConversionSettings::trim, true},
        {"-Tanything", &ConversionSettings::trim, true},
        {"-v", &ConversionSettings::previewMode, true},
        {"-V", &ConversionSettings::previewMode, true},
        {"-l", &ConversionSettings::rotate, true},
        {"-r", &ConversionSettings::rotate, true},
        {"-R", &ConversionSettings::rotateRight, true},
        {"-n", &ConversionSettings::negate, true},
        {"-b", &ConversionSettings::dither, false},
        {"-B", &ConversionSettings::dither, false},
        {"-s", &ConversionSettings::sharpen, true},
        {"-o", &ConversionSettings::originalSize, true},
        {"-q", &ConversionSettings::highQuality, true},
        {"-i", &ConversionSettings::bandedHeader, true},
        {"-i320", &ConversionSettings::bandedHeader, true},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse({c.param, "PIC"});
        ASSERT_TRUE(parsed.status.ok()) << c.param;
        EXPECT_EQ(parsed.line.settings.*c.flag, c.expected) << c.param;
    }

    // Nothing is set without its option.
    ConversionSettings defaults = parse({"PIC"}).line.settings;
    EXPECT_FALSE(defaults.trim || defaults.previewMode || defaults.rotate || defaults.rotateRight ||
                 defaults.negate || defaults.sharpen || defaults.originalSize ||
                 defaults.highQuality || defaults.bandedHeader);
    // The one flag that is on without an option, which is why it is asked for apart from the
    // others.
    EXPECT_TRUE(defaults.dither);
}

// The settings hold a row number. It is checked against the table's size before use, so a wrong
// number gives a readable failure and no access past the end.
std::string_view methodName(const ConversionSettings& settings)
{
    return settings.ditherMethod < DITHER_METHODS.size() ? DITHER_METHODS[settings.ditherMethod].name
                                                         : std::string_view("(beyond the table)");
}

// Changes the letters a to z alone and doesn't ask the locale, so the typed names are the same on
// every machine.
std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Every other letter in upper case: "fS", "aTkInSoN".
std::string mixedCase(std::string text)
{
    // Starts at the second letter and goes on by two; the letters between stay as they are, so the
    // result has both cases whenever the name has two letters or more.
    for (size_t i = 1; i < text.size(); i += 2)
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = static_cast<char>(text[i] - 'a' + 'A');
    return text;
}

// The parameter follows a valid name and is the only one that can be wrong. The expected detail is
// the lower-case letter, also for spellings that begin with -D.
void expectMisuseOfD(const std::string& param)
{
    Parsed parsed = parse({"PIC", param});
    EXPECT_EQ(parsed.status.error, RunError::MISUSE_OF_OPTION) << param;
    EXPECT_EQ(parsed.status.detail, "d") << param;
}

// The spellings -d takes today, each named, whatever the table holds: a
// method renamed or lost shows here. -linear only after a method that
// spreads an error; anything else is a misuse of -d, and the last -d counts.
TEST(CommandLine, DitherMethodByName)
{
    // The method is expected by name, not by its row, so the table may be reordered without
    // touching these cases.
    struct Case {
        Params params;
        std::string_view method;
        bool linearLight;
    };
    // A later -d replaces the earlier one completely: after -dfs-linear and then -djjn the linear
    // setting is off again. With -b the chosen method stays recorded, although no method runs.
    const Case cases[] = {
        {{"PIC"}, "classic", false},
        {{"-dclassic", "PIC"}, "classic", false},
        {{"-dfs", "PIC"}, "fs", false},
        {{"-DFS", "PIC"}, "fs", false},
        {{"-datkinson", "PIC"}, "atkinson", false},
        {{"-dJjN", "PIC"}, "jjn", false},
        {{"-dstucki", "PIC"}, "stucki", false},
        {{"-dbayer", "PIC"}, "bayer", false},
        {{"-dBlue", "PIC"}, "blue", false},
        {{"-dfs-linear", "PIC"}, "fs", true},
        {{"-DFS-LINEAR", "PIC"}, "fs", true},
        {{"-datkinson-Linear", "PIC"}, "atkinson", true},
        {{"-djjn-linear", "PIC"}, "jjn", true},
        {{"-dstucki-linear", "PIC"}, "stucki", true},
        {{"-dfs-linear", "-djjn", "PIC"}, "jjn", false},
        {{"-dbayer", "-b", "PIC"}, "bayer", false},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.params);
        ASSERT_TRUE(parsed.status.ok()) << describe(c.params);
        EXPECT_EQ(methodName(parsed.line.settings), c.method) << describe(c.params);
        EXPECT_EQ(parsed.line.settings.linearLight, c.linearLight) << describe(c.params);
    }
    EXPECT_FALSE(parse({"-dbayer", "-b", "PIC"}).line.settings.dither);  // -b still wins: no method runs

    // Near misses of valid spellings: a name cut short or run on, blanks before or after it, the
    // suffix without a method, doubled, cut, or joined with the wrong character, and the suffix
    // after methods that spread no error.
    const std::string bad[] = {"-d", "-dfloyd", "-dfs ", "-d fs", "-dfs-", "-dfslinear", "-d-linear",
                               "-dfs-linear-linear", "-dbayer-linear", "-dblue-linear",
                               "-dclassic-linear", "-dDefault", "-Dstuck", "-d-LINEAR", "-dlinear",
                               "-dfs_linear", "-dfs-lin", "-dfs-linearx", "-d0", "-dfsfs"};
    for (const std::string& param : bad)
        expectMisuseOfD(param);
}

// Every row of the method table, as whatever is added to it will be: its
// name in lower, upper and mixed case chooses it, -linear (in either case)
// is taken after it exactly when it spreads an error, and the name cut or
// lengthened by a letter is refused.
TEST(CommandLine, EveryMethodOfTheTableByItsName)
{
    // The row number is what the settings store, so the loop counts rows and compares the number
    // itself.
    for (size_t row = 0; row < DITHER_METHODS.size(); ++row) {
        const DitherMethod& method = DITHER_METHODS[row];
        const std::string name(method.name);
        for (const std::string& typed : {name, upperCase(name), mixedCase(name)}) {
            Parsed plain = parse({"-d" + typed, "PIC"});
            ASSERT_TRUE(plain.status.ok()) << typed;
            EXPECT_EQ(plain.line.settings.ditherMethod, row) << typed;
            EXPECT_FALSE(plain.line.settings.linearLight) << typed;
            for (const std::string suffix : {"-linear", "-LINEAR", "-Linear"}) {
                Parsed linear = parse({"-d" + typed + suffix, "PIC"});
                // For a method that spreads no error the suffix is a misuse of -d. The continue
                // goes on to the next spelling of the suffix, since there are no settings to
                // check.
                if (!method.spreadsError) {
                    EXPECT_EQ(linear.status.error, RunError::MISUSE_OF_OPTION) << typed + suffix;
                    EXPECT_EQ(linear.status.detail, "d") << typed + suffix;
                    continue;
                }
                ASSERT_TRUE(linear.status.ok()) << typed + suffix;
                EXPECT_EQ(linear.line.settings.ditherMethod, row) << typed + suffix;
                EXPECT_TRUE(linear.line.settings.linearLight) << typed + suffix;
            }
        }
        // A name that is no other method's.
        auto takenByAnother = [](const std::string& candidate) { return findDitherMethod(candidate) != nullptr; };
        // Names may grow into one another as the table does, so a shortened or lengthened name is
        // expected to fail only if findDitherMethod does not know it. For fs the two candidates
        // are "f" and "fsx".
        const std::string cut = name.substr(0, name.size() - 1);
        if (!takenByAnother(cut))
            expectMisuseOfD("-d" + cut);
        if (!takenByAnother(name + "x"))
            expectMisuseOfD("-d" + name + "x");
        expectMisuseOfD("-d" + name + " ");
    }
}

// The command-line fuzzer's dictionary holds every method's name and the
// linear suffix, so the fuzzer reaches every method.
TEST(CommandLine, FuzzDictionaryNamesEveryMethod)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the source tree is read by the native build's tests";
#else
    // The path begins at the source directory given by the build, so the test finds the dictionary
    // from whatever directory it is started in.
    std::ifstream dictionary(std::string(DITHRA_SOURCE_DIR) + "/fuzz/dictionaries/cmdline.dict");
    ASSERT_TRUE(dictionary) << "fuzz/dictionaries/cmdline.dict";
    std::set<std::string> words;
    // Takes the lines that consist of one quoted word and passes over the rest, such as blank
    // lines and comments. The length check keeps a line with a single quotation mark from counting
    // as both its beginning and its end.
    for (std::string line; std::getline(dictionary, line);)
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
            words.insert(line.substr(1, line.size() - 2));
    // If even the option letter is missing, the file was not read as expected, and a complaint
    // about every single method would hide that.
    ASSERT_TRUE(words.count("-d") && words.count("-D")) << "the option letter";
    for (const DitherMethod& method : DITHER_METHODS)
        EXPECT_TRUE(words.count(std::string(method.name))) << method.name << " is not in fuzz/dictionaries/cmdline.dict";
    EXPECT_TRUE(words.count("-linear") && words.count("-LINEAR"));
#endif
}

TEST(CommandLine, LaterRotationWins)
{
    // Both options switch rotate on and differ in rotateRight alone. -l therefore has to clear
    // what an earlier -r has set, or the second half of this test would still turn right.
    ConversionSettings right = parse({"-l", "-r", "PIC"}).line.settings;
    EXPECT_TRUE(right.rotate);
    EXPECT_TRUE(right.rotateRight);
    ConversionSettings left = parse({"-r", "-l", "PIC"}).line.settings;
    EXPECT_TRUE(left.rotate);
    EXPECT_FALSE(left.rotateRight);
}

TEST(CommandLine, FirstErrorFromTheLeftEndsTheExamination)
{
    struct Case {
        Params params;
        RunError error;
        std::string detail;
    };
    // Parameters are judged one by one and the first that ends the run decides: the third name in
    // {"A", "B", "C", "-e"} comes before -e is seen. That no name was given is known only at the
    // end, so it is reported when nothing else was wrong. An unknown option is reported by its
    // switch and one letter, in the case typed, and an empty command line asks for the usage.
    const Case cases[] = {
        {{"-x0", "-e"}, RunError::MISUSE_OF_OPTION, "x"},
        {{"-e", "-x0"}, RunError::USAGE_ENGLISH, ""},
        {{"-zoom", "-e"}, RunError::UNKNOWN_OPTION, "-z"},
        {{"-e", "-zoom"}, RunError::USAGE_ENGLISH, ""},
        {{"-E"}, RunError::USAGE_ENGLISH, ""},
        {{"PIC", "-e"}, RunError::USAGE_ENGLISH, ""},
        {{"A", "B", "C", "-e"}, RunError::TOO_MANY_FILENAMES, ""},
        {{"-e", "A", "B", "C"}, RunError::USAGE_ENGLISH, ""},
        {{"--help", "-x0"}, RunError::HELP_SHOWN, ""},
        {{"-x0", "--help"}, RunError::MISUSE_OF_OPTION, "x"},
        {{"PIC", "--help", "-zoom"}, RunError::HELP_SHOWN, ""},
        {{"--version", "--help"}, RunError::VERSION_SHOWN, ""},
        {{"-x0", "-y0"}, RunError::MISUSE_OF_OPTION, "x"},
        {{"-y0", "-x0"}, RunError::MISUSE_OF_OPTION, "y"},
        {{"-x0", "-zoom"}, RunError::MISUSE_OF_OPTION, "x"},
        {{"A", "B", "C", "-zoom"}, RunError::TOO_MANY_FILENAMES, ""},
        {{"-zoom", "A", "B", "C"}, RunError::UNKNOWN_OPTION, "-z"},
        {{"-Zoom"}, RunError::UNKNOWN_OPTION, "-Z"},  // as typed
        {{"-"}, RunError::UNKNOWN_OPTION, "-"},
        {{"-1"}, RunError::UNKNOWN_OPTION, "-1"},
        {{"-?", "PIC"}, RunError::UNKNOWN_OPTION, "-?"},
        {{"-t"}, RunError::NO_FILENAME, ""},
        {{"-t", "-x320", "-b"}, RunError::NO_FILENAME, ""},
        {{"A", "B", "C"}, RunError::TOO_MANY_FILENAMES, ""},
        {{}, RunError::USAGE_JAPANESE, ""},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.params);
        EXPECT_EQ(parsed.status.error, c.error) << describe(c.params);
        EXPECT_EQ(parsed.status.detail, c.detail) << describe(c.params);
    }
}

TEST(CommandLine, AtMostSixteenParameters)
{
    // Fifteen options and the name are exactly sixteen, the largest number accepted. Names count
    // like options, and repeating a flag is no error.
    Params sixteen(15, "-t");
    sixteen.push_back("PIC");
    EXPECT_TRUE(parse(sixteen).status.ok());

    // Seventeen are refused before any is examined, even valid ones, -e too.
    EXPECT_EQ(parse(withName(Params(16, "-t"))).status.error, RunError::TOO_MANY_OPTIONS);
    // Alone, -e in the first place would end the examination with the usage text. That the number
    // is refused instead shows that counting comes first.
    Params englishFirst(16, "-t");
    englishFirst.insert(englishFirst.begin(), "-e");
    EXPECT_EQ(parse(englishFirst).status.error, RunError::TOO_MANY_OPTIONS);
    // The same with a bad value in front, which would otherwise be reported as a misuse of -x.
    Params badFirst(16, "-t");
    badFirst.insert(badFirst.begin(), "-x0");
    EXPECT_EQ(parse(badFirst).status.error, RunError::TOO_MANY_OPTIONS);
}

TEST(CommandLine, NamesOnTheHost)
{
    struct Case {
        Params params;
        std::string inputName;
        std::string outputName;
    };
    // A missing extension becomes .bmp for the input and .pcx for the output, and a dot at the
    // very end counts as none. What follows the last dot of the file name is the extension, so
    // img.2024.bmp keeps its middle part, and the dot in dir.d belongs to the folder. Without a
    // second name the output is the input's name with its extension replaced.
    const Case cases[] = {
        {{"PIC"}, "PIC.bmp", "PIC.pcx"},
        {{"PIC."}, "PIC.bmp", "PIC.pcx"},
        {{"PIC.Q0"}, "PIC.Q0", "PIC.pcx"},
        {{"PIC", "OUT"}, "PIC.bmp", "OUT.pcx"},
        {{"OUT.PCX", "-t", "PIC.BMP"}, "OUT.PCX", "PIC.BMP"},  // the first name is the input
        {{"-x320", "PIC", "-b"}, "PIC.bmp", "PIC.pcx"},
        {{"/home/u/pics/beach-2024.bmp"}, "/home/u/pics/beach-2024.bmp", "/home/u/pics/beach-2024.pcx"},
        {{"beach-2024.bmp"}, "beach-2024.bmp", "beach-2024.pcx"},
        {{"img.2024.bmp"}, "img.2024.bmp", "img.2024.pcx"},
        {{"dir.d/pic"}, "dir.d/pic.bmp", "dir.d/pic.pcx"},
        {{"LONGFILENAME.BMP"}, "LONGFILENAME.BMP", "LONGFILENAME.pcx"},
        {{"/x320"}, "/x320.bmp", "/x320.pcx"},  // a "/" begins an absolute path
        {{"C:\\DIR1\\DIR2\\DIR3\\DIR4\\DIR5\\DIR6\\PICTURE.BMP"},
         "C:\\DIR1\\DIR2\\DIR3\\DIR4\\DIR5\\DIR6\\PICTURE.BMP",
         "C:\\DIR1\\DIR2\\DIR3\\DIR4\\DIR5\\DIR6\\PICTURE.pcx"},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.params);
        ASSERT_TRUE(parsed.status.ok()) << describe(c.params);
        EXPECT_EQ(parsed.line.inputName, c.inputName) << describe(c.params);
        EXPECT_EQ(parsed.line.outputName, c.outputName) << describe(c.params);
    }
    // Under the host's rules /x320 is a name and not an option, so the width keeps its default.
    EXPECT_EQ(parse({"/x320"}).line.settings.outWidth, 640);
    EXPECT_EQ(parse({"-X320", "pic"}).line.settings.outWidth, 320);
    // This parameter has 2 + 38 + 1 = 41 characters and is read to its end. Under the DOS rules
    // the same text is cut at 40, as the next test shows.
    EXPECT_EQ(parse({"-x" + std::string(38, '0') + "5", "PIC"}).line.settings.outWidth, 5);
}

TEST(CommandLine, NamesAndSwitchCharacterUnderDosRules)
{
    struct Case {
        Params params;
        std::string inputName;
        std::string outputName;
    };
    // Names are cut to eight characters and an extension of three, counted from the first dot. In
    // img.2024.bmp the extension is thus "202", and in X.Y.Z it is "Y.Z", which fits. In the long
    // path the first 40 characters end with PICTURE, so the typed .BMP is lost and the default
    // .bmp is added.
    const Case cases[] = {
        {{"PIC"}, "PIC.bmp", "PIC.pcx"},
        {{"PIC."}, "PIC.bmp", "PIC.pcx"},
        {{"PIC.Q0"}, "PIC.Q0", "PIC.pcx"},
        {{"D:\\IMG\\PIC.BMP"}, "D:\\IMG\\PIC.BMP", "D:\\IMG\\PIC.pcx"},
        {{"PIC", "OUT"}, "PIC.bmp", "OUT.pcx"},
        {{"LONGFILENAME.BMP"}, "LONGFILE.BMP", "LONGFILE.pcx"},
        {{"PIC.JPEG"}, "PIC.JPE", "PIC.pcx"},
        {{"X.Y.Z"}, "X.Y.Z", "X.pcx"},
        {{"img.2024.bmp"}, "img.202", "img.pcx"},  // what the host rules mend
        // 44 characters: the first 40 end before the extension.
        {{"C:\\DIR1\\DIR2\\DIR3\\DIR4\\DIR5\\DIR6\\PICTURE.BMP"},
         "C:\\DIR1\\DIR2\\DIR3\\DIR4\\DIR5\\DIR6\\PICTURE.bmp",
         "C:\\DIR1\\DIR2\\DIR3\\DIR4\\DIR5\\DIR6\\PICTURE.pcx"},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.params, DOS_NAME_RULES);
        ASSERT_TRUE(parsed.status.ok()) << describe(c.params);
        EXPECT_EQ(parsed.line.inputName, c.inputName) << describe(c.params);
        EXPECT_EQ(parsed.line.outputName, c.outputName) << describe(c.params);
    }

    // With these rules a "/" begins an option just as "-" does, so the text that was a name on the
    // host sets the width here.
    EXPECT_EQ(parse({"/x320", "PIC"}, DOS_NAME_RULES).line.settings.outWidth, 320);
    EXPECT_EQ(parse({"-X320", "PIC"}, DOS_NAME_RULES).line.settings.outWidth, 320);
    EXPECT_EQ(parse({"PIC", "/e"}, DOS_NAME_RULES).status.error, RunError::USAGE_ENGLISH);
    Parsed slash = parse({"/", "PIC"}, DOS_NAME_RULES);
    EXPECT_EQ(slash.status.error, RunError::UNKNOWN_OPTION);
    // The detail repeats the switch character that was typed, here and for /zoom below, and does
    // not turn it into a dash.
    EXPECT_EQ(slash.status.detail, "/");
    Parsed slashZoom = parse({"/zoom", "PIC"}, DOS_NAME_RULES);
    EXPECT_EQ(slashZoom.status.error, RunError::UNKNOWN_OPTION);
    EXPECT_EQ(slashZoom.status.detail, "/z");
    // An option is cut at 40 characters too: the value loses its last digit.
    Parsed cut = parse({"-x" + std::string(38, '0') + "5", "PIC"}, DOS_NAME_RULES);
    // Only zeros are left after the cut, and a width of 0 is out of range.
    EXPECT_EQ(cut.status.error, RunError::MISUSE_OF_OPTION);
    EXPECT_EQ(cut.status.detail, "x");
    // One zero fewer makes 2 + 37 + 1 = 40 characters, which just fits, so the 5 is kept.
    EXPECT_EQ(parse({"-x" + std::string(37, '0') + "5", "PIC"}, DOS_NAME_RULES).line.settings.outWidth, 5);
}

TEST(CommandLineConsole, ErrorsAreOneBellLineWithTheirExitCode)
{
    struct Case {
        Params params;
        std::string afterBanner;
        int exitCode;
    };
    // The console shows the misused option in lower case whatever was typed, while errors end with
    // exit code 1 and the English usage, being asked for, with 0. As before, the parameter further
    // left decides between -x0 and -e.
    const Case cases[] = {
        {{"-x0"}, BELL_TEXT + " error: Misuse of option -x\r\n", 1},
        {{"PIC", "-X641"}, BELL_TEXT + " error: Misuse of option -x\r\n", 1},
        {{"-Y481", "PIC"}, BELL_TEXT + " error: Misuse of option -y\r\n", 1},
        {{"-P10.5", "PIC"}, BELL_TEXT + " error: Misuse of option -p\r\n", 1},
        {{"-G-1", "PIC"}, BELL_TEXT + " error: Misuse of option -g\r\n", 1},
        {{"PIC", "-DBAYER-LINEAR"}, BELL_TEXT + " error: Misuse of option -d\r\n", 1},
        {{"-zoom", "PIC"}, BELL_TEXT + " error: Unknown option -z\r\n", 1},
        {{"PIC", "-"}, BELL_TEXT + " error: Unknown option -\r\n", 1},
        {withName(Params(16, "-t")), BELL_TEXT + " error: Too many options\r\n", 1},
        {{"A", "B", "C"}, BELL_TEXT + " error: Too many filenames\r\n", 1},
        {{"-t"}, BELL_TEXT + " error: No filename\r\n", 1},
        {{"-e"}, ENGLISH_USAGE, 0},
        {{"-e", "-x0"}, ENGLISH_USAGE, 0},
        {{"-x0", "-e"}, BELL_TEXT + " error: Misuse of option -x\r\n", 1},
    };
    for (const Case& c : cases) {
        MemoryPlatform platform;
        // The picture exists and could be converted, so a refusal can come from the parameters
        // alone and not from a missing file.
        platform.files["PIC.bmp"] = makeGrayBmp(8, 8, [](int, int) { return uint8_t{0}; });
        RunResult result = runWith(platform, c.params);
        EXPECT_EQ(result.console, bannerLine() + c.afterBanner) << describe(c.params);
        EXPECT_EQ(result.exitCode, c.exitCode) << describe(c.params);
        // The command line is judged completely before any file is opened, even the input.
        EXPECT_EQ(platform.opened.size(), 0u) << describe(c.params) << ": no file is touched";
    }
}

TEST(CommandLineConsole, JapaneseUsageInCodePage932OrUtf8)
{
    const std::string cp932 = toCp932(JAPANESE_USAGE_UTF8);
    // The replies of toCp932 to a failed conversion are short, so a long text means that the
    // conversion worked. Otherwise the test stops here and shows the reply.
    ASSERT_GT(cp932.size(), 500u) << cp932;
    // Equal texts would mean that nothing was converted, and the two consoles below could not be
    // told apart.
    ASSERT_NE(cp932, JAPANESE_USAGE_UTF8);

    MemoryPlatform legacy;
    RunResult plain = runWith(legacy, {});
    EXPECT_EQ(plain.console, bannerLine() + cp932);
    // The Japanese usage is the answer to an empty command line, which counts as an error. The
    // character set changes the bytes but not the exit code.
    EXPECT_EQ(plain.exitCode, 1);

    MemoryPlatform modern;
    modern.utf8Console = true;
    RunResult utf8 = runWith(modern, {});
    EXPECT_EQ(utf8.console, bannerLine() + JAPANESE_USAGE_UTF8);
    EXPECT_EQ(utf8.exitCode, 1);

    // The English text does not depend on the console's character set.
    RunResult english = runWith(modern, {"-e"});
    // The platform has already shown the Japanese text once; the result holds the console of this
    // run alone.
    EXPECT_EQ(english.console, bannerLine() + ENGLISH_USAGE);
    EXPECT_EQ(english.exitCode, 0);
}

// The banner is built from the version CMake generates (1.0.2 shows as
// "1.02"); the console line must still be this text, byte for byte.
TEST(CommandLineConsole, BannerIsTheFirstLine)
{
    // The text is spelled out here instead of taken from bannerLine(), so a mistake in how the
    // banner is put together can't hide in both sides of the comparison.
    MemoryPlatform platform;
    RunResult result = runWith(platform, {"-e"});
    const std::string banner =
        "BMP(Q0) to LX-PCX converter for MS-DOS, Ver 1.02, (c) 2026 the dithra developers\r\n";
    ASSERT_EQ(result.console.compare(0, banner.size(), banner), 0) << result.console;
    // The first line end found in the output is the banner's own last character, so the banner
    // takes up exactly one line.
    EXPECT_EQ(result.console.find('\n'), banner.size() - 1);
}

} // namespace dithra::test

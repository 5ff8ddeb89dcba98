/*
 * Turns a run's parameters into conversion settings and an input and output file name. Parameters
 * are taken from left to right, and the first one that is refused, or that asks for a text such as
 * the help, ends the work with a failing Status. Whatever earlier parameters stored in the
 * caller's CommandLine stays there. Numbers and method names are checked before they are stored,
 * and a later option overwrites an earlier one for the same setting.
 */
#include "app/command_line.h"

#include "core/buffers.h"
#include "text/numbers.h"
#include "tone/dither_methods.h"

#include <string_view>

namespace dithra {

namespace {

// -x and -y bound the output frame, -p the pixel shape.
constexpr int64_t MIN_OUT_SIDE = 1;
constexpr double MIN_PIXEL_ASPECT = 0.1;
constexpr double MAX_PIXEL_ASPECT = 10.0;

// Folds ASCII letters only, whatever the locale; digits and signs come back unchanged.
char upperLetter(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

Status misuse(char letter)
{
    return fail(RunError::MISUSE_OF_OPTION, std::string(1, letter));
}

// Written after the name of a method that spreads an error: the error is
// spread in linear intensity instead of in the canvas's gray levels.
constexpr std::string_view LINEAR_SUFFIX = "-LINEAR";

// Only typed is folded, so upper must already be in capitals: "-Linear" matches "-LINEAR".
bool sameLetters(std::string_view typed, std::string_view upper)
{
    if (typed.size() != upper.size())
        return false;
    for (size_t i = 0; i < typed.size(); ++i)
        if (upperLetter(typed[i]) != upper[i])
            return false;
    return true;
}

// -d's value: a method's name (tone/dither_methods.h), in either case like
// the option letters, and "-linear" after the name of one that spreads an
// error.
bool readMethod(std::string_view value, ConversionSettings& settings)
{
    bool linear = false;
    // The name must be longer than the suffix, so a bare "-linear" is not split into an empty name
    // but looked up whole.
    if (value.size() > LINEAR_SUFFIX.size() &&
        sameLetters(value.substr(value.size() - LINEAR_SUFFIX.size()), LINEAR_SUFFIX)) {
        linear = true;
        value.remove_suffix(LINEAR_SUFFIX.size());
    }
    const DitherMethod* method = findDitherMethod(value);
    if (method == nullptr || (linear && !method->spreadsError))
        return false;
    // The setting is an index into DITHER_METHODS, so method must point into that table.
    // linearLight is written each time as well, so that a later -d without the suffix switches it
    // off again.
    settings.ditherMethod = static_cast<uint8_t>(method - DITHER_METHODS.data());
    settings.linearLight = linear;
    return true;
}

bool readSide(std::string_view value, int64_t maximum, uint16_t& side)
{
    int64_t number = 0;
    // The range is checked in 64 bits before the cast. maximum must itself fit 16 bits, or 65537
    // would pass and be stored as 1.
    if (!parseWholeNumber(value, number) || number < MIN_OUT_SIDE || number > maximum)
        return false;
    side = static_cast<uint16_t>(number);
    return true;
}

// One option parameter; USAGE_ENGLISH ends the examination with exit code 0.
Status applyOption(std::string_view paramText, ConversionSettings& settings)
{
    // "-x640" gives 'X' and "640"; a lone prefix gives a zero letter, which ends in the default
    // case.
    char letter = paramText.size() > 1 ? upperLetter(paramText[1]) : '\0';
    std::string_view value = paramText.size() > 2 ? paramText.substr(2) : std::string_view{};
    double real = 0;
    switch (letter) {
    case 'P':
        if (!parseRealNumber(value, real) || real < MIN_PIXEL_ASPECT || real > MAX_PIXEL_ASPECT)
            return misuse('p');
        settings.pixelAspect = real;
        return {};
    case 'G':
        if (!parseRealNumber(value, real) || real < 0)
            return misuse('g');
        settings.gamma = real;
        return {};
    case 'X':
        return readSide(value, CANVAS_WIDTH, settings.outWidth) ? Status{} : misuse('x');
    case 'Y':
        return readSide(value, MAX_OUT_HEIGHT, settings.outHeight) ? Status{} : misuse('y');
    case 'D':
        return readMethod(value, settings) ? Status{} : misuse('d');
    case 'T': settings.trim = true; return {};
    case 'V': settings.previewMode = true; return {};
    // Both turns set both fields, so the last of -l and -r wins.
    case 'L': settings.rotate = true; settings.rotateRight = false; return {};
    case 'R': settings.rotate = true; settings.rotateRight = true; return {};
    case 'N': settings.negate = true; return {};
    case 'B': settings.dither = false; return {};
    case 'S': settings.sharpen = true; return {};
    case 'O': settings.originalSize = true; return {};
    case 'Q': settings.highQuality = true; return {};
    case 'I': settings.bandedHeader = true; return {};
    case 'E': return fail(RunError::USAGE_ENGLISH);
    default: return fail(RunError::UNKNOWN_OPTION, std::string(paramText.substr(0, 2)));
    }
}

} // namespace

Status parseCommandLine(std::span<const std::string> params, CommandLine& line,
                        const NameRules& rules)
{
    size_t fileNameCount = 0;
    for (const std::string& param : params) {
        // The count is the same on every pass, so too many parameters are refused before the first
        // is applied, even if that one asks for help.
        if (params.size() > MAX_PARAMS)
            return fail(RunError::TOO_MANY_OPTIONS);
        std::string_view paramText = std::string_view(param).substr(0, rules.paramChars);
        if (paramText == HELP_OPTION)
            return fail(RunError::HELP_SHOWN);
        if (paramText == VERSION_OPTION)
            return fail(RunError::VERSION_SHOWN);
        // Whole-word options must be matched before the prefix test, since applyOption chooses by
        // the second character alone.
        if (paramText == NO_COLOUR_PROFILES_OPTION) {
            line.settings.colourProfiles = false;
            continue;
        }
        // An empty parameter is no option and counts as a file name.
        bool isOption = !paramText.empty() && rules.optionPrefixes.find(paramText[0]) != std::string_view::npos;
        if (isOption) {
            Status status = applyOption(paramText, line.settings);
            if (!status.ok())
                return status;
            continue;
        }
        if (fileNameCount == 0) {
            line.inputName = buildFileName(paramText, ".bmp", false, rules);
            line.inputParam = std::string(paramText);
        } else if (fileNameCount == 1) {
            line.outputName = buildFileName(paramText, ".pcx", false, rules);
            line.outputParam = std::string(paramText);
        } else {
            return fail(RunError::TOO_MANY_FILENAMES);
        }
        ++fileNameCount;
    }

    // The output name comes from the completed input name; outputParam stays untouched, as no
    // output was typed.
    if (fileNameCount == 1)
        line.outputName = buildFileName(line.inputName, ".pcx", true, rules);
    if (fileNameCount > 0)
        return {};
    // Options without a name, such as "-t" alone, give NO_FILENAME; the usage text needs an empty
    // list.
    return fail(params.empty() ? RunError::USAGE_JAPANESE : RunError::NO_FILENAME);
}

} // namespace dithra

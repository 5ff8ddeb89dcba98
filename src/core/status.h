// Why a run stops early. A phase returns a Status; only the driver turns it
// into the console line and the exit code, through the one table of
// messages (errorText).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dithra {

enum class RunError {
    NONE,
    USAGE_JAPANESE,      // no parameters: the Japanese usage, no bell
    USAGE_ENGLISH,       // -e: the English usage, no bell, exit code 0
    HELP_SHOWN,          // --help: the full usage, no bell, exit code 0
    VERSION_SHOWN,       // --version: the banner alone, no bell, exit code 0
    TOO_MANY_OPTIONS,
    MISUSE_OF_OPTION,    // detail: the option letter in lower case
    UNKNOWN_OPTION,      // detail: the parameter's first two characters
    TOO_MANY_FILENAMES,
    NO_FILENAME,
    CANT_OPEN,           // detail: the input name
    NOT_A_BMP,           // a file named as a bitmap that is none, nor any other known format
    UNKNOWN_FORMAT,      // a file of no format dithra knows
    UNKNOWN_BMP_TYPE,
    BMP_DATA_REFUSED,    // a compression dithra does not decode, or run-length data leaving the picture
    NOT_EXIST,           // detail: the input name with the extension ".FAL"
    INVALID_SIZE_FILE,   // detail: the size file's name
    BAD_PICTURE_SIZE,    // a zero side, or one beyond what any reader takes
    TOO_SMALL_OUTPUT,
    NOT_ENOUGH_MEMORY,
    NOT_ENOUGH_MEMORY_FOR, // detail: the input name; note: what a picture held whole needs
    ABNORMAL_END,        // detail: the input name
    CANT_WRITE,          // detail: the output name
    BAD_COLOUR_MASKS,    // bit-field masks of zero, overlapping or with gaps
    OUTSIDE_PALETTE,     // a pixel's index beyond the palette the file holds
    CANT_DECODE,         // subject: the format; damage its library finds
    NOT_BUILT,           // subject: the format, whose library this build left out
    OUTPUT_IS_INPUT,     // detail: the output name, the same file as the input or its size file
    OUTPUT_NOT_PCX,      // detail: the output name, an existing file that is no PCX picture
};

struct Status {
    RunError error = RunError::NONE;
    std::string detail;         // the name the message ends with
    std::string_view subject;   // the format a message names ("PNG"), static text
    std::string note;           // shown after the detail as it stands: " (210 MiB)"

    bool ok() const { return error == RunError::NONE; }
};

inline Status fail(RunError error, std::string detail = {}, std::string_view subject = {})
{
    return Status{error, std::move(detail), subject, {}};
}

// The console line of a refusal: the bell, message, the subject when the
// message names one, afterSubject, then the detail and the note.
struct ErrorText {
    RunError error;
    std::string_view message;
    std::string_view afterSubject;
    int exitCode;
    bool lineEndFirst;          // a line end before the bell: an empty line stands before it
    bool bell;
};

// Every RunError's text, in the order of the enumeration.
std::span<const ErrorText> errorTexts();

const ErrorText& errorText(RunError error);

} // namespace dithra

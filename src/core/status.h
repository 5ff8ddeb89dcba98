// Why a run stops early. A phase returns a Status; only the driver turns it
// into the console line and the exit code.
#pragma once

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
    NOT_A_BMP,
    UNKNOWN_BMP_TYPE,
    CANT_DECODE_RLE,
    NOT_EXIST,           // detail: the input name with the extension ".FAL"
    INVALID_SIZE_FILE,   // detail: the size file's name
    TOO_LARGE_X_SIZE,
    BAD_PICTURE_SIZE,    // a zero or negative width or height
    TOO_SMALL_OUTPUT,
    NOT_ENOUGH_MEMORY,
    ABNORMAL_END,        // detail: the input name
    CANT_WRITE,          // detail: the output name
    BAD_COLOUR_MASKS,    // bit-field masks of zero, overlapping or with gaps
    OUTSIDE_PALETTE,     // a pixel's index beyond the palette the file holds
    CANT_DECODE_PNG,     // damage libspng finds: bad CRCs, bad compressed data
    CANT_DECODE_JPEG,    // damage libjpeg finds
    NO_PNG_SUPPORT,      // built without libspng
    NO_JPEG_SUPPORT,     // built without libjpeg
    OUTPUT_IS_INPUT,     // detail: the output name, the same file as the input or its size file
    OUTPUT_NOT_PCX,      // detail: the output name, an existing file that is no PCX picture
};

struct Status {
    RunError error = RunError::NONE;
    std::string detail;

    bool ok() const { return error == RunError::NONE; }
};

inline Status fail(RunError error, std::string detail = {})
{
    return Status{error, std::move(detail)};
}

struct ErrorText {
    std::string_view message;   // written after the bell, before the detail
    int exitCode;
    bool lineEndFirst;          // a line end before the bell: an empty line stands before it
    bool bell;
};

ErrorText errorText(RunError error);

} // namespace dithra

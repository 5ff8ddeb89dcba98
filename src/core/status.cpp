#include "core/status.h"

namespace dithra {

ErrorText errorText(RunError error)
{
    switch (error) {
    case RunError::NONE: return {"", 0, false, false};
    case RunError::USAGE_JAPANESE: return {"", 1, false, false};
    case RunError::USAGE_ENGLISH: return {"", 0, false, false};
    case RunError::HELP_SHOWN: return {"", 0, false, false};
    case RunError::VERSION_SHOWN: return {"", 0, false, false};
    case RunError::TOO_MANY_OPTIONS: return {" error: Too many options", 1, false, true};
    case RunError::MISUSE_OF_OPTION: return {" error: Misuse of option -", 1, false, true};
    case RunError::UNKNOWN_OPTION: return {" error: Unknown option ", 1, false, true};
    case RunError::TOO_MANY_FILENAMES: return {" error: Too many filenames", 1, false, true};
    case RunError::NO_FILENAME: return {" error: No filename", 1, false, true};
    case RunError::CANT_OPEN: return {" error: Can't open ", 2, false, true};
    case RunError::NOT_A_BMP: return {" error: Not a BMP file ", 2, false, true};
    case RunError::UNKNOWN_BMP_TYPE: return {" error: Unknown or OS/2 BMP type ", 2, false, true};
    case RunError::CANT_DECODE_RLE: return {" error: Can't decode RLE ", 2, false, true};
    case RunError::NOT_EXIST: return {" error: Not exist ", 1, false, true};
    case RunError::INVALID_SIZE_FILE: return {" error: Invalid ", 2, false, true};
    case RunError::TOO_LARGE_X_SIZE: return {" error: Too large X_size ", 1, false, true};
    case RunError::BAD_PICTURE_SIZE: return {" error: Bad picture size ", 2, false, true};
    case RunError::TOO_SMALL_OUTPUT: return {" error: Too small output size", 2, false, true};
    case RunError::NOT_ENOUGH_MEMORY:
        return {" error: Not enough memory / use -t or -y(smaller)", 1, false, true};
    case RunError::ABNORMAL_END: return {" error: Abnormal end of ", 2, false, true};
    case RunError::CANT_WRITE: return {" error: Can't write ", 2, true, true};
    case RunError::BAD_COLOUR_MASKS: return {" error: Bad colour masks in ", 2, false, true};
    case RunError::OUTSIDE_PALETTE: return {" error: Colour outside the palette in ", 2, false, true};
    case RunError::CANT_DECODE_PNG: return {" error: Can't decode PNG ", 2, false, true};
    case RunError::CANT_DECODE_JPEG: return {" error: Can't decode JPEG ", 2, false, true};
    case RunError::NO_PNG_SUPPORT: return {" error: Built without PNG support, can't read ", 2, false, true};
    case RunError::NO_JPEG_SUPPORT: return {" error: Built without JPEG support, can't read ", 2, false, true};
    case RunError::OUTPUT_IS_INPUT: return {" error: Output would overwrite the input ", 2, false, true};
    case RunError::OUTPUT_NOT_PCX: return {" error: Output would overwrite a non-PCX file ", 2, false, true};
    }
    return {" error: ", 2, false, true};
}

} // namespace dithra

/*
 * Looks up what the console shows and which exit code a run ends with for a given RunError. One
 * constant table holds a row per error, and the row's position is the enumerator's value, so a
 * lookup is a plain index with no search. A compile-time check ties the two orders together, and a
 * value past the table gets a fallback row.
 */
#include "core/status.h"

#include <cstddef>

namespace dithra {

namespace {

using enum RunError;

// Messages that take a subject or detail end in a space because the parts are joined as they
// stand: CANT_DECODE with subject PNG and detail a.png gives " error: Can't decode PNG a.png".
constexpr ErrorText ERROR_TEXTS[] = {
    {NONE, "", "", 0, false, false},
    {USAGE_JAPANESE, "", "", 1, false, false},
    {USAGE_ENGLISH, "", "", 0, false, false},
    {HELP_SHOWN, "", "", 0, false, false},
    {VERSION_SHOWN, "", "", 0, false, false},
    {TOO_MANY_OPTIONS, " error: Too many options", "", 1, false, true},
    {MISUSE_OF_OPTION, " error: Misuse of option -", "", 1, false, true},
    {UNKNOWN_OPTION, " error: Unknown option ", "", 1, false, true},
    {TOO_MANY_FILENAMES, " error: Too many filenames", "", 1, false, true},
    {NO_FILENAME, " error: No filename", "", 1, false, true},
    {CANT_OPEN, " error: Can't open ", "", 2, false, true},
    {NOT_A_BMP, " error: Not a BMP file ", "", 2, false, true},
    {UNKNOWN_FORMAT, " error: Unknown picture format ", "", 2, false, true},
    {UNKNOWN_BMP_TYPE, " error: Unknown or OS/2 BMP type ", "", 2, false, true},
    {BMP_DATA_REFUSED, " error: Can't decode RLE ", "", 2, false, true},
    {NOT_EXIST, " error: Not exist ", "", 1, false, true},
    {INVALID_SIZE_FILE, " error: Invalid ", "", 2, false, true},
    {BAD_PICTURE_SIZE, " error: Bad picture size ", "", 2, false, true},
    {TOO_SMALL_OUTPUT, " error: Too small output size", "", 2, false, true},
    {NOT_ENOUGH_MEMORY, " error: Not enough memory / use -t or -y(smaller)", "", 1, false, true},
    {NOT_ENOUGH_MEMORY_FOR, " error: Not enough memory for ", "", 1, false, true},
    {ABNORMAL_END, " error: Abnormal end of ", "", 2, false, true},
    {CANT_WRITE, " error: Can't write ", "", 2, true, true},
    {BAD_COLOUR_MASKS, " error: Bad colour masks in ", "", 2, false, true},
    {OUTSIDE_PALETTE, " error: Colour outside the palette in ", "", 2, false, true},
    {CANT_DECODE, " error: Can't decode ", " ", 2, false, true},
    {NOT_BUILT, " error: Built without ", " support, can't read ", 2, false, true},
    {OUTPUT_IS_INPUT, " error: Output would overwrite the input ", "", 2, false, true},
    {OUTPUT_NOT_PCX, " error: Output would overwrite a non-PCX file ", "", 2, false, true},
};

// Compares each row's error with its index, so a row swapped, or left out before the last, stops
// the build instead of giving other errors the wrong text.
constexpr bool inEnumerationOrder()
{
    for (size_t i = 0; i < std::size(ERROR_TEXTS); ++i)
        if (static_cast<size_t>(ERROR_TEXTS[i].error) != i)
            return false;
    return true;
}
static_assert(inEnumerationOrder(), "one row per RunError, in its order");

// What a value without a row would show: a refusal all the same.
constexpr ErrorText UNLISTED = {NONE, " error: ", "", 2, false, true};

} // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const ErrorText> errorTexts() { return ERROR_TEXTS; }

const ErrorText& errorText(RunError error)
{
    // CANT_OPEN, for example, is 10 and picks the eleventh row, exit code 2. A negative value
    // would turn into a huge index and so also end at UNLISTED.
    const auto index = static_cast<size_t>(error);
    return index < std::size(ERROR_TEXTS) ? ERROR_TEXTS[index] : UNLISTED;
}

} // namespace dithra

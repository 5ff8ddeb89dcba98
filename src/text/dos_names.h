// Names the palmtop can show. Its MS-DOS sees 8.3 names: at most eight
// characters, an extension of three, upper case, and only the characters
// DOS accepts in a name. A long name copied to its card as it is gets
// shortened by whatever writes the card (a FAT driver's "BEACH-~1.PCX"),
// differently from one machine to the next; these functions make the short
// name themselves, the same everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dithra {

constexpr size_t DOS_BASE_CHARS = 8;
constexpr std::string_view DOS_PCX_EXTENSION = ".PCX";
// A name numbered to tell it from others of the same start: "BEACH-~2".
constexpr char DOS_NUMBER_MARK = '~';
// The largest number a numbered name can hold: a mark and six digits
// leave one character of the name itself.
constexpr unsigned MAX_DOS_NUMBER = 999999;

// The DOS form of a name without its extension (or of a folder's whole
// name): ASCII letters in upper case, the Latin-1 letters of UTF-8 names
// as their plain letter, blanks and dots dropped, every other character
// DOS refuses (and every other non-ASCII character) as "_", the first
// eight of what remains. A name of DOS's devices (CON, NUL, COM1 ...),
// which would reach the device, gets a "_" behind it; a name of which
// nothing remains is "_". Never empty.
std::string dosBaseOf(std::string_view name);

// base cut so that "~" and number fit within eight characters behind it.
std::string numberedDosBase(std::string_view base, unsigned number);

// Whether c may stand in a DOS name as it is (upper case letters, digits
// and ! # $ % & ' ( ) - @ ^ _ ` { } ~).
bool isDosNameCharacter(char c);

// ASCII letters in upper case, every other byte as it is: how names are
// compared where a file system may ignore case (FAT, Windows).
std::string foldCase(std::string_view name);

} // namespace dithra

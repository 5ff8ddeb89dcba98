// The DOS form of a name: length, upper case, the characters DOS takes,
// the devices, and the numbered names that tell alike ones apart.
#include "text/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dithra::test {

TEST(DosShortNames, BaseOfALongName)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"beach", "BEACH"},
        {"beach-2024-summer", "BEACH-20"},
        {"IMG_20240101_123456", "IMG_2024"},
        {"12345678", "12345678"},
        {"123456789", "12345678"},
        // Blanks and dots go; what DOS refuses becomes "_".
        {"my photo", "MYPHOTO"},
        {"img.2024.07", "IMG20240"},
        {"a+b=c;d,e[f]", "A_B_C_D_"},
        {"x\"*?<>|\\/:y", "X_______"},
        // What DOS takes stays as it is.
        {"!#$%&'()", "!#$%&'()"},
        {"-@^_`{}~", "-@^_`{}~"},
        // UTF-8: Latin-1 letters as their plain letter, other characters
        // as one "_" each, a byte of no character as one "_".
        {"caf\xc3\xa9", "CAFE"},
        {"\xc3\x85ngstr\xc3\xb6m", "ANGSTROM"},
        {"Stra\xc3\x9f" "e", "STRASE"},
        {"\xe5\x86\x99\xe7\x9c\x9f", "__"},
        {"a\xff" "b", "A_B"},
        {"\xf0\x9f\x93\xb7photo", "_PHOTO"},
        // Nothing left: one "_".
        {"", "_"},
        {"   ", "_"},
        {"...", "_"},
        // A device's name would reach the device.
        {"con", "CON_"},
        {"Nul", "NUL_"},
        {"com1", "COM1_"},
        {"lpt9", "LPT9_"},
        {"clock$", "CLOCK$_"},
        {"com10", "COM10"},
        {"console", "CONSOLE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dosBaseOf(c.name), c.expected) << c.name;
}

TEST(DosShortNames, EveryBaseIsAValidDosName)
{
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    for (size_t start = 0; start < everyByte.size(); start += 5) {
        std::string base = dosBaseOf(everyByte.substr(start, 11));
        ASSERT_FALSE(base.empty());
        EXPECT_LE(base.size(), DOS_BASE_CHARS);
        for (char c : base)
            EXPECT_TRUE(isDosNameCharacter(c)) << static_cast<int>(static_cast<unsigned char>(c)) << " in " << base;
    }
}

TEST(DosShortNames, NumberedBaseKeepsEightCharacters)
{
    struct Case {
        std::string base;
        unsigned number;
        std::string expected;
    };
    const Case cases[] = {
        {"BEACH-20", 1, "BEACH-~1"},
        {"BEACH-20", 12, "BEACH~12"},
        {"A", 1, "A~1"},
        {"ABCDEFGH", 999999, "A~999999"},
        {"_", 3, "_~3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberedDosBase(c.base, c.number), c.expected) << c.base << " " << c.number;
}

} // namespace dithra::test

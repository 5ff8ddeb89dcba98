// Names on the console: control bytes escaped, everything printable as typed.
#include "text/shown_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra {

namespace {

struct Shown {
    std::string name;
    bool utf8;
    std::string expected;
};

const std::vector<Shown> SHOWN = {
    // Printable names as they are, DOS paths and long Unicode names alike.
    {"PHOTO.BMP", false, "PHOTO.BMP"},
    {"C:\\PICS\\PHOTO.BMP", false, "C:\\PICS\\PHOTO.BMP"},
    {"my photo ~1.bmp", true, "my photo ~1.bmp"},
    {"\xe5\x86\x99\xe7\x9c\x9f.bmp", true, "\xe5\x86\x99\xe7\x9c\x9f.bmp"},  // UTF-8 kanji
    {"\x8e\xca\x90\x5e.bmp", false, "\x8e\xca\x90\x5e.bmp"},                 // the same in code page 932
    {"caf\xc3\xa9.bmp", true, "caf\xc3\xa9.bmp"},                            // U+00E9, just past C1
    {"\xc2\xa0x.bmp", true, "\xc2\xa0x.bmp"},                                // U+00A0, no control
    // What could drive the terminal or split the line.
    {"pic\x1b]0;owned\a.bmp", true, "pic\\x1b]0;owned\\x07.bmp"},
    {"two\nlines\r.bmp", false, "two\\x0alines\\x0d.bmp"},
    {std::string("nul\0byte", 8), false, "nul\\x00byte"},
    {"\x01\x1f\x7f", false, "\\x01\\x1f\\x7f"},
    {"csi\xc2\x9b" "2J.bmp", true, "csi\\xc2\\x9b2J.bmp"},
    {"\xc2\x80\xc2\x9f", true, "\\xc2\\x80\\xc2\\x9f"},
    // Outside UTF-8 the same bytes begin double-byte characters.
    {"csi\xc2\x9b" "2J.bmp", false, "csi\xc2\x9b" "2J.bmp"},
    {"end\xc2", true, "end\xc2"},
};

} // namespace

TEST(ShownNames, ControlsEscapedPrintablesAsTyped)
{
    for (const Shown& c : SHOWN)
        EXPECT_EQ(showName(c.name, c.utf8), c.expected) << c.expected;
}

} // namespace dithra

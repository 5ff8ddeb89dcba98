// Names on the console: control bytes escaped, everything printable as typed.
#include "text/shown_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra {

namespace {

struct Shown {
    std::string name;
    std::string expected;
};

const std::vector<Shown> SHOWN = {
    // Printable names as they are, DOS paths and long Unicode names alike.
    {"PHOTO.BMP", "PHOTO.BMP"},
    {"C:\\PICS\\PHOTO.BMP", "C:\\PICS\\PHOTO.BMP"},
    {"my photo ~1.bmp", "my photo ~1.bmp"},
    {"\xe5\x86\x99\xe7\x9c\x9f.bmp", "\xe5\x86\x99\xe7\x9c\x9f.bmp"},  // UTF-8 kanji
    {"\x8e\xca\x90\x5e.bmp", "\x8e\xca\x90\x5e.bmp"},                 // the same in code page 932
    {"caf\xc3\xa9.bmp", "caf\xc3\xa9.bmp"},                            // U+00E9, just past C1
    {"\xc2\xa0x.bmp", "\xc2\xa0x.bmp"},                                // U+00A0, no control
    // What could drive the terminal or split the line.
    {"pic\x1b]0;owned\a.bmp", "pic\\x1b]0;owned\\x07.bmp"},
    {"two\nlines\r.bmp", "two\\x0alines\\x0d.bmp"},
    {std::string("nul\0byte", 8), "nul\\x00byte"},
    {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
    {"csi\xc2\x9b" "2J.bmp", "csi\\xc2\\x9b2J.bmp"},
    {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
    // In a name that is no UTF-8 text (code page 932: "\x82\xa0" is a kana)
    // the same bytes begin double-byte characters.
    {"\x82\xa0" "csi\xc2\x9b" "2J.bmp", "\x82\xa0" "csi\xc2\x9b" "2J.bmp"},
    {"end\xc2", "end\xc2"},
};

} // namespace

TEST(ShownNames, ControlsEscapedPrintablesAsTyped)
{
    for (const Shown& c : SHOWN)
        EXPECT_EQ(showName(c.name), c.expected) << c.expected;
}

TEST(ShownNames, Utf8TextIsTheWellFormedKind)
{
    EXPECT_TRUE(isUtf8Text("plain.bmp"));
    EXPECT_TRUE(isUtf8Text("\xe5\x86\x99 \xf0\x9f\x93\xb7 \xc2\x9b"));
    EXPECT_FALSE(isUtf8Text("\x8e\xca\x90\x5e"));     // code page 932
    EXPECT_FALSE(isUtf8Text("\xc0\xaf"));              // overlong "/"
    EXPECT_FALSE(isUtf8Text("\xed\xa0\x80"));          // a surrogate
    EXPECT_FALSE(isUtf8Text("\xf4\x90\x80\x80"));      // above U+10FFFF
    EXPECT_FALSE(isUtf8Text("\xe5\x86"));              // cut short
}

} // namespace dithra

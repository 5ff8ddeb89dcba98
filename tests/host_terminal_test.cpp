#include "common/host_terminal.h"

#include <gtest/gtest.h>

#include <string_view>

namespace dithra::test {

TEST(HostTerminal, FindsSixelGraphicsInTheDeviceAttributes)
{
    struct Case {
        std::string_view reply;
        bool sixel;
    };
    const Case cases[] = {
        {"\x1b[?62;4;6;22c", true},         // a VT220-class terminal with sixel
        {"\x1b[?4c", true},
        {"\x1b[?64;1;2;6;9;15;22;4c", true},
        {"\x1b[?1;2c", false},              // VT100 with advanced video: tmux, screen
        {"\x1b[?64;1;2;6;9;15;18;21;22c", false},
        {"\x1b[?14;44;2c", false},          // 4 only as a digit of other attributes
        {"typed\x1b[?62;4c", true},         // keys typed before the reply
        {"\x1b[?62;4", false},              // cut short by the timeout
        {"\x1b[>0;276;0c", false},          // a secondary reply is no answer
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listsSixelGraphics(c.reply), c.sixel) << c.reply.substr(1);
}

} // namespace dithra::test

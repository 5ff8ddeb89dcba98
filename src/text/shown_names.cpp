#include "text/shown_names.h"

namespace dithra {

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;
// UTF-8 writes U+0080 to U+00BF as C2 followed by the code point itself.
constexpr unsigned char C1_LEAD = 0xC2;
constexpr unsigned char FIRST_C1 = 0x80;
constexpr unsigned char LAST_C1 = 0x9F;

void appendEscaped(std::string& shown, unsigned char byte)
{
    constexpr char HEX[] = "0123456789abcdef";
    shown += "\\x";
    shown += HEX[byte >> 4];
    shown += HEX[byte & 0xF];
}

} // namespace

std::string showName(std::string_view name, bool utf8Text)
{
    std::string shown;
    shown.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        auto byte = static_cast<unsigned char>(name[i]);
        if (byte < FIRST_PRINTABLE || byte == DELETE) {
            appendEscaped(shown, byte);
            continue;
        }
        if (utf8Text && byte == C1_LEAD && i + 1 < name.size()) {
            auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= FIRST_C1 && next <= LAST_C1) {
                appendEscaped(shown, byte);
                appendEscaped(shown, next);
                ++i;
                continue;
            }
        }
        shown += name[i];
    }
    return shown;
}

} // namespace dithra

#include "text/shown_names.h"

namespace dithra {

namespace {

// The C0 controls end below the blank; DEL is a control of its own.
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

bool isUtf8Text(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // The second byte's range rules out overlong forms, surrogates and
        // code points above U+10FFFF.
        unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

std::string showName(std::string_view name)
{
    const bool utf8Text = isUtf8Text(name);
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

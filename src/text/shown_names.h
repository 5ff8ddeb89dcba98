// Names as the console shows them. A file name may hold any byte but "/"
// and NUL, so one that arrives from a shell glob or a download can carry
// ESC, BEL or a line end, which would drive the terminal or split the
// one-line error; those bytes are shown as \xNN instead. Every printable
// name, the DOS-era ones with their backslashes included, is shown as it is.
#pragma once

#include <string>
#include <string_view>

namespace dithra {

// Escapes the C0 controls (below 20h) and DEL (7Fh); in a name that is
// UTF-8 text also the C1 controls U+0080 to U+009F, which UTF-8 writes as
// C2 80 to C2 9F and which some terminals obey like ESC. In a name of
// another character set (code page 932) bytes 80h to 9Fh begin double-byte
// characters and stay.
std::string showName(std::string_view name);

// Whether text is well-formed UTF-8 (shortest forms, no surrogates).
bool isUtf8Text(std::string_view text);

} // namespace dithra

/*
 * Turns a layout into a whole Netpbm file: first the header, then the samples row by row, asked
 * from the layout's sample function. pnmDepth settles how many samples a pixel has, and both the
 * P7 DEPTH field and the sample loop go by it. Raw samples go straight into the file, while the
 * digits of a plain row gather in a string first.
 */
#include "support/pnm_pictures.h"

#include <string>

namespace dithra::test {

namespace {

bool plainKind(char kind) { return kind >= '1' && kind <= '3'; }

void append(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

} // namespace

unsigned pnmDepth(const PnmLayout& layout)
{
    switch (layout.kind) {
    case '3':
    case '6':
        return 3;
    case '7':
        if (layout.tupleType == "RGB_ALPHA")
            return 4;
        if (layout.tupleType == "RGB")
            return 3;
        // RGB_ALPHA also ends this way but has returned 4 above; what is left is one sample, plus
        // one for alpha.
        return layout.tupleType.ends_with("_ALPHA") ? 2 : 1;
    default:
        return 1;
    }
}

Bytes makePnm(const PnmLayout& layout)
{
    const bool bitmap = layout.kind == '1' || layout.kind == '4';
    const unsigned depth = pnmDepth(layout);
    Bytes file;
    if (layout.kind == '7') {
        append(file, "P7\n" + layout.comment + "WIDTH " + std::to_string(layout.width) + "\nHEIGHT " +
                         std::to_string(layout.height) + "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " +
                         std::to_string(layout.maxval) + "\n");
        if (!layout.tupleType.empty())
            append(file, "TUPLTYPE " + layout.tupleType + "\n");
        append(file, "ENDHDR\n");
    } else {
        append(file, std::string("P") + layout.kind + "\n" + layout.comment + std::to_string(layout.width) + " " +
                         std::to_string(layout.height) + "\n");
        // Bitmaps have no maxval field; a number here would be read as pixel data.
        if (!bitmap)
            append(file, std::to_string(layout.maxval) + "\n");
    }
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (layout.kind == '4') {
            // Each row starts on a fresh byte: 10 pixels take 2 bytes, and pixel 9 sets 0x40 in
            // the second.
            Bytes row((layout.width + 7) / 8, 0);
            for (uint32_t x = 0; x < layout.width; ++x)
                if (layout.sample(x, y, 0) != 0)
                    row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
            file.insert(file.end(), row.begin(), row.end());
            continue;
        }
        std::string text;
        for (uint32_t x = 0; x < layout.width; ++x)
            for (unsigned s = 0; s < depth; ++s) {
                const uint32_t value = layout.sample(x, y, s);
                if (plainKind(layout.kind)) {
                    // Bitmap digits may stand without blanks between them.
                    text += std::to_string(value) + (bitmap ? "" : " ");
                } else if (layout.maxval > 255) {
                    // Above 255 a sample takes two bytes, high byte first: 1000 is written as 3,
                    // 232.
                    file.push_back(static_cast<uint8_t>(value >> 8));
                    file.push_back(static_cast<uint8_t>(value));
                } else {
                    file.push_back(static_cast<uint8_t>(value));
                }
            }
        if (plainKind(layout.kind))
            append(file, text + "\n");
    }
    return file;
}

} // namespace dithra::test

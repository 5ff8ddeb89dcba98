// Netpbm files as whole runs: every signature, plain and raw, every width
// of sample and PAM tuple type places as the Q0 picture of the same pixels
// (over white where there is alpha), a pipe gives the picture of the file,
// and cut or damaged files are refused.
#include "input/pnm_reader.h"
#include "support/conversions.h"
#include "support/pnm_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

// Rounds to the nearest of 256 levels by adding half the divisor: 50 of 100 gives (12750 + 50) /
// 100 = 128. maxval must not be 0, and a value up to maxval never gives more than 255.
uint8_t scaled(uint32_t value, uint32_t maxval)
{
    return static_cast<uint8_t>((uint64_t{value} * 255 + maxval / 2) / maxval);
}

// The colour of pixel (x, y), over white.
Rgb expectedPixel(const PnmLayout& p, uint32_t x, uint32_t y)
{
    // In P1 and P4 a set bit is black. The PAM black and white type goes the other way and takes
    // the general path below, where 1 of maxval 1 scales to 255, white.
    if (p.kind == '1' || p.kind == '4') {
        const uint8_t level = p.sample(x, y, 0) != 0 ? 0 : 255;
        return {level, level, level};
    }
    const unsigned depth = pnmDepth(p);
    const bool alpha = p.kind == '7' && p.tupleType.ends_with("_ALPHA");
    // Alpha is the last sample of a pixel, so the number of colour samples is also its index: 1
    // for gray with alpha, 3 for RGB with alpha.
    const unsigned colours = depth - (alpha ? 1 : 0);
    Rgb rgb{};
    for (unsigned c = 0; c < 3; ++c) {
        // Gray has one colour sample, repeated for red, green and blue. Colour and alpha are each
        // scaled to 8 bits before they are blended; blending at full depth first could round
        // differently.
        uint8_t level = scaled(p.sample(x, y, colours == 3 ? c : 0), p.maxval);
        if (alpha)
            level = overWhiteByHand(level, scaled(p.sample(x, y, colours), p.maxval));
        rgb[c] = level;
    }
    return rgb;
}

// Top line first, three bytes to a pixel, the order in which a Q0 holds them.
Bytes expectedRgb(const PnmLayout& p)
{
    Bytes rgb;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            Rgb c = expectedPixel(p, x, y);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

PnmLayout layoutOf(char kind, uint32_t maxval, std::string tupleType = {})
{
    PnmLayout p;
    p.kind = kind;
    p.width = 37;
    p.height = 29;
    // Bitmaps have no maxval in their header, so the one passed in is ignored for them. That lets
    // the loop over commented headers pass 255 for P1 as well.
    p.maxval = kind == '1' || kind == '4' ? 1 : maxval;
    p.tupleType = std::move(tupleType);
    const uint32_t top = p.maxval;
    // The remainder by top + 1 keeps each sample within 0 to maxval: at (1, 1), sample 0, maxval
    // 255, it is 112649 % 256 = 9. top is captured by value, so the function outlives this call
    // and the copies of the layout, but a later change of p.maxval would not reach it.
    p.sample = [top](uint32_t x, uint32_t y, unsigned s) {
        return static_cast<uint32_t>((uint64_t{x} * 7919 + y * 104729 + s * 1299709 + (x * y) % 5) % (uint64_t{top} + 1));
    };
    return p;
}

struct Variant {
    const char* what;
    PnmLayout layout;
};

std::vector<Variant> variants()
{
    std::vector<Variant> v = {
        {"plain bitmap", layoutOf('1', 1)},
        {"raw bitmap", layoutOf('4', 1)},
    };
    // Raw samples take one byte up to maxval 255 and two from 256 on, so both sides of that step
    // are here, with the smallest and the largest maxval.
    for (uint32_t maxval : {1u, 3u, 100u, 255u, 256u, 1000u, 65535u}) {
        v.push_back({"plain gray", layoutOf('2', maxval)});
        v.push_back({"raw gray", layoutOf('5', maxval)});
        v.push_back({"plain RGB", layoutOf('3', maxval)});
        v.push_back({"raw RGB", layoutOf('6', maxval)});
    }
    v.push_back({"PAM black and white", layoutOf('7', 1, "BLACKANDWHITE")});
    v.push_back({"PAM black and white, alpha", layoutOf('7', 1, "BLACKANDWHITE_ALPHA")});
    for (uint32_t maxval : {15u, 255u, 65535u}) {
        v.push_back({"PAM gray", layoutOf('7', maxval, "GRAYSCALE")});
        v.push_back({"PAM gray, alpha", layoutOf('7', maxval, "GRAYSCALE_ALPHA")});
        v.push_back({"PAM RGB", layoutOf('7', maxval, "RGB")});
        v.push_back({"PAM RGB, alpha", layoutOf('7', maxval, "RGB_ALPHA")});
    }
    // Without a tuple type a PAM file of one sample is gray.
    v.push_back({"PAM without a tuple type", layoutOf('7', 255)});
    // The kinds stand for a plain bitmap, which has no maxval, plain samples, raw samples and the
    // keyword header of PAM. The comment has an empty line of its own, a bare #.
    for (char kind : {'1', '2', '6', '7'}) {
        PnmLayout commented = layoutOf(kind, 255, kind == '7' ? "GRAYSCALE" : "");
        commented.comment = "# a comment\n#\n# another one\n";
        v.push_back({"comments in the header", commented});
    }
    PnmLayout longComment = layoutOf('7', 255, "RGB");
    // Comments may be far longer than other header lines: a TUPLTYPE line of about 1000 characters
    // is refused in the damaged files below.
    longComment.comment = "#" + std::string(5000, 'x') + "\n";
    v.push_back({"a PAM comment of 5000 characters", longComment});
    PnmLayout narrow = layoutOf('4', 1);
    narrow.width = 9;   // a bitmap row of two bytes, seven bits of padding
    v.push_back({"raw bitmap, padded rows", narrow});
    return v;
}

TEST(PnmFiles, EverySignatureDepthAndTupleTypePlacesAsTheQ0OfItsPixels)
{
    for (const Variant& variant : variants()) {
        const PnmLayout& p = variant.layout;
        const std::string what = std::string(variant.what) + ", P" + p.kind + " maxval " + std::to_string(p.maxval) + ": ";
        expectPlacedAsQ0(what, "PIC.pnm", makePnm(p), expectedRgb(p), p.width, p.height);
    }
}

// Wider than the placement takes, the lines are reduced on the way, lines
// of one colour at the cost of one pixel: the same picture as the Q0 of
// the pixels, reduced the long way.
TEST(PnmFiles, WidePicturesWithLinesOfOneColourReduceAsTheQ0OfTheirPixels)
{
    // One layout for each way of storing samples: packed bits, one raw byte, three raw bytes,
    // plain numbers, and gray with alpha.
    for (PnmLayout p : {layoutOf('4', 1), layoutOf('5', 100), layoutOf('6', 255), layoutOf('3', 65535),
                        layoutOf('7', 255, "GRAYSCALE_ALPHA")}) {
        p.width = 4100;
        p.height = 300;
        // The old function is copied out before p.sample is replaced, so the new one calls the
        // copy and not itself.
        const auto pattern = p.sample;
        p.sample = [pattern](uint32_t x, uint32_t y, unsigned s) { return pattern(y % 3 == 0 ? 0 : x, y, s); };
        expectPlacedAsQ0(std::string("P") + p.kind + ": ", "PIC.pnm", makePnm(p), expectedRgb(p), p.width, p.height);
    }
}

TEST(PnmFiles, HeaderSpellingsOfOnePictureGiveOnePicture)
{
    // The same 3 x 2 gray picture, its header written the ways the
    // format allows.
    const std::string pixels("\x10\x80\xff\x00\x40\xc0", 6);
    // Exactly one blank after the maxval ends the header, and the next byte is a pixel. A comment
    // there runs up to its line feed, which then serves as that blank. Leading zeros do not make a
    // number octal.
    const std::vector<std::string> headers = {
        "P5\n3 2\n255\n",
        "P5 3 2 255 ",
        "P5\t3\r\n2\r\n255\r",
        "P5\n# a comment\n3 # width\n2\n#\n255\n",
        "P5\n3 2\n255#right after the maxval\n",
        "P5\n003 02\n00255\n",
    };
    Bytes reference;
    for (const std::string& header : headers) {
        Bytes file(header.begin(), header.end());
        file.insert(file.end(), pixels.begin(), pixels.end());
        Outcome outcome = convert({{"PIC.pgm", file}}, "PIC.pgm", {});
        EXPECT_EQ(outcome.exitCode, 0) << header << outcome.console;
        // The first output that is not empty becomes the reference for the rest. If every run
        // wrote nothing, all comparisons would still hold, which is why the reference is checked
        // after the loop.
        if (reference.empty())
            reference = outcome.pcx;
        EXPECT_TRUE(outcome.pcx == reference) << header;
    }
    EXPECT_FALSE(reference.empty());
}

TEST(PnmFiles, PipesGiveThePictureOfTheFile)
{
    // Raw samples of one and two bytes, plain digits, plain numbers and a PAM header, as each is
    // read in its own way.
    for (const PnmLayout& p : {layoutOf('6', 255), layoutOf('5', 1000), layoutOf('1', 1), layoutOf('3', 100),
                               layoutOf('7', 255, "RGB_ALPHA")})
        expectSameThroughPipes(std::string("P") + p.kind, "PIC.pnm", makePnm(p));
}

TEST(PnmFiles, EveryCutIsRefused)
{
    const std::vector<std::string> either = {" error: Abnormal end of ", " error: Can't decode PNM "};
    for (const PnmLayout& p : {layoutOf('6', 1000), layoutOf('4', 1), layoutOf('7', 255, "GRAYSCALE_ALPHA"),
                               layoutOf('2', 255)}) {
        const Bytes file = makePnm(p);
        ASSERT_EQ(convert({{"PIC.pnm", file}}, "PIC.pnm", {}).exitCode, 0);
        // A plain file may end right after its last number, so a cut
        // inside that number leaves a smaller, valid one.
        size_t end = file.size();
        // At maxval 255 the last number has at most three digits. Leaving out 4 bytes covers those
        // and one byte after them, so the longest cut tried lacks five bytes.
        if (p.kind <= '3')
            end = file.size() - 4;
        // Three bytes are the signature and its blank, the least that is taken for Netpbm at all;
        // a shorter cut would not be refused as a PNM file.
        for (size_t size = 3; size < end; ++size) {
            const Bytes cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(size));
            const Outcome outcome = convert({{"PIC.pnm", cut}}, "PIC.pnm", {});
            ASSERT_TRUE(isRefusal(outcome, either, "PIC.pnm")) << "P" << p.kind << " " << size << outcome.console;
            // Cut among the samples of a raw file: an abnormal end.
            if (p.kind >= '4' && size + 100 < file.size()) {
                EXPECT_TRUE(isRefusal(outcome, {either[0]}, "PIC.pnm")) << "P" << p.kind << " " << size;
            }
        }
    }
}

TEST(PnmFiles, DamagedFilesAreRefusedSayingWhy)
{
    const std::string cantDecode = " error: Can't decode PNM ";
    const std::string badSize = " error: Bad picture size ";
    const std::string cut = " error: Abnormal end of ";
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    // Just the pixels of a 3 x 2 gray picture, so the files built with it have their fault in the
    // header alone.
    const std::string sixPixels(6, '\x20');
    // Samples go one past the limit: 0x65 is 101 of 100, and 0x03 0xE9 is 1001 of 1000. That
    // second file gives its length, 12 bytes of header and 2 of sample. A size that is a number
    // but of no use, be it 0, missing or too long for 64 bits, is a bad size, while a word or a
    // sign in its place cannot be decoded. A file that merely stops early is an abnormal end.
    const std::vector<Case> cases = {
        {"a word for the width", bytesOf("P5\nwide 2\n255\n" + sixPixels), cantDecode},
        {"a sign", bytesOf("P5\n-3 2\n255\n" + sixPixels), cantDecode},
        {"maxval 0", bytesOf("P5\n3 2\n0\n" + sixPixels), cantDecode},
        {"maxval 65536", bytesOf("P5\n3 2\n65536\n" + sixPixels), cantDecode},
        {"no blank after the maxval", bytesOf("P5\n3 2\n255x" + sixPixels), cantDecode},
        {"width 0", bytesOf("P5\n0 2\n255\n" + sixPixels), badSize},
        {"height beyond any reader", bytesOf("P5\n3 200000\n255\n" + sixPixels), badSize},
        {"width of twenty digits", bytesOf("P5\n99999999999999999999 2\n255\n" + sixPixels), badSize},
        {"a sample beyond the maxval", bytesOf("P5\n3 2\n100\n\x10\x20\x65\x01\x01\x01"), cantDecode},
        {"a two-byte sample beyond the maxval", bytesOf(std::string("P5\n1 1\n1000\n\x03\xe9", 14)), cantDecode},
        {"a plain sample beyond the maxval", bytesOf("P2\n2 1\n9\n3 10\n"), cantDecode},
        {"a word among plain samples", bytesOf("P3\n1 1\n255\n1 two 3\n"), cantDecode},
        {"a plain bitmap digit 2", bytesOf("P1\n3 1\n012\n"), cantDecode},
        {"a plain file cut", bytesOf("P2\n2 2\n9\n1 2 3\n"), cut},
        {"the header cut", bytesOf("P6\n3 2"), cut},
        {"a PAM header without ENDHDR", bytesOf("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"), cut},
        {"a PAM tuple type unknown", bytesOf("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\x01\x02\x03\x04"), cantDecode},
        {"a PAM depth not its type's", bytesOf("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x02"), cantDecode},
        {"a PAM bitmap of maxval 255", bytesOf("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01"), cantDecode},
        {"a PAM bitmap sample 2", bytesOf("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x02"), cantDecode},
        {"a PAM keyword unknown", bytesOf("P7\nWIDE 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01"), cantDecode},
        {"a PAM without width", bytesOf("P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01"), badSize},
        {"a PAM header line of a kilobyte", bytesOf("P7\nTUPLTYPE " + std::string(1000, 'x') + "\nWIDTH 1\n"), cantDecode},
    };
    // Pictures this small are enlarged: -o would refuse them as too small
    // before a line is read.
    for (const Case& c : cases) {
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-q", "-l"}}) {
            Outcome outcome = convert({{"PIC.pnm", c.file}}, "PIC.pnm", options);
            EXPECT_TRUE(isRefusal(outcome, {c.message}, "PIC.pnm")) << c.what << ": " << outcome.console;
        }
    }
}

TEST(PnmFiles, OnlyTheSignatureFollowedByABlankIsNetpbm)
{
    struct Case {
        std::string start;
        bool netpbm;
    };
    const Case cases[] = {
        {"P6\n", true}, {"P1 ", true}, {"P7\n", true}, {"P4\t", true},
        {"P8\n", false}, {"P0\n", false}, {"P6x", false}, {"Plain text\n", false}, {"p6\n", false},
    };
    for (const Case& c : cases) {
        Bytes file = bytesOf(c.start + "2 2\n255\n");
        // 12 bytes are the pixels of a 2 x 2 RGB picture, which completes the P6 file. The other
        // signatures need not give a valid picture with the same text after them, so the test
        // looks only for the message about an unknown format and not at the exit code.
        file.resize(file.size() + 12, 0x80);
        Outcome outcome = convert({{"PIC.dat", file}}, "PIC.dat", {});
        const bool unknown = outcome.console.find(" error: Unknown picture format PIC.dat") != std::string::npos;
        EXPECT_EQ(!unknown, c.netpbm) << c.start << outcome.console;
    }
}

} // namespace

} // namespace dithra::test

/*
 * Writes a small ICC profile byte by byte, encodes described pictures as JPEG XL and decodes such
 * files to 8-bit red, green and blue over white. The encoding path runs in a fixed order: basic
 * info and colours first, then the frames, then the input is closed and the output drained into a
 * growing buffer. Decoding is a loop that answers the decoder's events until the first full image.
 * The profile needs no library; the encoder and decoder parts become stubs with empty results
 * unless both JXL macros are defined.
 */
#include "support/jxl_pictures.h"

#include <cmath>
#include <cstring>
#include <string>

#if defined(DITHRA_WITH_JXL) && defined(DITHRA_TESTS_WITH_JXL_ENCODER)
#include <jxl/decode.h>
#include <jxl/encode.h>
#endif

namespace dithra::test {

namespace {

// Appends the characters without the terminating zero; callers that need one add it themselves.
void appendText(Bytes& bytes, const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text)); }

// Signed fixed point with 16 fraction bits: 0.9642 becomes 63190, or 0x0000F6D6. The step through
// int32_t gives negative values their two's complement form: -0.0011 becomes -72, or 0xFFFFFFB8.
uint32_t s15Fixed16(double value) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 65536.0))); }

// Twenty bytes: the type, four reserved zero bytes and three fixed-point numbers.
Bytes xyzTag(double x, double y, double z)
{
    Bytes tag;
    appendText(tag, "XYZ ");
    appendBig32(tag, 0);
    appendBig32(tag, s15Fixed16(x));
    appendBig32(tag, s15Fixed16(y));
    appendBig32(tag, s15Fixed16(z));
    return tag;
}

} // namespace

// Fills the header, then appends the tag table while the tag data gathers in a buffer of its own,
// and joins the two at the end.
Bytes makeTestIccProfile()
{
    constexpr uint16_t GAMMA_2_2 = 0x0233;  // u8Fixed8
    Bytes description;
    appendText(description, "desc");
    appendBig32(description, 0);
    const char* name = "dithra test wide gamut";
    // The count includes the terminating zero, so the 22 characters are announced as 23.
    appendBig32(description, static_cast<uint32_t>(std::strlen(name) + 1));
    description.insert(description.end(), name, name + std::strlen(name) + 1);
    // The version 2 description type goes on with a Unicode part and a Macintosh part. Both stay
    // empty but must be present: language code, character count, script code, length byte and a
    // fixed field of 67 bytes.
    description.resize(description.size() + 4 + 4 + 2 + 1 + 67, 0);
    Bytes copyright;
    appendText(copyright, "text");
    appendBig32(copyright, 0);
    appendText(copyright, "no copyright");
    copyright.push_back(0);
    Bytes curve;
    appendText(curve, "curv");
    appendBig32(curve, 0);
    // A curve with a count of one holds a single gamma value instead of sample points: 0x0233 /
    // 256 is about 2.2.
    appendBig32(curve, 1);
    curve.push_back(static_cast<uint8_t>(GAMMA_2_2 >> 8));
    curve.push_back(static_cast<uint8_t>(GAMMA_2_2 & 0xFF));
    struct Tag {
        const char* signature;
        Bytes data;
    };
    const Tag tags[] = {
        {"desc", description},
        {"cprt", copyright},
        {"wtpt", xyzTag(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyzTag(0.5151, 0.2412, -0.0011)},
        {"gXYZ", xyzTag(0.2920, 0.6922, 0.0419)},
        {"bXYZ", xyzTag(0.1571, 0.0666, 0.7841)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    constexpr size_t HEADER = 128;
    const size_t count = std::size(tags);
    Bytes profile(HEADER, 0);
    putBig32(profile, 8, 0x02100000);
    // Three fields of four characters each: display device class, RGB data and XYZ as the
    // connection space.
    std::memcpy(profile.data() + 12, "mntrRGB XYZ ", 12);
    // The creation time in 16-bit numbers, year and month here, day and hour in the next word. It
    // is constant, so repeated calls give identical bytes.
    putBig32(profile, 24, 2024u << 16 | 1u);
    putBig32(profile, 28, 1u << 16);
    std::memcpy(profile.data() + 36, "acsp", 4);
    // The header's illuminant is D50, the same white as in the wtpt tag.
    putBig32(profile, 68, s15Fixed16(0.9642));
    putBig32(profile, 72, s15Fixed16(1.0));
    putBig32(profile, 76, s15Fixed16(0.8249));
    appendBig32(profile, static_cast<uint32_t>(count));
    // Tag data starts behind the header, the tag count and twelve bytes per table entry: 128 + 4 +
    // 12 * 9 = 240.
    size_t offset = HEADER + 4 + 12 * count;
    Bytes data;
    for (const Tag& tag : tags) {
        appendText(profile, tag.signature);
        // Offsets count from the start of the profile, so the table's end is added to what data
        // holds so far.
        appendBig32(profile, static_cast<uint32_t>(offset + data.size()));
        appendBig32(profile, static_cast<uint32_t>(tag.data.size()));
        data.insert(data.end(), tag.data.begin(), tag.data.end());
        // Pads to a multiple of four so that the next tag starts aligned; the table keeps the
        // unpadded size. A curve of 14 bytes takes 16. The start at 240 is itself a multiple of
        // four.
        data.resize((data.size() + 3) / 4 * 4, 0);
    }
    profile.insert(profile.end(), data.begin(), data.end());
    // The total size is the header's first field and is known only now.
    putBig32(profile, 0, static_cast<uint32_t>(profile.size()));
    return profile;
}

#if !defined(DITHRA_WITH_JXL) || !defined(DITHRA_TESTS_WITH_JXL_ENCODER)

// Without libjxl, or with a decoder-only one, the tests have no files.
bool jxlAvailable() { return false; }

Bytes makeJxl(const JxlLayout&) { return {}; }

Bytes decodeJxlReference(const Bytes&, uint32_t& width, uint32_t& height)
{
    width = 0;
    height = 0;
    return {};
}

#else

namespace {

unsigned channelsOf(const JxlLayout& layout) { return (layout.gray ? 1u : 3u) + (layout.alpha ? 1u : 0u); }

// Frame f's samples, interleaved, 8 or 16 bits in the machine's order.
Bytes framePixels(const JxlLayout& layout, unsigned frame)
{
    const unsigned channels = channelsOf(layout);
    const unsigned colours = layout.gray ? 1 : 3;
    const size_t sampleBytes = layout.bitsPerSample > 8 ? 2 : 1;
    Bytes pixels(size_t{layout.width} * layout.height * channels * sampleBytes);
    size_t at = 0;
    for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x) {
            // Frame 0 is drawn by rgb even in an animation, and later frames fall back to it when
            // frameRgb is empty, since calling an empty std::function throws.
            const Rgb rgb = frame > 0 && layout.frameRgb ? layout.frameRgb(frame, x, y) : layout.rgb(x, y);
            const uint8_t alpha = layout.alphaOf(x, y);
            for (unsigned c = 0; c < channels; ++c) {
                const uint8_t high = c < colours ? rgb[c] : alpha;
                if (sampleBytes == 1) {
                    pixels[at++] = high;
                    continue;
                }
                // The 8-bit value becomes the high byte: 0x12 with low byte 0x34 gives 0x1234.
                // Copying the number keeps the machine's byte order, which addFrames announces as
                // JXL_NATIVE_ENDIAN.
                const uint16_t value = static_cast<uint16_t>(high << 8 | layout.lowByte(x, y, c));
                std::memcpy(&pixels[at], &value, 2);
                at += 2;
            }
        }
    }
    return pixels;
}

// Sets what the encoder must know before any frame: basic info first, then the alpha channel, then
// the colours. False at the first call the library refuses.
bool describe(JxlEncoder* encoder, const JxlLayout& layout)
{
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = layout.width;
    info.ysize = layout.height;
    info.bits_per_sample = layout.bitsPerSample;
    info.num_color_channels = layout.gray ? 1 : 3;
    info.orientation = static_cast<JxlOrientation>(layout.orientation);
    // Lossless coding needs the original colour space; otherwise the encoder converts to XYB and
    // the samples do not come back exactly.
    info.uses_original_profile = layout.lossless ? JXL_TRUE : JXL_FALSE;
    if (layout.alpha) {
        info.alpha_bits = layout.bitsPerSample;
        info.num_extra_channels = 1;
    }
    if (layout.frames > 1) {
        info.have_animation = JXL_TRUE;
        // Ten ticks a second, so the duration of 1 set in addFrames shows each frame for a tenth
        // of a second.
        info.animation.tps_numerator = 10;
        info.animation.tps_denominator = 1;
    }
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS)
        return false;
    if (layout.alpha) {
        JxlExtraChannelInfo extra;
        JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &extra);
        extra.bits_per_sample = layout.bitsPerSample;
        if (JxlEncoderSetExtraChannelInfo(encoder, 0, &extra) != JXL_ENC_SUCCESS)
            return false;
    }
    if (layout.colours == JxlColours::ICC)
        return JxlEncoderSetICCProfile(encoder, layout.iccProfile.data(), layout.iccProfile.size()) ==
               JXL_ENC_SUCCESS;
    JxlColorEncoding colour;
    if (layout.colours == JxlColours::LINEAR_SRGB)
        JxlColorEncodingSetToLinearSRGB(&colour, layout.gray ? JXL_TRUE : JXL_FALSE);
    else
        JxlColorEncodingSetToSRGB(&colour, layout.gray ? JXL_TRUE : JXL_FALSE);
    return JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS;
}

bool addFrames(JxlEncoder* encoder, const JxlLayout& layout)
{
    // The settings belong to the encoder and go with it in JxlEncoderDestroy, so they are not
    // freed here.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (layout.lossless) {
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    } else {
        JxlEncoderSetFrameDistance(settings, layout.distance);
        if (layout.modular)
            JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_MODULAR, 1);
    }
    // Alignment 0 means rows without padding, just as framePixels packs them.
    const JxlPixelFormat format = {channelsOf(layout), layout.bitsPerSample > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                   JXL_NATIVE_ENDIAN, 0};
    for (unsigned frame = 0; frame < layout.frames; ++frame) {
        if (layout.frames > 1) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = 1;
            JxlEncoderSetFrameHeader(settings, &header);
        }
        const Bytes pixels = framePixels(layout, frame);
        if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
            return false;
    }
    return true;
}

} // namespace

bool jxlAvailable() { return true; }

Bytes makeJxl(const JxlLayout& layout)
{
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    Bytes file;
    // The chain keeps the calls in order and stops at the first failure, so a null encoder is not
    // used.
    bool good = encoder != nullptr && (!layout.container || JxlEncoderUseContainer(encoder, JXL_TRUE) == JXL_ENC_SUCCESS) &&
                describe(encoder, layout) && addFrames(encoder, layout);
    if (good) {
        // Tells the encoder that no frame follows; without it the output could not be brought to
        // an end.
        JxlEncoderCloseInput(encoder);
        file.resize(4096);
        uint8_t* next = file.data();
        size_t room = file.size();
        JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
        while (status == JXL_ENC_NEED_MORE_OUTPUT) {
            // Resizing can move the buffer, so the written length is kept and next is rebuilt from
            // it. With 4096 bytes full, the buffer grows to 8192, next points at byte 4096 and
            // room is 4096.
            const size_t used = static_cast<size_t>(next - file.data());
            file.resize(file.size() * 2);
            next = file.data() + used;
            room = file.size() - used;
            status = JxlEncoderProcessOutput(encoder, &next, &room);
        }
        good = status == JXL_ENC_SUCCESS;
        // Cuts off the unused tail of the buffer.
        file.resize(good ? static_cast<size_t>(next - file.data()) : 0);
    }
    if (encoder != nullptr)
        JxlEncoderDestroy(encoder);
    return good ? file : Bytes{};
}

Bytes decodeJxlReference(const Bytes& file, uint32_t& width, uint32_t& height)
{
    width = 0;
    height = 0;
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetKeepOrientation(decoder, JXL_TRUE);
    // Asks for straight colours, which the blending at the end expects.
    JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE);
    JxlDecoderSetInput(decoder, file.data(), file.size());
    // With the input closed, a file cut short ends in the last branch of the loop instead of
    // waiting for more bytes.
    JxlDecoderCloseInput(decoder);
    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Bytes pixels;
    bool done = false;
    while (!done) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlDecoderGetBasicInfo(decoder, &info);
            // Gray or colour plus one for alpha: 1 to 4 channels. It must be set before the buffer
            // size is asked for, as that depends on the format.
            format.num_channels = info.num_color_channels + (info.alpha_bits != 0 ? 1 : 0);
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            JxlColorEncoding srgb;
            JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
            // Only files stored in the codec's own colour space can be asked for sRGB; the others
            // keep the colours of their profile.
            if (!info.uses_original_profile)
                JxlDecoderSetPreferredColorProfile(decoder, &srgb);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t size = 0;
            JxlDecoderImageOutBufferSize(decoder, &format, &size);
            pixels.resize(size);
            JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), size);
        } else if (status == JXL_DEC_FULL_IMAGE) {
            // Stops at the first full image, so later frames of an animation are not read.
            done = true;
        } else {
            // Errors, missing input and an end without a picture all land here, with width and
            // height still 0.
            JxlDecoderDestroy(decoder);
            return {};
        }
    }
    JxlDecoderDestroy(decoder);
    width = info.xsize;
    height = info.ysize;
    const unsigned colours = info.num_color_channels;
    const bool alpha = info.alpha_bits != 0;
    Bytes rgb;
    rgb.reserve(size_t{width} * height * 3);
    for (size_t at = 0; at < pixels.size(); at += format.num_channels) {
        // Alpha comes right after the colours: sample 1 for gray, sample 3 otherwise.
        const unsigned a = alpha ? pixels[at + colours] : 255u;
        for (unsigned c = 0; c < 3; ++c) {
            const unsigned value = pixels[at + (colours == 1 ? 0 : c)];
            // Blends over white, with 127 added to round: black at alpha 128 gives (0 + 32385 +
            // 127) / 255 = 127.
            rgb.push_back(static_cast<uint8_t>((value * a + 255u * (255u - a) + 127u) / 255u));
        }
    }
    return rgb;
}

#endif

} // namespace dithra::test

/*
 * Builds WebP files in memory and decodes them again for comparison. A still picture goes from the
 * layout's pixel function through libwebp's encoder, and when an extended file is wanted its
 * picture chunks are lifted out and rewrapped behind a VP8X header. Animations reuse that path for
 * each frame, so any wrapping of a frame's own is stripped before its chunks go into an ANMF.
 * Expected pixels come either from libwebp's decoder or straight from the pixel function, both
 * blended over white by the same helper. An empty result signals failure or a build without the
 * library.
 */
#include "support/webp_files.h"

#include <algorithm>
#include <cstring>
#include <string>

#ifdef DITHRA_WITH_WEBP
#include <webp/decode.h>
#endif
#ifdef DITHRA_TESTS_WITH_WEBP_ENCODER
#include <webp/encode.h>
#endif

namespace dithra::test {

namespace {

// Bits of the first VP8X byte. They must agree with the chunks that follow, so the makers derive
// them from what they really write.
constexpr uint32_t ICC_FLAG = 0x20;
constexpr uint32_t ALPHA_FLAG = 0x10;
constexpr uint32_t EXIF_FLAG = 0x08;
constexpr uint32_t ANIMATION_FLAG = 0x02;


// The caller must make sure that four bytes remain from at. Each byte is widened first, because a
// shift by 24 in plain int could reach the sign bit.
uint32_t littleAt(const Bytes& bytes, size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// The size field counts the payload alone, without the 8-byte header or the padding. A payload of
// 5 bytes therefore says 5 but takes 14 bytes in the file, which keeps the next chunk at an even
// offset.
void putChunk(Bytes& riff, const char name[4], const Bytes& payload)
{
    riff.insert(riff.end(), name, name + 4);
    appendLittle(riff, static_cast<uint32_t>(payload.size()), 4);
    riff.insert(riff.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0)
        riff.push_back(0);
}

// The RIFF size covers the "WEBP" mark and the chunks but not the first 8 bytes: 30 bytes of
// chunks give 34 in a file of 42.
Bytes riffOf(const Bytes& chunks)
{
    Bytes riff{'R', 'I', 'F', 'F'};
    appendLittle(riff, static_cast<uint32_t>(chunks.size() + 4), 4);
    riff.insert(riff.end(), {'W', 'E', 'B', 'P'});
    riff.insert(riff.end(), chunks.begin(), chunks.end());
    return riff;
}

// Ten bytes: four of flags, then three for each dimension less one, so 16 is stored as 15. Both
// dimensions must be at least 1.
Bytes vp8xPayload(uint32_t flags, uint32_t width, uint32_t height)
{
    Bytes payload;
    appendLittle(payload, flags, 4);
    appendLittle(payload, width - 1, 3);
    appendLittle(payload, height - 1, 3);
    return payload;
}

// The picture chunks of an encoded file ("ALPH" and "VP8 ", or "VP8L"),
// as they stand, and whether there is alpha among them.
Bytes imageChunksOf(const Bytes& encoded, bool& alpha)
{
    Bytes chunks;
    alpha = false;
    // Chunks begin after the 12-byte RIFF header. Sizes are taken as the encoder wrote them, and
    // only the 8-byte chunk header is checked against the end.
    for (size_t at = 12; at + 8 <= encoded.size();) {
        const size_t size = littleAt(encoded, at + 4);
        const size_t whole = 8 + size + (size % 2);
        const std::string name(encoded.begin() + static_cast<ptrdiff_t>(at),
                               encoded.begin() + static_cast<ptrdiff_t>(at + 4));
        if (name == "ALPH" || name == "VP8 " || name == "VP8L") {
            chunks.insert(chunks.end(), encoded.begin() + static_cast<ptrdiff_t>(at),
                          encoded.begin() + static_cast<ptrdiff_t>(at + whole));
            alpha = alpha || name == "ALPH";
            // A lossless picture says in its header whether it has alpha.
            if (name == "VP8L" && size >= 5)
                alpha = alpha || (encoded[at + 8 + 4] & 0x10) != 0;
        }
        at += whole;
    }
    return chunks;
}

#ifdef DITHRA_TESTS_WITH_WEBP_ENCODER
Bytes encodeStill(const WebpLayout& layout)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return {};
    config.lossless = layout.lossless ? 1 : 0;
    config.quality = static_cast<float>(layout.quality);
    // Keeps the colours under fully transparent pixels, which the encoder may otherwise change to
    // compress better.
    config.exact = 1;
    picture.use_argb = 1;
    picture.width = static_cast<int>(layout.width);
    picture.height = static_cast<int>(layout.height);
    Bytes rgba;
    for (uint32_t y = 0; y < layout.height; ++y)
        for (uint32_t x = 0; x < layout.width; ++x) {
            const Rgba p = layout.pixel(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    Bytes encoded;
    // The import needs the stride in bytes, four for each pixel. If either step fails, encoded
    // stays empty and the cleanup below still runs.
    if (WebPPictureImportRGBA(&picture, rgba.data(), static_cast<int>(4 * layout.width)) &&
        WebPEncode(&config, &picture))
        encoded.assign(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return encoded;
}
#endif

} // namespace

bool webpEncoderAvailable()
{
#ifdef DITHRA_TESTS_WITH_WEBP_ENCODER
    return true;
#else
    return false;
#endif
}

Bytes makeWebp(const WebpLayout& layout)
{
#ifdef DITHRA_TESTS_WITH_WEBP_ENCODER
    const Bytes encoded = encodeStill(layout);
    // A failed encoding and a plain file leave by the same return; from here on a VP8X file is
    // needed.
    if (encoded.empty() || (!layout.extended && layout.iccProfile.empty() && layout.exif.empty()))
        return encoded;
    bool alpha = false;
    const Bytes image = imageChunksOf(encoded, alpha);
    // The alpha flag follows the encoded chunks, not the layout, so an opaque picture does not
    // claim alpha.
    const uint32_t flags = (layout.iccProfile.empty() ? 0 : ICC_FLAG) | (alpha ? ALPHA_FLAG : 0) |
                           (layout.exif.empty() ? 0 : EXIF_FLAG);
    Bytes chunks;
    putChunk(chunks, "VP8X", vp8xPayload(flags, layout.width, layout.height));
    if (!layout.iccProfile.empty())
        putChunk(chunks, "ICCP", layout.iccProfile);
    chunks.insert(chunks.end(), image.begin(), image.end());
    if (!layout.exif.empty())
        putChunk(chunks, "EXIF", layout.exif);
    return riffOf(chunks);
#else
    (void)layout;
    return {};
#endif
}

Bytes makeWebpAnimation(const WebpAnimation& animation)
{
    // Frames are gathered before the header is written, because VP8X comes first in the file and
    // its flags depend on alpha in any frame.
    Bytes frames;
    bool anyAlpha = false;
    for (const WebpFrame& frame : animation.frames) {
        const Bytes encoded = makeWebp(frame.picture);
        // One frame that cannot be encoded empties the whole result, so no animation comes out
        // short of a frame.
        if (encoded.empty())
            return {};
        bool alpha = false;
        Bytes payload;
        // Offsets are stored halved: a left of 10 becomes 5. Five fields of three bytes and the
        // flag byte make the 16-byte frame header that webpChunkPayload skips.
        appendLittle(payload, frame.left / 2, 3);
        appendLittle(payload, frame.top / 2, 3);
        appendLittle(payload, frame.picture.width - 1, 3);
        appendLittle(payload, frame.picture.height - 1, 3);
        appendLittle(payload, 100, 3);   // duration in ms
        payload.push_back(0);          // alpha-blend, do not dispose
        const Bytes image = imageChunksOf(encoded, alpha);
        payload.insert(payload.end(), image.begin(), image.end());
        putChunk(frames, "ANMF", payload);
        anyAlpha = anyAlpha || alpha;
    }
    const uint32_t flags = ANIMATION_FLAG | (anyAlpha ? ALPHA_FLAG : 0) | (animation.iccProfile.empty() ? 0 : ICC_FLAG);
    Bytes chunks;
    putChunk(chunks, "VP8X", vp8xPayload(flags, animation.canvasWidth, animation.canvasHeight));
    if (!animation.iccProfile.empty())
        putChunk(chunks, "ICCP", animation.iccProfile);
    Bytes anim;
    // Stored in the byte order blue, green, red, alpha, this is an opaque green.
    appendLittle(anim, 0xFF00FF00u, 4);   // a background colour browsers do not show
    // A loop count of 0 repeats the animation without end.
    appendLittle(anim, 0, 2);
    putChunk(chunks, "ANIM", anim);
    chunks.insert(chunks.end(), frames.begin(), frames.end());
    return riffOf(chunks);
}

Bytes decodeWebpOverWhite(const Bytes& webp, uint32_t width, uint32_t height)
{
#ifdef DITHRA_WITH_WEBP
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(webp.data(), webp.size(), &config.input) != VP8_STATUS_OK)
        return {};
    // Scaling is switched on only when the size differs, so a decoding at the picture's own size
    // gives unscaled pixels.
    if (static_cast<uint32_t>(config.input.width) != width || static_cast<uint32_t>(config.input.height) != height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(width);
        config.options.scaled_height = static_cast<int>(height);
    }
    config.output.colorspace = MODE_RGBA;
    if (WebPDecode(webp.data(), webp.size(), &config) != VP8_STATUS_OK)
        return {};
    Bytes rgb;
    const WebPRGBABuffer& buffer = config.output.u.RGBA;
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are found by the stride, which may be larger than 4 * width.
        const uint8_t* row = buffer.rgba + size_t{y} * static_cast<size_t>(buffer.stride);
        for (uint32_t x = 0; x < width; ++x, row += 4)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(overWhiteByHand(row[c], row[3]));
    }
    // The decoder allocated this buffer, so it is released only after the pixels have been copied
    // into rgb.
    WebPFreeDecBuffer(&config.output);
    return rgb;
#else
    (void)webp;
    (void)width;
    (void)height;
    return {};
#endif
}

// Bypasses the codec altogether, so it holds only for files that keep every pixel, as lossless
// ones do.
Bytes webpPixelsOverWhite(const WebpLayout& layout)
{
    Bytes rgb;
    for (uint32_t y = 0; y < layout.height; ++y)
        for (uint32_t x = 0; x < layout.width; ++x) {
            const Rgba p = layout.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                rgb.push_back(overWhiteByHand(p[static_cast<size_t>(c)], p[3]));
        }
    return rgb;
}

size_t webpChunkPayload(const Bytes& webp, const char name[4])
{
    size_t at = 12;
    size_t end = webp.size();
    while (at + 8 <= end) {
        const size_t size = littleAt(webp, at + 4);
        // Tested before the step into a frame, so asking for "ANMF" gives the frame's own payload.
        if (std::memcmp(webp.data() + at, name, 4) == 0)
            return at + 8;
        if (std::memcmp(webp.data() + at, "ANMF", 4) == 0) {
            // Into the first frame: its 16-byte header, then its chunks.
            end = std::min(end, at + 8 + size);
            at += 8 + 16;
            continue;
        }
        at += 8 + size + (size % 2);
    }
    // No payload can begin at 0, since the first possible one is at 12 + 8 = 20, so 0 is free to
    // mean absent.
    return 0;
}

} // namespace dithra::test

#include "input/colour_profile.h"

#include "core/gray.h"

#include <cstring>
#include <new>

#ifdef DITHRA_WITH_LCMS
#include <lcms2.h>
#endif

namespace dithra {

void inksToRgb(const uint8_t* inks, uint32_t width, bool inverted, uint8_t* rgb)
{
    for (uint32_t x = 0; x < width; ++x, inks += 4, rgb += 3) {
        unsigned black = inverted ? inks[3] : 255u - inks[3];
        for (int c = 0; c < 3; ++c) {
            unsigned left = inverted ? inks[c] : 255u - inks[c];
            rgb[c] = static_cast<uint8_t>((left * black + 127) / 255);
        }
    }
}

namespace {

bool hasInks(ColourModel model) { return model == ColourModel::CMYK || model == ColourModel::INVERTED_CMYK; }

// The ink rule, or nothing at all.
void prepareWithoutProfile(ColourStage& stage, const StoredPicture& picture)
{
    stage.inkRule = hasInks(picture.colourModel);
    stage.invertedInks = picture.colourModel == ColourModel::INVERTED_CMYK;
}

} // namespace

#ifndef DITHRA_WITH_LCMS

void ColourTransformRelease::operator()(void*) const {}

void prepareColours(ColourStage& stage, StoredPicture& picture, uint32_t width, bool)
{
    stage = ColourStage{};
    stage.width = width;
    prepareWithoutProfile(stage, picture);
    if (stage.inkRule)
        stage.line.assign(3 * size_t{width}, 0);
}

#else

namespace {

// A transform and the context it was made in, released together.
struct ColourTransform {
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
};

// The intent browsers use by default; see the header.
constexpr cmsUInt32Number INTENT = INTENT_RELATIVE_COLORIMETRIC;

// A gray sample followed by two bytes the library passes over: a gray
// picture delivered as three equal bytes a pixel, or its palette.
constexpr cmsUInt32Number TYPE_GRAY_IN_RGB_8 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);

// The exponents of gAMA that mean sRGB (1/2.2 and the 0.45 some writers
// round it to), and the range taken at all: beyond it a value is damage.
constexpr uint32_t SRGB_GAMMA_LOW = 44000;
constexpr uint32_t SRGB_GAMMA_HIGH = 46000;
constexpr uint32_t MIN_STATED_GAMMA = 10000;    // a decoding exponent of 10
constexpr uint32_t MAX_STATED_GAMMA = 1000000;  // of 0.1
constexpr double STATED_UNIT = 100000.0;

// sRGB's white and primaries, as cHRM states them.
constexpr cmsCIExyY D65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE SRGB_PRIMARIES = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
// sRGB's curve: a line near black, a power of 2.4 above.
constexpr cmsFloat64Number SRGB_CURVE[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
constexpr int SRGB_CURVE_TYPE = 4;

struct Formats {
    cmsUInt32Number input;
    cmsUInt32Number output;
};

// The library's formats of the delivered lines and of the stage's lines.
Formats formatsOf(ColourModel model, LineLayout layout)
{
    const bool blueFirst = layout == LineLayout::BLUE_FIRST;
    const auto output = static_cast<cmsUInt32Number>(blueFirst ? TYPE_BGR_8 : TYPE_RGB_8);
    switch (model) {
    case ColourModel::GRAY: return {TYPE_GRAY_IN_RGB_8, output};
    case ColourModel::CMYK: return {TYPE_CMYK_8, TYPE_RGB_8};
    case ColourModel::INVERTED_CMYK: return {TYPE_CMYK_8_REV, TYPE_RGB_8};
    case ColourModel::RGB: break;
    }
    return {static_cast<cmsUInt32Number>(blueFirst ? TYPE_BGR_8 : TYPE_RGB_8), output};
}

cmsColorSpaceSignature spaceOf(ColourModel model)
{
    switch (model) {
    case ColourModel::GRAY: return cmsSigGrayData;
    case ColourModel::CMYK:
    case ColourModel::INVERTED_CMYK: return cmsSigCmykData;
    case ColourModel::RGB: break;
    }
    return cmsSigRgbData;
}

bool usableClass(cmsProfileClassSignature profileClass)
{
    return profileClass == cmsSigInputClass || profileClass == cmsSigDisplayClass ||
           profileClass == cmsSigOutputClass || profileClass == cmsSigColorSpaceClass;
}

// The embedded profile when the library reads it and it is of the
// picture's kind; null otherwise.
cmsHPROFILE openEmbeddedProfile(cmsContext context, const StoredPicture& picture)
{
    const std::vector<uint8_t>& bytes = picture.iccProfile;
    cmsHPROFILE profile =
        cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (profile == nullptr)
        return nullptr;
    if (cmsGetColorSpace(profile) != spaceOf(picture.colourModel) || !usableClass(cmsGetDeviceClass(profile))) {
        cmsCloseProfile(profile);
        return nullptr;
    }
    return profile;
}

// A CIE x, y between 0 and 1 (y above 0, which the library divides by).
bool plausibleChromaticity(const uint32_t xy[2]) { return xy[1] > 0 && xy[0] <= 100000 && xy[1] <= 100000; }

cmsCIExyY chromaticityOf(const uint32_t xy[2]) { return {xy[0] / STATED_UNIT, xy[1] / STATED_UNIT, 1.0}; }

// The profile a PNG's gAMA and cHRM describe; null when they say nothing
// usable (or the file says sRGB).
cmsHPROFILE openStatedProfile(cmsContext context, const StoredPicture& picture)
{
    const StatedColours& stated = picture.stated;
    const bool gammaStated = stated.gamma >= MIN_STATED_GAMMA && stated.gamma <= MAX_STATED_GAMMA;
    const bool chromaticitiesStated = stated.chromaticities && plausibleChromaticity(stated.white) &&
                                      plausibleChromaticity(stated.red) && plausibleChromaticity(stated.green) &&
                                      plausibleChromaticity(stated.blue);
    if (stated.srgb || (!gammaStated && !chromaticitiesStated) || hasInks(picture.colourModel))
        return nullptr;

    const bool srgbCurve = !gammaStated || (stated.gamma >= SRGB_GAMMA_LOW && stated.gamma <= SRGB_GAMMA_HIGH);
    cmsToneCurve* curve = srgbCurve ? cmsBuildParametricToneCurve(context, SRGB_CURVE_TYPE, SRGB_CURVE)
                                    : cmsBuildGamma(context, STATED_UNIT / stated.gamma);
    if (curve == nullptr)
        return nullptr;
    const cmsCIExyY white = chromaticitiesStated ? chromaticityOf(stated.white) : D65;
    cmsHPROFILE profile = nullptr;
    if (picture.colourModel == ColourModel::GRAY) {
        profile = cmsCreateGrayProfileTHR(context, &white, curve);
    } else {
        cmsCIExyYTRIPLE primaries = SRGB_PRIMARIES;
        if (chromaticitiesStated)
            primaries = {chromaticityOf(stated.red), chromaticityOf(stated.green), chromaticityOf(stated.blue)};
        cmsToneCurve* curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfileTHR(context, &white, &primaries, curves);
    }
    cmsFreeToneCurve(curve);
    return profile;
}

// Every level of each primary and of gray, and a coarse cube: a transform
// that keeps all of them keeps every colour within its rounding.
std::vector<uint8_t> identityProbe()
{
    constexpr unsigned CUBE_STEP = 51;
    std::vector<uint8_t> probe;
    for (unsigned v = 0; v < 256; ++v) {
        const uint8_t level = static_cast<uint8_t>(v);
        probe.insert(probe.end(), {level, 0, 0, 0, level, 0, 0, 0, level, level, level, level});
    }
    for (unsigned r = 0; r < 256; r += CUBE_STEP)
        for (unsigned g = 0; g < 256; g += CUBE_STEP)
            for (unsigned b = 0; b < 256; b += CUBE_STEP)
                probe.insert(probe.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    return probe;
}

std::vector<uint8_t> grayProbe()
{
    std::vector<uint8_t> probe;
    for (unsigned v = 0; v < 256; ++v)
        probe.insert(probe.end(), 3, static_cast<uint8_t>(v));
    return probe;
}

// Whether the transform leaves every colour as it is: the source is sRGB
// in all but name.
bool keepsEveryColour(cmsHTRANSFORM transform, ColourModel model)
{
    if (hasInks(model))
        return false;
    const std::vector<uint8_t> probe = model == ColourModel::GRAY ? grayProbe() : identityProbe();
    std::vector<uint8_t> out(probe.size());
    cmsDoTransform(transform, probe.data(), out.data(), static_cast<cmsUInt32Number>(probe.size() / 3));
    return out == probe;
}

// The transform from the file's colours to sRGB; null when the file has
// none to apply.
cmsHTRANSFORM makeTransform(cmsContext context, const StoredPicture& picture)
{
    cmsHPROFILE source = picture.iccProfile.empty() ? openStatedProfile(context, picture)
                                                    : openEmbeddedProfile(context, picture);
    if (source == nullptr)
        return nullptr;
    cmsHPROFILE screen = cmsCreate_sRGBProfileTHR(context);
    cmsHTRANSFORM transform = nullptr;
    if (screen != nullptr) {
        const Formats formats = formatsOf(picture.colourModel, picture.layout);
        // Gray and palette pictures are converted level by level or entry
        // by entry, 256 of them: exactly, where the library's 8-bit
        // shortcut would lose the darkest levels of a gray curve.
        const bool fewColours = picture.layout == LineLayout::PALETTE || picture.colourModel == ColourModel::GRAY;
        transform = cmsCreateTransformTHR(context, source, formats.input, screen, formats.output, INTENT,
                                          fewColours ? cmsFLAGS_NOOPTIMIZE : 0);
        cmsCloseProfile(screen);
    }
    cmsCloseProfile(source);
    if (transform != nullptr && keepsEveryColour(transform, picture.colourModel)) {
        cmsDeleteTransform(transform);
        return nullptr;
    }
    return transform;
}

void convertPalette(cmsHTRANSFORM transform, StoredPicture& picture)
{
    uint8_t converted[256][3] = {};
    cmsDoTransform(transform, picture.paletteRgb, converted, 256);
    std::memcpy(picture.paletteRgb, converted, sizeof converted);
    for (unsigned i = 0; i < 256; ++i)
        picture.paletteGray[i] = grayOf(converted[i][0], converted[i][1], converted[i][2]);
}

} // namespace

void ColourTransformRelease::operator()(void* pointer) const
{
    auto* colour = static_cast<ColourTransform*>(pointer);
    if (colour->transform != nullptr)
        cmsDeleteTransform(colour->transform);
    if (colour->context != nullptr)
        cmsDeleteContext(colour->context);
    delete colour;
}

void prepareColours(ColourStage& stage, StoredPicture& picture, uint32_t width, bool applyProfiles)
{
    stage = ColourStage{};
    stage.width = width;
    const bool colourData = !picture.iccProfile.empty() || picture.stated.gamma != 0 || picture.stated.chromaticities;
    auto* colour = applyProfiles && colourData ? new (std::nothrow) ColourTransform : nullptr;
    if (colour != nullptr) {
        stage.transform.reset(colour);
        colour->context = cmsCreateContext(nullptr, nullptr);
        if (colour->context != nullptr)
            colour->transform = makeTransform(colour->context, picture);
        if (colour->transform == nullptr)
            stage.transform.reset();
    }
    if (stage.transform == nullptr) {
        prepareWithoutProfile(stage, picture);
    } else if (picture.layout == LineLayout::PALETTE) {
        convertPalette(static_cast<ColourTransform*>(stage.transform.get())->transform, picture);
        stage.transform.reset();
    } else if (picture.colourModel == ColourModel::GRAY) {
        // Lines of three equal bytes: a table of the 256 levels serves them.
        const std::vector<uint8_t> levels = grayProbe();
        cmsDoTransform(static_cast<ColourTransform*>(stage.transform.get())->transform, levels.data(),
                       stage.grayLevels, 256);
        stage.grayTable = true;
        stage.transform.reset();
    }
    if (coloursPerLine(stage))
        stage.line.assign(3 * size_t{width}, 0);
}

#endif

bool coloursLeftAsStored(const StoredPicture& picture)
{
#ifdef DITHRA_WITH_LCMS
    (void)picture;
    return false;
#else
    const StatedColours& stated = picture.stated;
    return !picture.iccProfile.empty() || (!stated.srgb && (stated.gamma != 0 || stated.chromaticities));
#endif
}

bool coloursPerLine(const ColourStage& stage) { return stage.transform != nullptr || stage.inkRule || stage.grayTable; }

const uint8_t* applyColours(ColourStage& stage, const uint8_t* line)
{
    uint8_t* out = stage.line.data();
#ifdef DITHRA_WITH_LCMS
    if (stage.transform != nullptr) {
        cmsDoTransform(static_cast<ColourTransform*>(stage.transform.get())->transform, line, out, stage.width);
        return out;
    }
#endif
    if (stage.inkRule) {
        inksToRgb(line, stage.width, stage.invertedInks, out);
        return out;
    }
    if (stage.grayTable) {
        for (uint32_t x = 0; x < stage.width; ++x)
            std::memcpy(out + 3 * size_t{x}, stage.grayLevels[line[3 * size_t{x}]], 3);
        return out;
    }
    return line;
}

} // namespace dithra

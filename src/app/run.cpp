#include "app/run.h"

#include "app/usage_text.h"
#include "core/console.h"
#include "geometry/geometry.h"
#include "output/pcx_writer.h"
#include "output/preview.h"
#include "tone/bit_packing.h"
#include "tone/dither.h"
#include "tone/line_decoder.h"
#include "tone/sharpen.h"

#include <memory>

namespace dithra {

namespace {

void printSummary(Platform& platform, const CommandLine& line)
{
    if (line.settings.previewMode) {
        platform.writeConsole(" View: ");
        writeLine(platform, line.inputName);
        return;
    }
    platform.writeConsole(" Convert: ");
    platform.writeConsole(line.inputName);
    platform.writeConsole(" -> ");
    writeLine(platform, line.outputName);
}

// Whether stored line y feeds an output row (with rotation: column) of the
// nearest placement; lines between the ones it samples are only read past.
bool feedsNearest(const CoordinateMaps& maps, const Geometry& geometry, bool rotate, unsigned y)
{
    uint16_t next = rotate ? maps.outX : maps.outY;
    return next < positionsAcross(geometry, rotate) && maps.sourceYMap[next] == y;
}

// Stored line y into the canvas: read, decoded and placed, or only read
// past when the nearest placement samples nothing from it.
Status mapSourceLine(Platform& platform, RunState& state, unsigned y, bool areaPlacement)
{
    const ConversionSettings& settings = state.line.settings;
    const std::string& inputName = state.line.inputName;
    if (!areaPlacement && !feedsNearest(state.maps, state.geometry, settings.rotate, y))
        return skipSourceLine(platform, state.input, state.source, inputName);

    const uint8_t* line = nullptr;
    Status status = readSourceLineInPlace(platform, state.input, state.source,
                                          state.buffers.rawLine.data(), line, inputName);
    if (!status.ok())
        return status;
    uint8_t* grayLine = state.buffers.grayLine.data();
    decodeLine(state.decoder, line, grayLine);
    if (areaPlacement)
        placeLineArea(state.area, state.maps, state.geometry, state.source, settings.rotate, y,
                      grayLine, state.buffers.canvas);
    else
        placeLineNearest(state.maps, state.geometry, settings.rotate, y, grayLine, state.buffers.canvas);
    return {};
}

// Every stored line, in file order, into the canvas.
Status mapSourceLines(Platform& platform, RunState& state)
{
    const ConversionSettings& settings = state.line.settings;
    const bool areaPlacement = settings.highQuality && !settings.originalSize;

    platform.writeConsole(" Mapping ");
    buildCanvasMaps(state.maps, state.geometry, settings);
    resetAreaState(state.area, state.source);
    buildLineDecoder(state.decoder, state.source, settings.q0Input, state.gammaTable);
    if (!areaPlacement)  // one pixel per output position is all it reads
        restrictColumns(state.decoder, state.maps.sourceXMap, positionsAlong(state.geometry, settings.rotate));
    for (unsigned y = 0; y < static_cast<unsigned>(state.source.srcHeight); ++y) {
        writeProgressDot(platform, y);
        Status status = mapSourceLine(platform, state, y, areaPlacement);
        if (!status.ok()) {
            endLine(platform);  // the open progress line
            return status;
        }
    }
    endLine(platform);
    closeInput(platform, state.input);
    return {};
}

Status convert(Platform& platform, std::span<const std::string> params, RunState& state)
{
    Status status = parseCommandLine(params, state.line);
    if (!status.ok())
        return status;
    ConversionSettings& settings = state.line.settings;
    const std::string& inputName = state.line.inputName;

    if (!(status = openInput(platform, settings, inputName, state.input, state.source)).ok())
        return status;
    if (!(status = checkWidthLimit(state.source, inputName)).ok())
        return status;
    if (!(status = checkPictureSize(state.source, inputName)).ok())
        return status;
    if (!(status = computeGeometry(settings, state.source, state.geometry)).ok())
        return status;
    if (!(status = checkMemory(platform, state.geometry)).ok())
        return status;

    allocateBuffers(state.buffers, state.geometry.lastRow);
    printSummary(platform, state.line);
    computeLineBytes(state.source, settings.q0Input);
    buildGammaTable(state.gammaTable, settings.gamma);
    buildSourceMaps(state.maps, state.source, state.geometry, settings);
    if (settings.highQuality)
        prepareAreaBorders(state.buffers.canvas, state.geometry);
    if (!(status = seekFirstLine(platform, state.input, state.source, settings.q0Input, inputName)).ok())
        return status;
    if (!(status = mapSourceLines(platform, state)).ok())
        return status;

    if (settings.sharpen)
        sharpenCanvas(platform, state.buffers.canvas, state.geometry, state.buffers.rawLine.data());
    if (settings.dither)
        ditherCanvas(platform, state.buffers.canvas, state.geometry, settings.threshold);
    packBitmap(platform, state.buffers.canvas, settings, state.geometry, state.buffers);
    if (settings.negate)
        negateBitmap(state.buffers);

    if (settings.previewMode) {
        showPreview(platform, state.buffers);
        return {};
    }
    return writePcx(platform, state.buffers, settings, state.geometry, state.line.outputName);
}

int reportOutcome(Platform& platform, const Status& status)
{
    if (status.error == RunError::USAGE_JAPANESE)
        printUsageJapanese(platform);
    if (status.error == RunError::USAGE_ENGLISH)
        printUsageEnglish(platform);
    ErrorText text = errorText(status.error);
    if (text.bell) {
        if (text.lineEndFirst)
            endLine(platform);
        platform.writeConsole(std::string_view(&BELL, 1));
        platform.writeConsole(text.message);
        writeLine(platform, status.detail);
    }
    return text.exitCode;
}

} // namespace

int runDithra(Platform& platform, std::span<const std::string> params, RunState& state)
{
    writeLine(platform, BANNER);
    Status status = convert(platform, params, state);
    // The run gives back what it holds on every way out; what was written
    // to an output file stays there.
    closeInput(platform, state.input);
    return reportOutcome(platform, status);
}

int runDithra(Platform& platform, std::span<const std::string> params)
{
    auto state = std::make_unique<RunState>();
    return runDithra(platform, params, *state);
}

} // namespace dithra

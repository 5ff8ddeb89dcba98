#include "app/run.h"

#include "app/output_target.h"
#include "app/usage_text.h"
#include "core/console.h"
#include "core/orientation.h"
#include "geometry/geometry.h"
#include "output/pcx_writer.h"
#include "output/preview.h"
#include "text/shown_names.h"
#include "tone/bit_packing.h"
#include "tone/dither.h"
#include "tone/dither_methods.h"
#include "tone/line_decoder.h"
#include "tone/sharpen.h"

#include <algorithm>
#include <memory>
#include <new>

namespace dithra {

namespace {

// Names are shown with their control bytes escaped, so that no name can
// drive the terminal or split the line.
void printSummary(Platform& platform, const CommandLine& line)
{
    if (line.settings.previewMode) {
        platform.writeConsole(" View: ");
        writeLine(platform, showName(line.inputName));
        return;
    }
    platform.writeConsole(" Convert: ");
    platform.writeConsole(showName(line.inputName));
    platform.writeConsole(" -> ");
    writeLine(platform, showName(line.outputName));
}

// Stored line y into the canvas: read, decoded and placed, or only read
// past when the placement samples nothing from it.
Status mapSourceLine(Platform& platform, RunState& state, unsigned y)
{
    if (!placementNeedsLine(state.placement, state.geometry, y))
        return skipPictureLine(platform, state.input, state.picture);

    const uint8_t* line = nullptr;
    Status status = readPictureLine(platform, state.input, state.picture, line);
    if (!status.ok())
        return status;
    uint8_t* grayLine = state.buffers.grayLine.data();
    decodeLine(state.decoder, line, grayLine);
    placeLine(state.placement, state.source, state.geometry, y, grayLine, state.buffers.canvas);
    return {};
}

// Every stored line, in file order, into the canvas.
Status mapSourceLines(Platform& platform, RunState& state)
{
    platform.writeConsole(" Mapping ");
    startPlacement(state.placement, state.line.settings, state.source, state.geometry);
    buildLineDecoder(state.decoder, state.source, state.gammaTable);
    if (state.placement.kind == PlacementKind::NEAREST) {  // one pixel per output position is all it reads
        const unsigned positions = positionsAlong(state.geometry, state.placement.swapAxes);
        restrictColumns(state.decoder, state.placement.maps.sourceXMap, positions);
        restrictPictureColumns(state.picture, state.placement.maps.sourceXMap, positions);
    }
    ConsoleProgress progress(platform);
    for (unsigned y = 0; y < static_cast<unsigned>(state.source.srcHeight); ++y) {
        reportProgress(progress, y);
        Status status = mapSourceLine(platform, state, y);
        if (!status.ok()) {
            endLine(platform);  // the open progress line
            return status;
        }
    }
    endLine(platform);
    finishLineReplay(state.picture);
    // The reader's work is done: what it holds (a decoder, a picture held
    // whole) goes back before the canvas phases.
    closeInput(platform, state.input);
    closePicture(state.picture);
    return {};
}

// What the placement takes of the full picture, for a reader that can
// decode at a smaller scale.
DecodeNeed decodeNeedOf(const ConversionSettings& settings, const SourceInfo& source,
                        const PictureSource& picture)
{
    DecodeNeed need;
    computePlacementNeed(settings, source, picture.stored.width, picture.stored.height, need.alongLine,
                         need.acrossLines);
    return need;
}

// A canvas phase under its progress line: the title, its dots, a line end.
template <typename Phase>
void runRowPhase(Platform& platform, std::string_view title, Phase phase)
{
    platform.writeConsole(title);
    ConsoleProgress progress(platform);
    phase(progress);
    endLine(platform);
}

// Everything after the command line: state.line holds the settings and
// the names.
Status convert(Platform& platform, RunState& state)
{
    Status status;
    const ConversionSettings& settings = state.line.settings;
    Geometry& geometry = state.geometry;
    RunBuffers& buffers = state.buffers;

    resolveInputName(platform, state.line);
    if (!settings.previewMode)
        resolveOutputName(platform, state.line);
    if (!(status = openPicture(platform, state.line.inputName, state.input, state.source, state.picture)).ok())
        return status;
    if (!(status = planPicture(platform, state.input, state.source, state.picture,
                               decodeNeedOf(settings, state.source, state.picture), settings.originalSize,
                               settings.colourProfiles))
             .ok())
        return status;
    // Before anything is written: the output may not destroy the input,
    // its size file or a file that is no picture of ours.
    if (!settings.previewMode &&
        !(status = checkOutputTarget(platform, state.line.outputName, state.input)).ok())
        return status;
    if (!(status = computeGeometry(settings, state.source, geometry)).ok())
        return status;
    if (!(status = checkMemory(platform, geometry)).ok())
        return status;

    if (!allocateBuffers(buffers, geometry.lastRow))
        return fail(RunError::NOT_ENOUGH_MEMORY);
    printSummary(platform, state.line);
    buildGammaTable(state.gammaTable, settings.gamma);
    preparePlacement(state.placement, settings, state.source, geometry, buffers.canvas);
    if (state.replay != nullptr)
        takeLineReplay(state.picture, *state.replay);
    if (!(status = startPicture(platform, state.input, state.picture)).ok())
        return status;
    if (!(status = mapSourceLines(platform, state)).ok())
        return status;

    if (settings.sharpen)
        runRowPhase(platform, SHARPEN_TITLE, [&](ProgressSink& progress) {
            sharpenCanvas(buffers.canvas, geometry, buffers.rawLine.data(), progress);
        });
    if (settings.dither)
        runRowPhase(platform, DITHER_TITLE, [&](ProgressSink& progress) {
            ditherCanvas(settings, buffers.canvas, geometry, progress);
        });
    runRowPhase(platform, PACK_TITLE, [&](ProgressSink& progress) {
        packBitmap(buffers.canvas, geometry, buffers, progress);
    });
    if (settings.negate)
        negateBitmap(buffers);

    if (settings.previewMode) {
        showPreview(platform, buffers);
        return {};
    }
    return writePcx(platform, buffers, geometry, settings.bandedHeader, state.line.outputName);
}

} // namespace

int reportOutcome(Platform& platform, const Status& status)
{
    if (status.error == RunError::USAGE_JAPANESE)
        printUsageJapanese(platform);
    if (status.error == RunError::USAGE_ENGLISH)
        printUsageEnglish(platform);
    if (status.error == RunError::HELP_SHOWN)
        printHelp(platform);
    const ErrorText& text = errorText(status.error);
    if (text.bell) {
        if (text.lineEndFirst)
            endLine(platform);
        platform.writeConsole(std::string_view(&BELL, 1));
        platform.writeConsole(text.message);
        if (!text.afterSubject.empty()) {
            platform.writeConsole(status.subject);
            platform.writeConsole(text.afterSubject);
        }
        platform.writeConsole(showName(status.detail));
        writeLine(platform, status.note);
    }
    if (!status.hint.empty())
        writeLine(platform, status.hint);
    return text.exitCode;
}

namespace {

// The run gives back what it holds on every way out; an output that
// failed was discarded by the writer, its target untouched.
int endRun(Platform& platform, RunState& state, const Status& status)
{
    closeInput(platform, state.input);
    closePicture(state.picture);
    return reportOutcome(platform, status);
}

} // namespace

int runDithra(Platform& platform, std::span<const std::string> params, RunState& state)
{
    writeLine(platform, BANNER);
    Status status = parseCommandLine(params, state.line);
    if (status.ok())
        status = convert(platform, state);
    return endRun(platform, state, status);
}

int runDithra(Platform& platform, const CommandLine& line, RunState& state)
{
    writeLine(platform, BANNER);
    state.line = line;
    return endRun(platform, state, convert(platform, state));
}

int runDithra(Platform& platform, std::span<const std::string> params)
{
    std::unique_ptr<RunState> state(new (std::nothrow) RunState);
    if (!state)
        return reportNoMemory(platform);
    return runDithra(platform, params, *state);
}

int reportNoMemory(Platform& platform)
{
    writeLine(platform, BANNER);
    return reportOutcome(platform, fail(RunError::NOT_ENOUGH_MEMORY));
}

} // namespace dithra

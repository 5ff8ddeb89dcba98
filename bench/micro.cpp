// Per-phase microbenchmarks: one stored line decoded at each bit depth,
// nearest placement, area resampling, dithering, packing and run-length
// encoding, each on the sizes the speed benchmark uses, so that a change's
// effect shows phase by phase. Run: build/release/bench/dithra_micro
#include "app/run.h"
#include "core/buffers.h"
#include "support/memory_platform.h"
#include "core/settings.h"
#include "geometry/area_resampler.h"
#include "geometry/coordinate_maps.h"
#include "geometry/geometry.h"
#include "input/input_file.h"
#include "output/pcx_writer.h"
#include "tone/bit_packing.h"
#include "tone/dither.h"
#include "tone/dither_methods.h"
#include "tone/gamma.h"
#include "tone/line_decoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dithra {
namespace {

// A source of the given size and depth placed into the default frame
// (or the given options), with its tables built as a run builds them.
struct Scene {
    ConversionSettings settings;
    SourceInfo source;
    Geometry geometry;
    GammaTable gamma = {};
    std::unique_ptr<CoordinateMaps> maps = std::make_unique<CoordinateMaps>();
    std::unique_ptr<AreaState> area = std::make_unique<AreaState>();
    RunBuffers buffers;
    std::vector<uint8_t> raw = std::vector<uint8_t>(RAW_LINE_BYTES);

    Scene(int width, int height, int bits, bool highQuality = false, uint16_t outHeight = 200)
    {
        settings.highQuality = highQuality;
        settings.outHeight = outHeight;
        source.srcWidth = static_cast<int16_t>(width);
        source.srcHeight = static_cast<int16_t>(height);
        source.bitsPerPixel = static_cast<uint16_t>(bits);
        for (int i = 0; i < 256; ++i)
            source.paletteGray[i] = static_cast<uint8_t>(255 - i);
        computeGeometry(settings, source, geometry);
        allocateBuffers(buffers, geometry.lastRow);
        buildGammaTable(gamma, 1.0);
        buildSourceMaps(*maps, source, geometry, settings);
        buildCanvasMaps(*maps, source, geometry, settings);
        resetAreaState(*area, source);
        // A busy line: every byte value, so no branch is always taken.
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<uint8_t>((i * 37u) ^ (i >> 3));
        for (size_t i = 0; i < GRAY_LINE_BYTES; ++i)
            buffers.grayLine[i] = static_cast<uint8_t>((i * 53u) ^ (i >> 2));
    }

    void fillCanvas()
    {
        for (size_t y = 0; y < buffers.canvas.rows.size(); ++y)
            for (size_t x = 0; x < CANVAS_WIDTH; ++x)
                buffers.canvas.rows[y][x] = static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3));
    }
};

// A whole line, as -q decodes it.
void BM_DecodeLine(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)), 1536, static_cast<int>(state.range(1)));
    auto decoder = std::make_unique<LineDecoder>();
    buildLineDecoder(*decoder, scene.source, scene.gamma);
    for (auto _ : state) {
        decodeLine(*decoder, scene.raw.data(), scene.buffers.grayLine.data());
        benchmark::DoNotOptimize(scene.buffers.grayLine.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeLine)->ArgsProduct({{640, 2048}, {1, 4, 8, 24}});

// Only the pixels the default placement reads (320 of them).
void BM_DecodeColumns(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)), 1536, static_cast<int>(state.range(1)));
    auto decoder = std::make_unique<LineDecoder>();
    buildLineDecoder(*decoder, scene.source, scene.gamma);
    restrictColumns(*decoder, scene.maps->sourceXMap, scene.geometry.imageWidth);
    for (auto _ : state) {
        decodeLine(*decoder, scene.raw.data(), scene.buffers.grayLine.data());
        benchmark::DoNotOptimize(scene.buffers.grayLine.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * decoder->columnCount);
}
BENCHMARK(BM_DecodeColumns)->ArgsProduct({{640, 2048}, {1, 4, 8, 24}});

// One source line that feeds one output row, placed nearest.
void BM_PlaceNearest(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)), 200, 8);
    const uint8_t* gray = scene.buffers.grayLine.data();
    for (auto _ : state) {
        uint16_t nextAcross = 0;
        placeLineNearest(*scene.maps, scene.geometry, false, 0, gray, scene.buffers.canvas, nextAcross);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.geometry.imageWidth);
}
BENCHMARK(BM_PlaceNearest)->Arg(640)->Arg(2048);

// Every line of a whole picture through the -q resampler.
void BM_PlaceArea(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Scene scene(width, height, 8, true);
    const uint8_t* gray = scene.buffers.grayLine.data();
    for (auto _ : state) {
        buildCanvasMaps(*scene.maps, scene.source, scene.geometry, scene.settings);
        resetAreaState(*scene.area, scene.source);
        uint16_t nextAcross = 0;
        for (unsigned y = 0; y < static_cast<unsigned>(height); ++y)
            placeLineArea(*scene.area, *scene.maps, scene.geometry, scene.source, false, y, gray,
                          scene.buffers.canvas, nextAcross);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_PlaceArea)->Args({640, 480})->Args({2048, 1536})->Args({160, 100})->Unit(benchmark::kMicrosecond);

void BM_Dither(benchmark::State& state)
{
    Scene scene(640, 480, 8);
    NoProgress progress;
    for (auto _ : state) {
        state.PauseTiming();
        scene.fillCanvas();
        state.ResumeTiming();
        ditherClassic(scene.buffers.canvas, scene.geometry, progress);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.geometry.imageWidth * scene.geometry.imageHeight);
}
BENCHMARK(BM_Dither)->Unit(benchmark::kMicrosecond);

// The same without pausing the clock: after the first pass the canvas is
// black and white, which costs the same as gray without branches.
void BM_DitherRepeated(benchmark::State& state)
{
    Scene scene(640, 480, 8);
    scene.fillCanvas();
    NoProgress progress;
    for (auto _ : state) {
        ditherClassic(scene.buffers.canvas, scene.geometry, progress);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.geometry.imageWidth * scene.geometry.imageHeight);
}
BENCHMARK(BM_DitherRepeated)->Unit(benchmark::kMicrosecond);

// Every method on a whole 640 x 480 frame (a 640 x 576 source fills it),
// the specified diffusion first: each must stay within twice its time.
// Argument: the method, a row of the method table (0 the classic one),
// then the rows that spread an error again, in linear light.
void BM_DitherMethod(benchmark::State& state)
{
    Scene scene(640, 576, 8, false, 480);
    ConversionSettings settings;
    auto variant = static_cast<size_t>(state.range(0));
    if (variant >= DITHER_METHODS.size()) {
        variant -= DITHER_METHODS.size();
        for (size_t row = 0; row < DITHER_METHODS.size(); ++row)
            if (DITHER_METHODS[row].spreadsError && variant-- == 0) {
                settings.ditherMethod = static_cast<uint8_t>(row);
                settings.linearLight = true;
            }
    } else {
        settings.ditherMethod = static_cast<uint8_t>(variant);
    }
    state.SetLabel(std::string(DITHER_METHODS[settings.ditherMethod].name) + (settings.linearLight ? "-linear " : " ") +
                   std::to_string(scene.geometry.imageWidth) + "x" + std::to_string(scene.geometry.imageHeight));
    NoProgress progress;
    for (auto _ : state) {
        state.PauseTiming();
        scene.fillCanvas();
        state.ResumeTiming();
        ditherCanvas(settings, scene.buffers.canvas, scene.geometry, progress);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.geometry.imageWidth * scene.geometry.imageHeight);
}
int ditherVariants()
{
    int variants = 0;
    for (const DitherMethod& method : DITHER_METHODS)
        variants += method.spreadsError ? 2 : 1;
    return variants;
}
BENCHMARK(BM_DitherMethod)->DenseRange(0, ditherVariants() - 1)->Unit(benchmark::kMicrosecond);

void BM_Pack(benchmark::State& state)
{
    Scene scene(640, 480, 8);
    scene.fillCanvas();
    NoProgress progress;
    for (auto _ : state) {
        packBitmap(scene.buffers.canvas, scene.geometry, scene.buffers, progress);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.geometry.outWidth * scene.geometry.outHeight);
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMicrosecond);

// 200 rows of 80 bytes: runs of every length and single bytes above 191.
void BM_EncodeRows(benchmark::State& state)
{
    std::vector<uint8_t> rows(200 * MONO_ROW_BYTES);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(((i / (1 + i % 7)) & 1) ? 0xFF : (i * 29u) & 0xFF);
    uint8_t encoded[RLE_LINE_BYTES];
    for (auto _ : state) {
        size_t total = 0;
        for (size_t y = 0; y < 200; ++y)
            total += encodeRow(rows.data() + y * MONO_ROW_BYTES, MONO_ROW_BYTES - 1, encoded);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_EncodeRows)->Unit(benchmark::kMicrosecond);

// A whole conversion in memory (the file read from and written to the
// in-memory platform): what a run costs without process start, system
// calls and cold caches. Arguments: width, height, bits, -q.
void BM_WholeRun(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const unsigned bits = static_cast<unsigned>(state.range(2));
    const size_t lineBytes = bits == 24 ? (3u * static_cast<unsigned>(width) + 3) / 4 * 4
                                        : ((static_cast<unsigned>(width) * bits + 7) / 8 + 3) / 4 * 4;
    const size_t paletteBytes = bits == 24 ? 0 : 4u << bits;
    std::vector<uint8_t> bmp(54 + paletteBytes + lineBytes * static_cast<size_t>(height));
    auto put = [&](size_t at, uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bmp[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(10, static_cast<uint32_t>(54 + paletteBytes), 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    for (size_t i = 54; i < bmp.size(); ++i)
        bmp[i] = static_cast<uint8_t>((i * 37u) ^ (i >> 9));
    MemoryPlatform platform;
    platform.files["in.bmp"] = bmp;
    std::vector<std::string> params{"in.bmp", "out.pcx"};
    if (state.range(3))
        params.push_back("-q");
    auto runState = std::make_unique<RunState>();
    for (auto _ : state) {
        platform.console.clear();
        *runState = RunState{};
        benchmark::DoNotOptimize(runDithra(platform, params, *runState));
    }
}
BENCHMARK(BM_WholeRun)
    ->Args({640, 480, 1, 0})->Args({640, 480, 4, 0})->Args({640, 480, 8, 0})->Args({640, 480, 24, 0})
    ->Args({2048, 1536, 24, 0})->Args({640, 480, 24, 1})->Args({2048, 1536, 24, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace dithra

BENCHMARK_MAIN();

// -s: a five-point filter over the placed image (the pixel weighted 5, its
// four direct neighbours -1), computed from unsharpened values only. It
// works in place with two 640-byte rows of the free rawLine buffer: each
// row goes back to the canvas one row later, once nothing reads it.
#pragma once

#include "core/buffers.h"
#include "core/progress.h"
#include "core/settings.h"

#include <string_view>

namespace dithra {

// Where the two working rows stand inside rawLine.
constexpr size_t SHARPENED_ROW_OFFSET = 0;
constexpr size_t PENDING_ROW_OFFSET = 2048;

constexpr std::string_view SHARPEN_TITLE = " Image sharpening ";

// One dot for every visited canvas row that is a multiple of 16.
void sharpenCanvas(GrayCanvas& canvas, const Geometry& geometry, uint8_t* rawLine,
                   ProgressSink& progress);

} // namespace dithra

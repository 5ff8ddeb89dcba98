// The page's way into dithra: one whole run, in process, over the page's
// platform. The page passes the parameters as the command line has them and
// the input files as bytes; it gets back what the command line would leave:
// the console text, the exit code, and the files the run wrote.
//
//   const result = Module.runConversion(["photo.bmp", "-g1.4"],
//                                       [["photo.bmp", bytes]]);
//   result.exitCode, result.console, result.files ([[name, Uint8Array]]),
//   result.screen (the -v picture, empty without -v),
//   result.coloursLeftAsStored (the file states colours that this module,
//   built without Little CMS, showed as stored: the full module converts
//   it as the command line does)
//
// The inputs may also be kept in the module between runs, copied in once
// instead of at every run (a photo's file is megabytes). What the module
// keeps is known to the page by a number (no class bindings: their
// runtime would weigh on the first download):
//
//   const inputs = Module.keepInputs();
//   Module.addInput(inputs, "photo.png", bytes);
//   Module.runConversion(params, inputs, replay);
//   Module.dropInputs(inputs);
//
// A page that converts the same file again and again keeps its decoded
// lines between runs (input/line_replay.h): a replay made once per file
// and handed to every run of it; a run whose options decode the file alike
// takes the lines from it instead of decoding, and one that decodes anew
// keeps its lines there. The page drops it when the file changes.
//
//   const replay = Module.keepLines();
//   Module.runConversion(params, inputs, replay);  // replay 0: none
//   Module.linesReplayed(replay)  // runs that took their lines from it
//   Module.dropLines(replay);
//
// And the methods -d takes, from the program's own table, so the page offers
// what the command line accepts, the default first:
//
//   Module.ditherMethods()  // [{name: "classic", title: "...", spreadsError: false}, ...]
//
// The page has two modules: the first-load one reads BMP, PNG, JPEG, Q0
// and dithra's own formats, the full one every format of the native build.
// The row of the format table that would read a file tells which is needed:
//
//   const row = Module.formatOf("photo.heic", bytes.subarray(0, Module.formatHeadBytes));
//   row === null: no format knows the file (both modules refuse it alike);
//   row.built false: this module was built without the format's library.
//
// Many pictures at once are planned by the full module only
// (web_batch.cpp): the first download stays as small as one picture needs.
//
// And the palmtop's pixel aspect, which its preview must keep:
//
//   Module.palmtopPixelAspect  // 1.2, the height of a pixel over its width
//   Module.pcxManufacturer, Module.pcxHeaderBytes  // what a PCX starts with
#include "app/run.h"
#include "core/pcx_header.h"
#include "core/settings.h"
#include "input/colour_profile.h"
#include "input/formats.h"
#include "input/line_replay.h"
#include "text/file_names.h"
#include "tone/dither_methods.h"
#include "web_platform.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace dithra {

namespace {

// A copy of the bytes in a JavaScript Uint8Array of its own, so the page may
// keep it after the module's memory grows or is reused.
emscripten::val copyToJs(const std::vector<uint8_t>& bytes)
{
    emscripten::val view(emscripten::typed_memory_view(bytes.size(), bytes.data()));
    return view.call<emscripten::val>("slice");
}

// The page's input files kept in the module: lent to each run's platform
// and taken back after it (the run only reads them: its output may not
// replace its input).
struct InputFiles {
    std::map<std::string, std::vector<uint8_t>> files;
};

using Handle = uintptr_t;

Handle keepInputs() { return reinterpret_cast<Handle>(new (std::nothrow) InputFiles); }

void addInput(Handle inputs, std::string name, emscripten::val bytes)
{
    if (inputs != 0)
        reinterpret_cast<InputFiles*>(inputs)->files[name] = emscripten::convertJSArrayToNumberVector<uint8_t>(bytes);
}

void dropInputs(Handle inputs) { delete reinterpret_cast<InputFiles*>(inputs); }

Handle keepLines() { return reinterpret_cast<Handle>(new (std::nothrow) LineReplay); }

unsigned linesReplayed(Handle replay) { return replay == 0 ? 0 : reinterpret_cast<LineReplay*>(replay)->replays; }

void dropLines(Handle replay) { delete reinterpret_cast<LineReplay*>(replay); }

// inputs: [[name, bytes]], or the number of inputs kept; replay: the
// number of a replay, or 0.
emscripten::val runConversion(emscripten::val params, emscripten::val inputs, Handle replayHandle)
{
    WebPlatform platform;
    std::vector<std::string> args = emscripten::vecFromJSArray<std::string>(params);
    auto* replay = reinterpret_cast<LineReplay*>(replayHandle);
    InputFiles* kept = nullptr;
    if (inputs.typeOf().as<std::string>() == "number") {
        kept = reinterpret_cast<InputFiles*>(inputs.as<Handle>());
        if (kept != nullptr)
            platform.files = std::move(kept->files);
    } else {
        unsigned inputCount = inputs["length"].as<unsigned>();
        for (unsigned i = 0; i < inputCount; ++i) {
            emscripten::val entry = inputs[i];
            std::string name = entry[0].as<std::string>();
            platform.files[name] = emscripten::convertJSArrayToNumberVector<uint8_t>(entry[1]);
        }
    }

    int exitCode = 0;
    std::unique_ptr<RunState> state(new (std::nothrow) RunState);
    if (state) {
        state->replay = replay;
        exitCode = runDithra(platform, args, *state);
    } else {
        exitCode = reportNoMemory(platform);
    }

    emscripten::val written = emscripten::val::array();
    for (const std::string& name : platform.created) {
        emscripten::val entry = emscripten::val::array();
        entry.call<void>("push", name, copyToJs(platform.files[name]));
        written.call<void>("push", entry);
    }
    if (kept != nullptr) {
        for (const std::string& name : platform.created)
            platform.files.erase(name);
        kept->files = std::move(platform.files);
    }
    emscripten::val result = emscripten::val::object();
    result.set("exitCode", exitCode);
    result.set("console", platform.console);
    result.set("files", written);
    result.set("screen", copyToJs(platform.screen));
    result.set("coloursLeftAsStored",
               state && state->line.settings.colourProfiles && coloursLeftAsStored(state->picture.stored));
    return result;
}

emscripten::val ditherMethods()
{
    emscripten::val methods = emscripten::val::array();
    for (const DitherMethod& method : DITHER_METHODS) {
        emscripten::val entry = emscripten::val::object();
        entry.set("name", std::string(method.name));
        entry.set("title", std::string(method.title));
        entry.set("spreadsError", method.spreadsError);
        methods.call<void>("push", entry);
    }
    return methods;
}

// The row that reads a file of this name and these first bytes, as the
// run would find it: {name, library, built}, or null.
emscripten::val formatOf(std::string name, emscripten::val head)
{
    std::vector<uint8_t> bytes = emscripten::convertJSArrayToNumberVector<uint8_t>(head);
    const std::string extension = upperExtension(name);
    FormatHead formatHead{bytes.data(), std::min(bytes.size(), FORMAT_HEAD_BYTES), extension};
    const PictureFormat* format = formatByName(formatHead);
    if (format == nullptr)
        format = formatByBytes(formatHead);
    if (format == nullptr)
        return emscripten::val::null();
    emscripten::val row = emscripten::val::object();
    row.set("name", std::string(format->name));
    row.set("library", std::string(format->library));
    row.set("built", format->built);
    return row;
}

} // namespace

} // namespace dithra

EMSCRIPTEN_BINDINGS(dithra)
{
    emscripten::function("keepInputs", &dithra::keepInputs);
    emscripten::function("addInput", &dithra::addInput);
    emscripten::function("dropInputs", &dithra::dropInputs);
    emscripten::function("keepLines", &dithra::keepLines);
    emscripten::function("linesReplayed", &dithra::linesReplayed);
    emscripten::function("dropLines", &dithra::dropLines);
    emscripten::function("runConversion", &dithra::runConversion);
    emscripten::function("ditherMethods", &dithra::ditherMethods);
    emscripten::function("formatOf", &dithra::formatOf);
    emscripten::constant("formatHeadBytes", dithra::FORMAT_HEAD_BYTES);
    emscripten::constant("palmtopPixelAspect", dithra::PALMTOP_PIXEL_ASPECT);
    emscripten::constant("pcxManufacturer", dithra::PCX_MANUFACTURER);
    emscripten::constant("pcxHeaderBytes", dithra::PCX_HEADER_BYTES);
}

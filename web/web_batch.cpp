// Many pictures at once, in the full module only: the plan's code would
// add 14 KB to the first download, which one picture does not need, and
// a phone's photographs often want the full module anyway (HEIF, colour
// profiles).
//
// The name of each one's PCX file, as the command
// line's batch form names them in one output folder (app/batch_plan.h),
// each item its input name and the subfolders of a walked folder that hold
// it; or the batch's refusal, as the command line prints it (two pictures
// that would write one file without DOS names):
//
//   Module.planBatch([["a.jpg", []], ["photos/sub/b.png", ["sub"]]], dosNames)
//   // {outputs: ["a.pcx", "sub/b.pcx"]} or {exitCode: 2, console: "..."}
//
// Of a walked folder's files only the pictures are converted, known as
// the batch form knows them (the others are skipped and counted):
//
//   Module.knowsPicture("notes.txt", firstBytes)  // false
#include "app/batch_plan.h"
#include "app/run.h"
#include "input/picture_source.h"
#include "text/file_names.h"
#include "web_platform.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dithra {

namespace {

bool knowsPicture(std::string name, emscripten::val head)
{
    std::vector<uint8_t> bytes = emscripten::convertJSArrayToNumberVector<uint8_t>(head);
    return knowsPictureHead(bytes.data(), bytes.size(), upperExtension(name));
}

// The page's list of pictures is written as one archive, so the folder
// given to the plan is the archive's top: no folder's entries stand in the
// way, and the names compare as the card's FAT compares them.
emscripten::val planBatchNames(emscripten::val given, bool dosNames)
{
    std::vector<BatchItem> items;
    const unsigned count = given["length"].as<unsigned>();
    for (unsigned i = 0; i < count; ++i) {
        emscripten::val entry = given[i];
        items.push_back({entry[0].as<std::string>(), emscripten::vecFromJSArray<std::string>(entry[1])});
    }
    BatchTarget target;
    target.dosNames = dosNames;
    BatchPlan plan;
    Status status = planBatch(items, target, BatchFolders{}, plan);
    emscripten::val result = emscripten::val::object();
    if (!status.ok()) {
        if (status.error == RunError::OUTPUT_CLASH)
            status.hint = DOS_NAMES_HINT;
        WebPlatform platform;
        result.set("exitCode", reportOutcome(platform, status));
        result.set("console", platform.console);
        return result;
    }
    emscripten::val outputs = emscripten::val::array();
    for (const std::string& output : plan.outputs)
        outputs.call<void>("push", output);
    result.set("outputs", outputs);
    return result;
}

} // namespace

} // namespace dithra

EMSCRIPTEN_BINDINGS(dithra_batch)
{
    emscripten::function("planBatch", &dithra::planBatchNames);
    emscripten::function("knowsPicture", &dithra::knowsPicture);
}

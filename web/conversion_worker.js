// The conversions of the page, away from its main thread. The page starts
// this function in a Web Worker made from its own text (a worker script
// from a local folder is refused by some browsers; one made from a Blob is
// not), together with dithra.js's factory; where no worker can start, it
// runs in the page itself over a stand-in for the worker's messages.
//
// Two modules: the first-load one (dithra.js), started at once, and the
// full one (dithra-full.js), asked of the page the first time a file needs
// it: one of a format the first was built without (its row in formatOf
// says so), or one whose stated colours the first showed as stored (it has
// no Little CMS). The page then hands over the full module's factory, as
// text, and its compiled WebAssembly.
//
// Decode once: the files are copied into the module once (keepInputs),
// and the lines a run decoded are kept there (keepLines, one per set of
// files); the next run takes them from there when
// its options decode the file alike. A new set of files drops both.
//
// Many pictures at once: the page asks for their names once ("plan") and
// then has each converted by itself ("convert"), with its own files and
// nothing kept, so that the picture in the page's main view keeps its
// files and lines; a picture the page asks for while the list converts
// waits for one picture at most.
//
// Messages in (each handled after the one before it has finished, but
// "full", which answers a "load-full" while a message waits for it):
//   {type: "start", wasm}               the compiled dithra.wasm
//   {type: "files", files}              [[name, Blob]]: the inputs of the next runs, the picture first
//   {type: "run", id, params}           one whole run with these parameters
//   {type: "time", id, params, count, keep}
//                                       count runs, timed (for the benchmark);
//                                       keep: from the kept lines (after one run that keeps them)
//   {type: "plan", id, entries, dosNames}
//                                       entries: [{input, layout, walked, blob}]: the pictures
//                                       given and the files of walked folders
//   {type: "convert", id, files, params}
//                                       one whole run over these files ([[name, Blob]]), kept apart
//   {type: "full", source, wasm} or {type: "full", error}
//                                       the full module's factory and WebAssembly
// Messages out:
//   {type: "ready", methods, palmtop} or {type: "failed", message} after "start"
//                                       methods: the module's ditherMethods()
//                                       palmtop: its pixel aspect and PCX header facts
//   {type: "load-full"}                 the full module is needed (asked once)
//   {type: "result", id, exitCode, console, written, convertMs, module, replayed}
//                                       written: [[name, Uint8Array]], the files the run completed;
//                                       module: "first" or "full"; replayed: the lines were kept ones
//   {type: "planned", id, pictures, skipped, outputs, refusal} or {type: "planned", id, failed}
//                                       (made by the full module: failed, why it could not be had)
//                                       pictures: the indices of the entries converted (a walked
//                                       file that is no picture is skipped); outputs: their PCX names,
//                                       or refusal: {exitCode, console}, the batch's
//   {type: "converted", id, exitCode, console, written, module}
//   {type: "times", id, times}
//   {type: "crashed", id, message}     the module stopped inside a run (a
//                                       trap): this worker is of no more use
"use strict";

// A factory from its text: Emscripten's loader refers to _scriptDir,
// which a worker made from text has no use for.
function dithraFactoryOf(source) {
    return new Function("\"use strict\"; var _scriptDir; return (" + source + ");")();
}

// scope: the worker's global scope (or the page's stand-in); createModule:
// the first-load module's factory; factoryOf: turns the full module's
// text into its factory (the tests under Node, which have the factory
// itself, give their own).
function dithraConversionWorker(scope, createModule, factoryOf = dithraFactoryOf) {
    const modules = { first: null, full: null };
    let fullLoading = null;     // the promise of the full module, once asked for
    let fullArrived = null;     // its resolve and reject while the page is asked
    let files = [];
    let module = null;          // the module that reads the files
    let inputs = null;          // the files, in that module
    let replay = null;          // their kept lines, in that module
    let queue = Promise.resolve();

    // The page compiled each module once; a worker only instantiates it.
    function instantiate(factory, wasm) {
        return factory({
            instantiateWasm(imports, receive) {
                WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
                return {};
            },
        });
    }

    async function start(wasm) {
        try {
            modules.first = await instantiate(createModule, wasm);
            module = modules.first;
            scope.postMessage({
                type: "ready",
                methods: modules.first.ditherMethods(),
                palmtop: {
                    pixelAspect: modules.first.palmtopPixelAspect,
                    pcxManufacturer: modules.first.pcxManufacturer,
                    pcxHeaderBytes: modules.first.pcxHeaderBytes,
                },
            });
        } catch (error) {
            scope.postMessage({ type: "failed", message: String(error && error.message || error) });
        }
    }

    function fullModule() {
        if (fullLoading === null) {
            fullLoading = new Promise((resolve, reject) => {
                fullArrived = { resolve, reject };
            }).then((message) => {
                fullArrived = null;
                if (message.error)
                    throw new Error(message.error);
                return instantiate(factoryOf(message.source), message.wasm);
            }).then((full) => {
                modules.full = full;
                return full;
            });
            scope.postMessage({ type: "load-full" });
        }
        return fullLoading;
    }

    // Where the full module cannot be had, the first one converts: it
    // refuses a format it lacks by name, as the command line built without
    // it would.
    async function switchTo(wanted) {
        const chosen = wanted === "full" ? await fullModule().catch(() => modules.first) : modules.first;
        if (chosen !== module) {
            dropKept();
            module = chosen;
        }
    }

    function dropKept() {
        if (replay !== null)
            module.dropLines(replay);
        replay = null;
        if (inputs !== null)
            module.dropInputs(inputs);
        inputs = null;
    }

    function keptInputs() {
        if (inputs === null) {
            inputs = module.keepInputs();
            for (const [name, bytes] of files)
                module.addInput(inputs, name, bytes);
        }
        return inputs;
    }

    // The first-load module reads the file unless its row says it was
    // built without the format's library. A file no row knows stays with
    // it too: both refuse it alike.
    function moduleWanted(name, bytes) {
        const first = modules.first;
        const row = first.formatOf(name, bytes.subarray(0, first.formatHeadBytes));
        return row === null || row.built ? "first" : "full";
    }

    async function takeFiles(given) {
        const read = [];
        for (const [name, blob] of given)
            read.push([name, new Uint8Array(await blob.arrayBuffer())]);
        files = read;
        dropKept();
        await switchTo(files.length > 0 ? moduleWanted(files[0][0], files[0][1]) : "first");
    }

    function runOnce(params, keep) {
        if (keep && replay === null)
            replay = module.keepLines();
        const before = keep ? module.linesReplayed(replay) : 0;
        const started = performance.now();
        const result = module.runConversion(params, keptInputs(), keep ? replay : 0);
        const convertMs = performance.now() - started;
        return {
            exitCode: result.exitCode,
            console: result.console,
            written: result.files,
            convertMs,
            module: module === modules.full ? "full" : "first",
            replayed: keep && module.linesReplayed(replay) > before,
            coloursLeftAsStored: result.coloursLeftAsStored,
        };
    }

    // A file whose colours the first module showed as stored is the full
    // module's from then on.
    async function convert(params, keep = true) {
        const outcome = runOnce(params, keep);
        if (!outcome.coloursLeftAsStored || module !== modules.first)
            return outcome;
        await switchTo("full");
        return module === modules.first ? outcome : runOnce(params, keep);
    }

    // In the full module, which alone has the plan.
    async function planBatch(entries, dosNames) {
        const full = await fullModule();
        const pictures = [];
        for (let index = 0; index < entries.length; index++) {
            const entry = entries[index];
            if (entry.walked) {
                const head = new Uint8Array(await entry.blob.slice(0, full.formatHeadBytes).arrayBuffer());
                if (!full.knowsPicture(entry.input, head))
                    continue;
            }
            pictures.push(index);
        }
        const plan = full.planBatch(pictures.map((index) => [entries[index].input, entries[index].layout]), dosNames);
        return {
            pictures,
            skipped: entries.length - pictures.length,
            outputs: plan.outputs ?? null,
            refusal: plan.outputs ? null : { exitCode: plan.exitCode, console: plan.console },
        };
    }

    // One picture of a list, in the module that reads it, from its own
    // copy of the files (read: their bytes, being read since the message
    // came, while the picture before converted).
    async function convertApart(read, params) {
        let chosen = modules.first;
        if (read.length > 0 && moduleWanted(read[0][0], read[0][1]) === "full")
            chosen = await fullModule().catch(() => modules.first);
        let result = chosen.runConversion(params, read, 0);
        if (result.coloursLeftAsStored && chosen === modules.first) {
            const full = await fullModule().catch(() => null);
            if (full !== null) {
                chosen = full;
                result = chosen.runConversion(params, read, 0);
            }
        }
        return {
            exitCode: result.exitCode,
            console: result.console,
            written: result.files,
            module: chosen === modules.full ? "full" : "first",
        };
    }

    async function handle(message) {
        switch (message.type) {
        case "start":
            return start(message.wasm);
        case "files":
            return takeFiles(message.files);
        case "run": {
            let outcome;
            try {
                outcome = await convert(message.params);
            } catch (error) {
                scope.postMessage({ type: "crashed", id: message.id, message: String(error && error.message || error) });
                return undefined;
            }
            const buffers = outcome.written.map(([, bytes]) => bytes.buffer);
            scope.postMessage({ type: "result", id: message.id, ...outcome }, buffers);
            return undefined;
        }
        case "plan": {
            let planned;
            try {
                planned = await planBatch(message.entries, message.dosNames);
            } catch (error) {
                planned = { failed: String(error && error.message || error) };
            }
            scope.postMessage({ type: "planned", id: message.id, ...planned });
            return undefined;
        }
        case "convert": {
            let outcome;
            try {
                outcome = await convertApart(await message.read, message.params);
            } catch (error) {
                scope.postMessage({ type: "crashed", id: message.id, message: String(error && error.message || error) });
                return undefined;
            }
            const buffers = outcome.written.map(([, bytes]) => bytes.buffer);
            scope.postMessage({ type: "converted", id: message.id, ...outcome }, buffers);
            return undefined;
        }
        case "time": {
            if (message.keep)
                await convert(message.params, true);
            const times = [];
            for (let i = 0; i < message.count; i++)
                times.push((await convert(message.params, message.keep)).convertMs);
            scope.postMessage({ type: "times", id: message.id, times });
            return undefined;
        }
        default:
            return undefined;
        }
    }

    scope.onmessage = (event) => {
        const message = event.data;
        if (message.type === "full") {
            fullArrived?.resolve(message);
            return;
        }
        if (message.type === "convert") {
            message.read = Promise.all(message.files.map(async ([name, blob]) =>
                [name, new Uint8Array(await blob.arrayBuffer())]));
            // Its failure is the run's, reported when its turn comes.
            message.read.catch(() => undefined);
        }
        queue = queue.then(() => handle(message)).catch((error) => {
            scope.postMessage({ type: "failed", message: String(error && error.message || error) });
        });
    };
}

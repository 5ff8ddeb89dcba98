// The conversions of the page, away from its main thread. The page starts
// this function in a Web Worker made from its own text (a worker script
// from a local folder is refused by some browsers; one made from a Blob is
// not), together with dithra.js's factory; where no worker can start, it
// runs in the page itself over a stand-in for the worker's messages.
//
// Messages in (each handled after the one before it has finished):
//   {type: "start", wasm}               the compiled dithra.wasm
//   {type: "files", files}              [[name, Blob]]: the inputs of the next runs
//   {type: "run", id, params}           one whole run with these parameters
//   {type: "time", id, params, count}   count runs, timed (for the benchmark)
// Messages out:
//   {type: "ready", methods} or {type: "failed", message} after "start"
//                                       methods: the module's ditherMethods()
//   {type: "result", id, exitCode, console, written, convertMs}
//                                       written: [[name, Uint8Array]], the files the run completed
//   {type: "times", id, times}
//   {type: "crashed", id, message}     the module stopped inside a run (a
//                                       trap): this worker is of no more use
"use strict";

function dithraConversionWorker(scope, createModule) {
    let module = null;
    let files = [];
    let queue = Promise.resolve();

    async function start(wasm) {
        try {
            module = await createModule({
                // The page compiled the module once; each worker only
                // instantiates it.
                instantiateWasm(imports, receive) {
                    WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
                    return {};
                },
            });
            scope.postMessage({ type: "ready", methods: module.ditherMethods() });
        } catch (error) {
            scope.postMessage({ type: "failed", message: String(error && error.message || error) });
        }
    }

    async function takeFiles(given) {
        const read = [];
        for (const [name, blob] of given)
            read.push([name, new Uint8Array(await blob.arrayBuffer())]);
        files = read;
    }

    function convert(params) {
        const started = performance.now();
        const result = module.runConversion(params, files);
        const convertMs = performance.now() - started;
        return {
            exitCode: result.exitCode,
            console: result.console,
            written: result.files,
            convertMs,
        };
    }

    function handle(message) {
        switch (message.type) {
        case "start":
            return start(message.wasm);
        case "files":
            return takeFiles(message.files);
        case "run": {
            let outcome;
            try {
                outcome = convert(message.params);
            } catch (error) {
                scope.postMessage({ type: "crashed", id: message.id, message: String(error && error.message || error) });
                return undefined;
            }
            const buffers = outcome.written.map(([, bytes]) => bytes.buffer);
            scope.postMessage({ type: "result", id: message.id, ...outcome }, buffers);
            return undefined;
        }
        case "time": {
            const times = [];
            for (let i = 0; i < message.count; i++)
                times.push(convert(message.params).convertMs);
            scope.postMessage({ type: "times", id: message.id, times });
            return undefined;
        }
        default:
            return undefined;
        }
    }

    scope.onmessage = (event) => {
        queue = queue.then(() => handle(event.data)).catch((error) => {
            scope.postMessage({ type: "failed", message: String(error && error.message || error) });
        });
    };
}

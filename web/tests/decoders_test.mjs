// The page's two modules under Node: the full module (dithra-full.js)
// converts every file of the formats read through the picture libraries,
// written by the usual tools (tests/format_files.sh), to the native
// program's console, exit code and PCX bytes; the first-load module
// (dithra.js) refuses those formats by name; and the page's worker
// (conversion_worker.js, run here over a stand-in for its messages) sends
// each file to the module that reads it, asking for the full one once and
// only for a file that needs it.
//
//   node web/tests/decoders_test.mjs [--page build/web/page] [--native build/default]
import { before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

import { loadModule, makeTestcard, runNative, settings, temporaryFolder } from "./support.mjs";
import { createRequire } from "node:module";
import vm from "node:vm";

const config = settings();
const REPO_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const folder = temporaryFolder("dithra-decoders-");
// Made by tests/format_files.sh, one option set each.
const FILES = [
    ["lossy.webp", []], ["lossless.webp", ["-q"]], ["animated.webp", ["-s"]],
    ["plain.gif", []], ["transparent.gif", ["-q"]], ["interlaced.gif", ["-l"]], ["animated.gif", []],
    ["none.tif", []], ["lzw.tif", ["-q"]], ["zip.tif", []], ["packbits.tif", ["-r"]], ["jpeg.tif", []],
    ["g4.tif", ["-b"]], ["deep16.tif", ["-q"]], ["cmyk.tif", []], ["tiled.tif", ["-s"]], ["pages.tif", []],
    ["photo.heic", []], ["photo.avif", ["-q"]], ["lossless.avif", []],
    ["lossy.jxl", []], ["lossless.jxl", ["-q"]], ["alpha.qoi", []],
];
const modules = {};

before(async () => {
    modules.first = await loadModule(config, "dithra");
    modules.full = await loadModule(config, "dithra-full");
    makeTestcard(config, folder, "colour.bmp", 199, 150, 24);
    makeTestcard(config, folder, "gray.bmp", 320, 240, 8);
    execFileSync("bash", [path.join(REPO_DIR, "tests/format_files.sh"), path.join(folder, "colour.bmp"),
        path.join(folder, "gray.bmp"), folder]);
});

function run(module, params, name, bytes) {
    const result = module.runConversion(params, [[name, bytes]], 0);
    return {
        console: result.console,
        exitCode: result.exitCode,
        files: result.files.map(([file, data]) => [file, Buffer.from(data)]),
    };
}

// The page's worker, its messages passed here: "load-full" answered with
// the full module (its factory given to the worker directly, as the page
// gives its text), each run's result awaited by its id.
async function startWorker() {
    const source = fs.readFileSync(path.join(config.page, "conversion_worker.js"), "utf8");
    const dithraConversionWorker = vm.runInThisContext(source + "\n;dithraConversionWorker");
    const require = createRequire(import.meta.url);
    const factory = (name) => require(path.join(config.page, name + ".js"));
    const compiled = async (name) => WebAssembly.compile(fs.readFileSync(path.join(config.page, name + ".wasm")));
    const fullWasm = await compiled("dithra-full");
    const worker = { fullLoads: 0, waiting: new Map(), nextId: 0 };
    let readyResolve;
    const ready = new Promise((resolve) => { readyResolve = resolve; });
    const scope = {
        onmessage: null,
        postMessage(message) {
            if (message.type === "ready")
                readyResolve();
            else if (message.type === "load-full") {
                worker.fullLoads++;
                setTimeout(() => scope.onmessage({ data: { type: "full", source: "", wasm: fullWasm } }), 0);
            } else if (message.type === "result" || message.type === "crashed")
                worker.waiting.get(message.id)?.(message);
        },
    };
    dithraConversionWorker(scope, factory("dithra"), () => factory("dithra-full"));
    scope.onmessage({ data: { type: "start", wasm: await compiled("dithra") } });
    await ready;
    worker.run = (files, params) => {
        const id = ++worker.nextId;
        const result = new Promise((resolve) => worker.waiting.set(id, resolve));
        scope.onmessage({ data: { type: "files", files: files.map(([name, bytes]) => [name, new Blob([bytes])]) } });
        scope.onmessage({ data: { type: "run", id, params } });
        return result.then((message) => ({
            console: message.console,
            exitCode: message.exitCode,
            files: message.written.map(([file, data]) => [file, Buffer.from(data)]),
            module: message.module,
        }));
    };
    return worker;
}
let worker;
before(async () => {
    worker = await startWorker();
});

describe("the full module converts each format as the native program does", () => {
    for (const [name, options] of FILES) {
        test(name, async (context) => {
            const bytes = fs.readFileSync(path.join(folder, name));
            const params = [name, ...options];
            const native = runNative(config, [[name, bytes]], params);
            const row = modules.full.formatOf(name, bytes.subarray(0, modules.full.formatHeadBytes));
            if (row === null) {
                // No reader of this format in the build yet: the native
                // program refuses it as unknown, and so does the page.
                assert.match(native.console, /Unknown picture format/);
                context.skip(`no reader for ${path.extname(name)} in this build`);
                return;
            }
            assert.equal(row.built, true, `the full module lacks ${row.name}`);
            assert.equal(native.exitCode, 0, native.console);
            const web = await worker.run([[name, bytes]], params);
            assert.equal(web.module, "full");
            assert.equal(worker.fullLoads, 1, "the full module asked for once");
            assert.equal(web.console, native.console);
            assert.equal(web.exitCode, native.exitCode);
            assert.deepEqual(web.files.map(([file]) => file), native.files.map(([file]) => file));
            for (let i = 0; i < native.files.length; i++)
                assert.ok(web.files[i][1].equals(native.files[i][1]), `${native.files[i][0]} differs`);

            // The first-load module knows the format and refuses it by name.
            const first = run(modules.first, params, name, bytes);
            assert.equal(first.exitCode, 2);
            assert.match(first.console, new RegExp(`Built without ${row.name} support, can't read ${name}`));
            assert.deepEqual(first.files, []);
        });
    }
});

test("the first-load module keeps BMP, PNG, JPEG and dithra's own formats, and the full one is not asked for them", async () => {
    const card = fs.readFileSync(path.join(folder, "colour.bmp"));
    const seed = (target, name) => fs.readFileSync(path.join(REPO_DIR, "fuzz/corpus", target, name)).subarray(1);
    const fresh = await startWorker();
    for (const [name, bytes] of [["colour.bmp", card], ["noname", card], ["junk.bin", Buffer.from("not a picture")],
        ["x.png", seed("png", "valid-rgb-8")], ["x.jpg", seed("jpeg", "valid-baseline")],
        ["x.tga", seed("tga", "valid-24-bit")], ["x.pcx", seed("pcx", "valid-8-bit-palette")],
        ["x.ico", seed("ico", "valid-png-entry")]]) {
        const params = [name];
        const web = await fresh.run([[name, bytes]], params);
        assert.equal(web.module, "first", name);
        const native = runNative(config, [[name, bytes]], params);
        assert.equal(web.console, native.console, name);
        assert.deepEqual(web.files, native.files, name);
    }
    assert.equal(fresh.fullLoads, 0);
    // A file whose colours a profile states: the first-load module has no
    // colour stage, so the full one converts it, and the files after it.
    const profiled = seed("png", "valid-rgb-profile-exif");
    const web = await fresh.run([["profile.png", profiled]], ["profile.png"]);
    assert.deepEqual([web.module, fresh.fullLoads], ["full", 1]);
    assert.deepEqual(web.files, runNative(config, [["profile.png", profiled]], ["profile.png"]).files);
    const png = modules.first.formatOf("x.png", Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    const jpeg = modules.first.formatOf("x.jpg", Uint8Array.from([0xff, 0xd8, 0xff, 0xe0]));
    assert.deepEqual([png?.name, png?.built, jpeg?.name, jpeg?.built], ["PNG", true, "JPEG", true]);
    assert.equal(modules.first.formatOf("x.bin", Uint8Array.from([1, 2, 3])), null);
    assert.equal(modules.first.formatOf("photo.q0", new Uint8Array(0))?.name, "Q0");
});

// The page's whole first download must stay under 210 KB gzip-compressed;
// the first-load module is most of it. Were the other decoders' definitions
// let through, their libraries (megabytes) would come with it. The files a
// served page fetches before it is ready (web/bench.mjs measures the real
// download):
const FIRST_DOWNLOAD = ["index.html", "page.css", "page.js", "conversion_worker.js", "dithra.js", "dithra.wasm", "favicon.png"];

test("the first download stays under 210 KB gzip-compressed", () => {
    let total = 0;
    for (const file of FIRST_DOWNLOAD)
        total += zlib.gzipSync(fs.readFileSync(path.join(config.page, file)), { level: 9 }).length;
    assert.ok(total < 210 * 1000, `the first download is ${total} bytes gzip-compressed`);
});

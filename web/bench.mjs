// Speed of the page, in one run on one machine: ratios against the native
// program and against an earlier build of the page measured alongside.
//
// 1. Conversions: each picture converted in the page in Chromium and in
//    Firefox (timed in the worker, around the module's call, median of
//    several runs), in the module under Node, and by the native program
//    (the whole process: start, read, convert, write, less the same process
//    refused at once); and the time the page takes to redraw its screen.
// 2. A slider dragged with the mouse, 60 steps, on 12-megapixel pictures:
//    the longest a move of the hand waited for the page's next frame (a
//    main thread held by a task holds it back; in Chromium also the longest
//    task the browser reports), how long the drag itself took, and how long
//    after its last step that step's screen was drawn; in Chromium also
//    with the CPU four times slower.
// 2b. A slider step that keeps the decode: the same conversions from the
//    lines a first run kept (the page's "decode once"), in the page, in the
//    module under Node and natively (tools/time_replay: in memory, as the
//    page converts, whole and from the kept lines), the page against the
//    native program's run from the kept lines.
// 3. First load: from the start of the navigation to the page's module
//    ready, from a local folder and from a local host, each load in a fresh
//    profile; and what the first load downloads, gzip-compressed.
// 4. Many pictures: a folder of phone-sized photos (4032×3024 JPEGs, some
//    standing) chosen at once and converted by the page, with one worker
//    for the list and with as many as it starts, from the files chosen to
//    the list's last picture (the first list also fetches the full module,
//    which plans it; the list again after DOS names are ticked is the
//    conversions alone), against the native batch form with one job and
//    with a job per core, whole processes.
//
//   node web/bench.mjs [--page build/web/page] [--native build/default] [--baseline DIR]
//                      [--runs 7] [--rounds 3] [--loads 9] [--browsers chromium,firefox]
//                      [--parts convert,step,drag,load,many] [--photos 50]
//
// --baseline: the folder of an earlier build of the page (its index.html,
// dithra.js, ...), dragged and loaded by the same hand in the same rounds.
// Each figure is the median of all its runs, the rounds timing every
// picture in every place in turn, so that a burst of load on the machine
// falls on a few runs of each figure rather than on all of one.
//
// It reports; it asserts nothing about times.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import { pathToFileURL } from "node:url";

import { encodePng } from "./png_file.mjs";
import { grainyCardRgb, launchBrowser, loadModule, makeTestcard, median, settings, temporaryFolder } from "./tests/support.mjs";

const argv = process.argv.slice(2);
const config = settings(argv);
const option = (name, fallback) => {
    const at = argv.indexOf("--" + name);
    return at >= 0 ? argv[at + 1] : fallback;
};
const RUNS = Number(option("runs", 7));
const ROUNDS = Number(option("rounds", 3));
const LOADS = Number(option("loads", 9));
const BROWSER_NAMES = option("browsers", "chromium,firefox").split(",");
const PARTS = option("parts", "convert,step,drag,load,many").split(",");
const PHOTOS = Number(option("photos", 50));
const BASELINE = option("baseline", null) ? path.resolve(option("baseline")) : null;
// Runs before the timed ones: the JavaScript engine compiles the module's
// hot functions once they have run a few times.
const WARM_UP = 3;
// The drag: gamma from 1 to 4, one step of the slider (0.05) per mouse move,
// a move every 16 ms as a hand gives them at 60 frames a second.
const DRAG_STEPS = 60;
const DRAG_FROM = 1;
const MOVE_INTERVAL_MS = 16;
const THROTTLE = 4;
// A task longer than this is one a hand notices: three frames at 60 a second.
const LONG_TASK_MS = 50;

const folder = temporaryFolder("dithra-web-bench-");

// A baseline JPEG (cjpeg's default; quality 90) of a synthetic picture:
// make_testcard's card at that size, through cjpeg.
function makeJpeg(name, width, height) {
    const bmp = makeTestcard(config, folder, name + ".bmp", width, height, 24);
    execFileSync("cjpeg", ["-quality", "90", "-outfile", path.join(folder, name), bmp]);
    fs.rmSync(bmp);
}

// The card with a camera's grain, as a PNG at zlib's default level: its
// decode costs what a photograph's does, not a flat card's.
function makePng(name, width, height) {
    const rgb = grainyCardRgb(config, folder, width, height);
    fs.writeFileSync(path.join(folder, name), encodePng(width, height, 3, rgb, 6));
}

const PICTURES = [
    { title: "640×480 BMP, 8 bits, defaults", name: "card8.bmp", make: () => makeTestcard(config, folder, "card8.bmp", 640, 480, 8), options: [] },
    { title: "640×480 BMP, 24 bits, -q -s", name: "card24.bmp", make: () => makeTestcard(config, folder, "card24.bmp", 640, 480, 24), options: ["-q", "-s"], step: true },
    { title: "640×480 BMP, 24 bits, -y480", name: "card24.bmp", options: ["-y480"], redraw: true },
    { title: "1632×1224 BMP (2 megapixels), 24 bits, -q", name: "photo.bmp", make: () => makeTestcard(config, folder, "photo.bmp", 1632, 1224, 24), options: ["-q"] },
    { title: "1632×1224 JPEG (2 megapixels), quality 90, -q", name: "photo2.jpg", make: () => makeJpeg("photo2.jpg", 1632, 1224), options: ["-q"], step: true },
    { title: "4000×3000 JPEG (12 megapixels), quality 90, defaults", name: "photo12.jpg", make: () => makeJpeg("photo12.jpg", 4000, 3000), options: [], drag: true, step: true },
    { title: "4000×3000 JPEG (12 megapixels), quality 90, -q", name: "photo12.jpg", options: ["-q"], step: true },
    { title: "4000×3000 PNG (12 megapixels), with grain, defaults", name: "photo12.png", make: () => makePng("photo12.png", 4000, 3000), options: [], drag: true, step: true },
    { title: "4000×3000 PNG (12 megapixels), with grain, -q", name: "photo12.png", options: ["-q"], step: true },
];
if (PARTS.some((part) => part !== "many")) {
    for (const picture of PICTURES)
        picture.make?.();
}

// The photos of the many pictures: two cards, lying and standing, each
// photo its own file at a quality of its own (85 to 95), as a phone's differ.
const PHOTO_FOLDER = path.join(folder, "photos");
function makePhotos() {
    fs.mkdirSync(PHOTO_FOLDER);
    const cards = [[4032, 3024], [3024, 4032]].map(([width, height]) =>
        makeTestcard(config, folder, `phone-${width}x${height}.bmp`, width, height, 24));
    const names = [];
    for (let i = 0; i < PHOTOS; i++) {
        const name = `IMG_2024${String(i).padStart(4, "0")}.jpg`;
        execFileSync("cjpeg", ["-quality", String(85 + (i % 11)), "-outfile", path.join(PHOTO_FOLDER, name), cards[i % 5 === 4 ? 1 : 0]]);
        names.push(name);
    }
    for (const card of cards)
        fs.rmSync(card);
    return names;
}
const photoNames = PARTS.includes("many") ? makePhotos() : [];
const workerCounts = new Map();

// The native batch form over the photos, into a fresh folder: the whole
// process, ms. jobs null: a job per core, the program's default.
function timeNativeBatch(jobs) {
    const out = path.join(folder, "batch-out");
    fs.rmSync(out, { recursive: true, force: true });
    const started = process.hrtime.bigint();
    const run = spawnSync(config.program, [...(jobs ? [`--jobs=${jobs}`] : []), ...photoNames.map((name) => path.join(PHOTO_FOLDER, name)), out + "/"],
        { stdio: ["ignore", "ignore", "inherit"] });
    const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
    if (run.status !== 0 || fs.readdirSync(out).length !== photoNames.length)
        throw new Error(`native batch ${jobs ? "--jobs=" + jobs : ""} ended with ${run.status}`);
    return elapsed;
}

// The photos chosen in the page, its list converted by at most `workers`
// workers (null: as many as the page starts): the first list (with the
// full module's load), and the same list again once DOS names are ticked;
// the page's own times, from its list's start to its end.
async function timePageBatch(browser, workers) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1280, height: 1000, deviceScaleFactor: 1 });
    await page.goto(pageUrl(config.page));
    await page.waitForFunction(() => document.body.dataset.ready === "yes", { timeout: 60000 });
    if (workers !== null)
        await page.evaluate((count) => window.dithraPage.limitListWorkers(count), workers);
    const listEnded = async (count) => {
        await page.waitForFunction((wanted) => Number(document.body.dataset.batches ?? 0) >= wanted, { timeout: 900000 }, count);
        return page.evaluate(() => ({
            ms: Number(document.getElementById("batch").dataset.ms),
            converted: document.querySelectorAll(".batch-entry:not(.refused)").length,
            workers: Number(document.getElementById("batch").dataset.workers),
        }));
    };
    await (await page.$("#picture-file")).uploadFile(...photoNames.map((name) => path.join(PHOTO_FOLDER, name)));
    const first = await listEnded(1);
    await page.click("#dos-names");
    const again = await listEnded(2);
    await context.close();
    if (first.converted !== photoNames.length || again.converted !== photoNames.length)
        throw new Error(`the page converted ${first.converted} and ${again.converted} of ${photoNames.length} photos`);
    return { first: first.ms, again: again.ms, workers: again.workers };
}

function format(ms) {
    return ms < 10 ? ms.toFixed(2) : ms.toFixed(1);
}

function timeProcess(params, expectFailure) {
    const started = process.hrtime.bigint();
    const run = spawnSync(config.program, params, { cwd: folder, stdio: ["ignore", "ignore", "inherit"] });
    const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
    if ((run.status !== 0) !== expectFailure)
        throw new Error(`native dithra ${params.join(" ")} ended with ${run.status}`);
    return elapsed;
}

// The whole native process, and its floor: the same program refused at
// once, its input missing (it starts, writes the banner and an error line,
// exits). The two alternate run by run, so a load on the machine weighs on
// both alike; the conversion's own time is the median of the pairs'
// differences, steadier than the difference of the medians when a few
// milliseconds of work sit on top of several of start-up. In ms, each run.
function timeNative(params) {
    const whole = [];
    const floor = [];
    const work = [];
    for (let i = 0; i < WARM_UP + 2 * RUNS; i++) {
        const a = timeProcess(params, false);
        const b = timeProcess(["missing.bmp"], true);
        if (i >= WARM_UP) {
            whole.push(a);
            floor.push(b);
            work.push(a - b);
        }
    }
    return { whole, floor, work };
}

async function timeNodeModule(module) {
    const results = new Map();
    for (const picture of PICTURES) {
        const files = [[picture.name, fs.readFileSync(path.join(folder, picture.name))]];
        const times = [];
        for (let i = 0; i < WARM_UP + RUNS; i++) {
            const started = performance.now();
            module.runConversion([picture.name, ...picture.options], files, 0);
            if (i >= WARM_UP)
                times.push(performance.now() - started);
        }
        results.set(picture, times);
    }
    return results;
}

// The native side of a step that keeps the decode: tools/time_replay, in
// memory, the whole run and the run from the kept lines, gamma changed at
// each.
const TIME_REPLAY = path.join(path.dirname(config.testcard), "time_replay");
function timeNativeSteps(picture) {
    const output = execFileSync(TIME_REPLAY, [path.join(folder, picture.name), String(WARM_UP + RUNS), ...picture.options],
        { encoding: "utf8" });
    const line = (what) => output.split("\n").find((entry) => entry.startsWith(what + " ")).split(" ").slice(1).map(Number).slice(WARM_UP);
    return { whole: line("whole"), replayed: line("replayed") };
}

// The module under Node from the lines a first run kept, the file kept in
// the module as the page's worker keeps it, gamma changed at each run as a
// slider changes it.
function timeNodeSteps(module, picture) {
    const files = module.keepInputs();
    module.addInput(files, picture.name, fs.readFileSync(path.join(folder, picture.name)));
    const replay = module.keepLines();
    const times = [];
    module.runConversion([picture.name, ...picture.options], files, replay);
    for (let i = 0; i < WARM_UP + RUNS; i++) {
        const gamma = "-g" + (1 + (i + 1) * 0.05).toFixed(2);
        const started = performance.now();
        module.runConversion([picture.name, ...picture.options, gamma], files, replay);
        if (i >= WARM_UP)
            times.push(performance.now() - started);
    }
    const replays = module.linesReplayed(replay);
    if (replays !== WARM_UP + RUNS)
        throw new Error(`${picture.title}: ${replays} of ${WARM_UP + RUNS} runs took the kept lines`);
    module.dropLines(replay);
    module.dropInputs(files);
    return times;
}

function pageUrl(pageFolder) {
    return pathToFileURL(path.join(pageFolder, "index.html")).href;
}

// The page with the picture picked and the options set on its controls,
// its first run shown.
async function openWithPicture(browser, pageFolder, picture) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1280, height: 1000, deviceScaleFactor: 1 });
    await page.goto(pageUrl(pageFolder));
    await page.waitForFunction(() => document.body.dataset.ready === "yes", { timeout: 60000 });
    for (const option of picture.options) {
        if (option.length > 2) {
            await page.$eval("#opt-" + option[1], (input, value) => {
                input.value = value;
                input.dispatchEvent(new Event("input"));
            }, option.slice(2));
        } else {
            await page.click("#opt-" + option[1]);
        }
    }
    await (await page.$("#picture-file")).uploadFile(path.join(folder, picture.name));
    const expected = "dithra " + [picture.name, ...picture.options].join(" ");
    await page.waitForFunction((command) => document.getElementById("command-line").textContent === command &&
        window.dithraPage.lastRun()?.exitCode === 0, { timeout: 120000 }, expected);
    return { page, context };
}

// The conversions (in the worker): whole, or from the kept lines (keep);
// and redraws at 1:1 and fitted.
async function timePage(browser, picture, keep = false) {
    const { page, context } = await openWithPicture(browser, config.page, picture);
    const figures = {};
    figures.convert = (await page.evaluate((count, kept) => window.dithraPage.timeConversions(count, kept),
        WARM_UP + RUNS, keep)).slice(WARM_UP);
    if (picture.redraw) {
        for (const zoom of ["one", "fit"]) {
            await page.click("#zoom-" + zoom);
            const times = await page.evaluate((count) => window.dithraPage.timeRedraws(count), WARM_UP + RUNS);
            figures[zoom] = times.slice(WARM_UP);
            figures[zoom + "Canvas"] = await page.$eval("#preview", (canvas) => canvas.width + "×" + canvas.height);
        }
    }
    await context.close();
    return figures;
}

// Watches kept in the page for a drag: the input events of the slider and
// how long after each the next frame came (a main thread held by a task
// holds the frame back; the event's time stamp is when the browser took the
// mouse's move), every frame drawn on the screen with the command line it
// shows, and (in Chromium) the long tasks the browser itself reports. The
// same for any version of the page: nothing of its own code is called.
function installWatches() {
    const watch = { inputs: [], toFrame: [], draws: [], longTasks: [] };
    window.benchWatch = watch;
    document.getElementById("opt-g-range").addEventListener("input", (event) => {
        watch.inputs.push(performance.now());
        watch.value = document.getElementById("opt-g").value;
        const taken = event.timeStamp;
        requestAnimationFrame(() => watch.toFrame.push(performance.now() - taken));
    });
    const original = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (this.canvas.id === "preview")
            watch.draws.push([performance.now(), document.getElementById("command-line").textContent]);
        return original.apply(this, args);
    };
    if (typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes?.includes("longtask")) {
        new PerformanceObserver((list) => {
            for (const entry of list.getEntries())
                watch.longTasks.push(entry.duration);
        }).observe({ type: "longtask" });
    }
}

// The gamma slider taken with the mouse at 1 and moved a step at a time:
// each move waits for the browser to take it, as a hand's moves wait for a
// page that holds its thread.
async function dragSlider(browser, pageFolder, picture, throttle) {
    const { page, context } = await openWithPicture(browser, pageFolder, picture);
    await page.click("#zoom-one");
    await page.evaluate(installWatches);
    const track = await page.$eval("#opt-g-range", (range) => {
        range.scrollIntoView({ block: "center" });
        const box = range.getBoundingClientRect();
        return { left: box.left, width: box.width, y: box.top + box.height / 2, min: Number(range.min), max: Number(range.max) };
    });
    // The thumb's centre runs from half a thumb inside each end.
    const thumb = 16;
    const xOf = (value) => track.left + thumb / 2 + (value - track.min) / (track.max - track.min) * (track.width - thumb);
    let session = null;
    if (throttle > 1) {
        session = await page.createCDPSession();
        await session.send("Emulation.setCPUThrottlingRate", { rate: throttle });
    }
    await page.mouse.move(xOf(DRAG_FROM), track.y);
    await page.mouse.down();
    const started = performance.now();
    for (let step = 1; step <= DRAG_STEPS; step++) {
        const moved = performance.now();
        await page.mouse.move(xOf(DRAG_FROM + step * 0.05), track.y);
        const rest = MOVE_INTERVAL_MS - (performance.now() - moved);
        if (rest > 0)
            await new Promise((resolve) => setTimeout(resolve, rest));
    }
    await page.mouse.up();
    const dragMs = performance.now() - started;
    // The moves the page has not taken yet are still to come: the last step
    // is the one after which none came for a while.
    let taken = -1;
    for (;;) {
        await new Promise((resolve) => setTimeout(resolve, 1500));
        const now = await page.evaluate(() => window.benchWatch.inputs.length);
        if (now === taken)
            break;
        taken = now;
    }
    const finalValue = await page.evaluate(() => window.benchWatch.value);
    const finalCommand = "dithra " + [picture.name, ...picture.options, "-g" + finalValue].join(" ");
    await page.waitForFunction((command) => window.benchWatch.draws.some(([, shown]) => shown === command),
        { timeout: 300000, polling: 50 }, finalCommand);
    const figures = await page.evaluate((command, longTask) => {
        const watch = window.benchWatch;
        const lastInput = watch.inputs[watch.inputs.length - 1];
        const firstInput = watch.inputs[0];
        const shown = watch.draws.find(([at, text]) => text === command && at >= lastInput);
        return {
            steps: watch.inputs.length,
            heldMs: Math.max(...watch.toFrame),
            heldOver: watch.toFrame.filter((delay) => delay > longTask).length,
            longestTask: watch.longTasks.length > 0 ? Math.max(...watch.longTasks) : 0,
            longTasks: watch.longTasks.filter((duration) => duration > longTask).length,
            lastStepMs: (shown ? shown[0] : NaN) - lastInput,
            inputSpanMs: lastInput - firstInput,
            drawsDuring: watch.draws.filter(([at]) => at >= firstInput && at <= lastInput).length,
        };
    }, finalCommand, LONG_TASK_MS);
    if (session)
        await session.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    await context.close();
    return { ...figures, dragMs };
}

// A static host for both versions of the page, under /new/ and /old/.
async function startHost() {
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, "http://localhost");
        const [, which, name = "index.html"] = url.pathname.split("/");
        const root = which === "old" ? BASELINE : config.page;
        const file = path.join(root ?? "", name || "index.html");
        if (!root || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        const types = {
            ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm",
            ".png": "image/png", ".webmanifest": "application/manifest+json",
        };
        response.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
        response.end(fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return { server, base: `http://127.0.0.1:${server.address().port}` };
}

// One load in a fresh profile: ms from the navigation's start to the page's
// module ready, and the files it fetched by then.
async function timeLoad(browser, url) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const fetched = [];
    page.on("response", (response) => fetched.push(response.url()));
    await page.evaluateOnNewDocument(() => {
        new MutationObserver(() => {
            if (document.body?.dataset.ready === "yes" && window.readyAt === undefined)
                window.readyAt = performance.now();
        }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-ready"] });
    });
    await page.goto(url);
    await page.waitForFunction(() => window.readyAt !== undefined, { timeout: 60000 });
    const readyMs = await page.evaluate(() => window.readyAt);
    const files = [...new Set(fetched.filter((entry) => entry.startsWith("http")).map((entry) => new URL(entry).pathname))];
    await context.close();
    return { readyMs, files };
}

function gzipSize(file) {
    return zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
}

// Every run of every figure, by name: "node card8.bmp", "native work ...".
const samples = new Map();
function record(key, values) {
    samples.set(key, (samples.get(key) ?? []).concat(values));
}
const medianOf = (key) => median(samples.get(key));
const has = (key) => samples.has(key);

const versions = [];
const canvases = new Map();
const pages = [["new", config.page], ...(BASELINE ? [["old", BASELINE]] : [])];
const downloads = new Map();
let host = null;
const browsers = [];
try {
    const module = await loadModule(config);
    for (const name of BROWSER_NAMES) {
        const browser = await launchBrowser(name, { preciseClock: true, protocolTimeout: 900000 });
        browsers.push([name, browser]);
        versions.push(await browser.version());
    }
    if (PARTS.includes("load"))
        host = await startHost();
    for (let round = 0; round < ROUNDS; round++) {
        if (PARTS.includes("convert")) {
            for (const [picture, times] of await timeNodeModule(module))
                record("node " + picture.title, times);
            for (const picture of PICTURES) {
                const native = timeNative([picture.name, ...picture.options]);
                for (const part of ["whole", "floor", "work"])
                    record(`native ${part} ${picture.title}`, native[part]);
            }
            for (const [name, browser] of browsers) {
                for (const picture of PICTURES) {
                    const figures = await timePage(browser, picture);
                    for (const part of ["convert", "one", "fit"]) {
                        if (figures[part])
                            record(`${name} ${part} ${picture.title}`, figures[part]);
                    }
                    canvases.set(`${name} one ${picture.title}`, figures.oneCanvas);
                    canvases.set(`${name} fit ${picture.title}`, figures.fitCanvas);
                }
            }
        }
        if (PARTS.includes("step")) {
            for (const picture of PICTURES.filter((entry) => entry.step)) {
                const native = timeNativeSteps(picture);
                record("step native whole " + picture.title, native.whole);
                record("step native replayed " + picture.title, native.replayed);
                record("step node " + picture.title, timeNodeSteps(module, picture));
                for (const [name, browser] of browsers)
                    record(`step ${name} ${picture.title}`, (await timePage(browser, picture, true)).convert);
            }
        }
        if (PARTS.includes("drag")) {
            for (const [name, browser] of browsers) {
                for (const throttle of name === "chromium" ? [1, THROTTLE] : [1]) {
                    for (const picture of PICTURES.filter((entry) => entry.drag)) {
                        for (const [which, pageFolder] of pages) {
                            console.error(`round ${round + 1}: drag, ${which} page, ${name}, CPU 1/${throttle}, ${picture.title}`);
                            const figures = await dragSlider(browser, pageFolder, picture, throttle);
                            for (const [part, value] of Object.entries(figures))
                                record(`drag ${which} ${name} ${throttle} ${picture.title} ${part}`, [value]);
                        }
                    }
                }
            }
        }
        if (PARTS.includes("many")) {
            console.error(`round ${round + 1}: ${photoNames.length} photos`);
            record("many native 1", [timeNativeBatch(1)]);
            record("many native all", [timeNativeBatch(null)]);
            for (const [name, browser] of browsers) {
                for (const [key, workers] of [["one", 1], ["all", null]]) {
                    const figures = await timePageBatch(browser, workers);
                    record(`many ${name} ${key} first`, [figures.first]);
                    record(`many ${name} ${key} again`, [figures.again]);
                    workerCounts.set(`${name} ${key}`, figures.workers);
                }
            }
        }
        if (PARTS.includes("load")) {
            for (const [name, browser] of browsers) {
                for (let load = 0; load < Math.ceil(LOADS / ROUNDS); load++) {
                    for (const [which, pageFolder] of pages) {
                        const fromFolder = await timeLoad(browser, pageUrl(pageFolder));
                        record(`load ${which} ${name} folder`, [fromFolder.readyMs]);
                        const served = await timeLoad(browser, `${host.base}/${which}/index.html`);
                        record(`load ${which} ${name} host`, [served.readyMs]);
                        downloads.set(`${which} ${name}`, served.files);
                    }
                }
            }
        }
    }
} finally {
    for (const [, browser] of browsers)
        await browser.close();
    host?.server.close();
    fs.rmSync(folder, { recursive: true, force: true });
}

const lines = [];
if (PARTS.includes("convert")) {
    lines.push(`dithra's page against the native program, medians of ${RUNS * ROUNDS} runs (${ROUNDS} rounds of ${RUNS}, ` +
        `each after ${WARM_UP} warm-up runs), ms`);
    lines.push("");
    lines.push("| picture and options | native process (floor) | native less floor, pair by pair | Node module | " +
        BROWSER_NAMES.map((name) => `page in ${name}`).join(" | ") + " | " +
        BROWSER_NAMES.map((name) => `${name} / native`).join(" | ") + " |");
    lines.push("|---|" + "---:|".repeat(3 + 2 * BROWSER_NAMES.length));
    for (const picture of PICTURES) {
        const nativeWork = Math.max(medianOf("native work " + picture.title), 0.01);
        const inPages = BROWSER_NAMES.map((name) => medianOf(`${name} convert ${picture.title}`));
        lines.push(`| ${picture.title} | ${format(medianOf("native whole " + picture.title))} ` +
            `(${format(medianOf("native floor " + picture.title))}) | ${format(nativeWork)} | ` +
            `${format(medianOf("node " + picture.title))} | ${inPages.map(format).join(" | ")} | ` +
            `${inPages.map((ms) => (ms / nativeWork).toFixed(2)).join(" | ")} |`);
    }
    lines.push("");
    lines.push("The screen redrawn (ms), at 1:1 and fitted in a 1280 × 1000 window (canvas size):");
    lines.push("");
    lines.push("| picture and options | browser | redraw 1:1 | redraw fit |");
    lines.push("|---|---|---:|---:|");
    for (const picture of PICTURES.filter((entry) => entry.redraw)) {
        for (const name of BROWSER_NAMES) {
            const key = (part) => `${name} ${part} ${picture.title}`;
            lines.push(`| ${picture.title} | ${name} | ${format(medianOf(key("one")))} (${canvases.get(key("one"))}) | ` +
                `${format(medianOf(key("fit")))} (${canvases.get(key("fit"))}) |`);
        }
    }
    lines.push("");
}
if (PARTS.includes("step")) {
    lines.push(`A step that keeps the decode: the conversion from the lines a first run kept, medians of ${RUNS * ROUNDS} runs, ms; ` +
        "native: tools/time_replay in memory, the whole run and the run from the kept lines");
    lines.push("");
    lines.push("| picture and options | native whole | native from the kept lines | Node module | " +
        BROWSER_NAMES.map((name) => `page in ${name}`).join(" | ") + " | " +
        BROWSER_NAMES.map((name) => `${name} / native`).join(" | ") + " |");
    lines.push("|---|" + "---:|".repeat(3 + 2 * BROWSER_NAMES.length));
    for (const picture of PICTURES.filter((entry) => entry.step)) {
        const native = medianOf("step native replayed " + picture.title);
        const inPages = BROWSER_NAMES.map((name) => medianOf(`step ${name} ${picture.title}`));
        lines.push(`| ${picture.title} | ${format(medianOf("step native whole " + picture.title))} | ${format(native)} | ` +
            `${format(medianOf("step node " + picture.title))} | ${inPages.map(format).join(" | ")} | ` +
            `${inPages.map((ms) => (ms / native).toFixed(2)).join(" | ")} |`);
    }
    lines.push("");
}
if (PARTS.includes("drag")) {
    lines.push(`The gamma slider dragged by the mouse, ${DRAG_STEPS} steps, a move every ${MOVE_INTERVAL_MS} ms (medians of ${ROUNDS} drags, ms): ` +
        "the longest a move waited for the next frame (and in Chromium the longest task it reports), " +
        "the drag's length, and the last step's screen after the last step. \"old\" is the page of --baseline.");
    lines.push("");
    lines.push("| picture | browser | CPU | page | steps taken | move to frame, longest | moves over 50 | longest task | drag | last step shown after | screens drawn during the drag |");
    lines.push("|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|");
    for (const picture of PICTURES.filter((entry) => entry.drag)) {
        for (const name of BROWSER_NAMES) {
            for (const throttle of name === "chromium" ? [1, THROTTLE] : [1]) {
                for (const [which] of pages) {
                    const key = (part) => `drag ${which} ${name} ${throttle} ${picture.title} ${part}`;
                    if (!has(key("steps")))
                        continue;
                    lines.push(`| ${picture.title} | ${name} | ${throttle === 1 ? "1×" : "1/" + throttle} | ${which} | ` +
                        `${medianOf(key("steps"))} | ${format(medianOf(key("heldMs")))} | ${medianOf(key("heldOver"))} | ` +
                        `${name === "chromium" ? format(medianOf(key("longestTask"))) : "–"} | ${format(medianOf(key("dragMs")))} | ` +
                        `${format(medianOf(key("lastStepMs")))} | ${medianOf(key("drawsDuring"))} |`);
                }
            }
        }
    }
    lines.push("");
}
if (PARTS.includes("load")) {
    lines.push(`First load, from the navigation's start to the module ready (medians of ${Math.ceil(LOADS / ROUNDS) * ROUNDS} loads, each in a fresh profile, ms):`);
    lines.push("");
    lines.push("| browser | from | page | ready | " + (BASELINE ? "new / old |" : ""));
    lines.push("|---|---|---|---:|" + (BASELINE ? "---:|" : ""));
    for (const name of BROWSER_NAMES) {
        for (const from of ["folder", "host"]) {
            for (const [which] of pages) {
                const ratio = BASELINE && which === "new"
                    ? ` ${(medianOf(`load new ${name} ${from}`) / medianOf(`load old ${name} ${from}`)).toFixed(2)} |` : (BASELINE ? " |" : "");
                lines.push(`| ${name} | ${from === "folder" ? "a local folder" : "a local host"} | ${which} | ${format(medianOf(`load ${which} ${name} ${from}`))} |${ratio}`);
            }
        }
    }
    lines.push("");
    for (const [which, pageFolder] of pages) {
        const files = downloads.get(`${which} ${BROWSER_NAMES[0]}`) ?? [];
        const sizes = files.map((pathname) => {
            const file = path.join(pageFolder, path.basename(pathname) || "index.html");
            return fs.existsSync(file) ? [path.basename(file), fs.statSync(file).size, gzipSize(file)] : [pathname, 0, 0];
        });
        const total = sizes.reduce((sum, [, , gzip]) => sum + gzip, 0);
        const raw = sizes.reduce((sum, [, bytes]) => sum + bytes, 0);
        lines.push(`First download of the ${which} page from a host (${BROWSER_NAMES[0]}): ${(raw / 1000).toFixed(0)} kB, ` +
            `${(total / 1000).toFixed(1)} kB gzip-compressed (level 9): ` +
            sizes.map(([name, , gzip]) => `${name} ${(gzip / 1000).toFixed(1)}`).join(", ") + ".");
    }
    lines.push("");
}
if (PARTS.includes("many")) {
    const single = medianOf("many native 1");
    lines.push(`${photoNames.length} photos of 4032 × 3024 pixels (JPEG, quality 85 to 95) chosen at once, medians of ${ROUNDS} rounds, ms:`);
    lines.push("");
    const all = medianOf("many native all");
    lines.push("| converted by | first list (full module loaded) | list again (DOS names ticked) | again / native --jobs=1 | again / native, a job per core |");
    lines.push("|---|---:|---:|---:|---:|");
    lines.push(`| native --jobs=1 | ${format(single)} | | 1.00 | ${(single / all).toFixed(2)} |`);
    lines.push(`| native, a job per core | ${format(all)} | | ${(all / single).toFixed(2)} | 1.00 |`);
    for (const name of BROWSER_NAMES) {
        for (const key of ["one", "all"]) {
            const again = medianOf(`many ${name} ${key} again`);
            lines.push(`| page in ${name}, ${workerCounts.get(`${name} ${key}`)} list worker(s) | ${format(medianOf(`many ${name} ${key} first`))} | ` +
                `${format(again)} | ${(again / single).toFixed(2)} | ${(again / all).toFixed(2)} |`);
        }
    }
    lines.push("");
}
lines.push(`browsers: ${versions.join(", ")}.`);
if (PARTS.includes("convert"))
    lines.push(`native process: ${config.program} started, reading, converting, writing, exiting; its floor, run by run in turn with it: the same program refused at once.`);
console.log(lines.join("\n"));

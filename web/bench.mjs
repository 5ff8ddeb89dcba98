// Speed of the page against the native program on the same machine, in one
// run: each picture converted in the page in Chromium and in Firefox (timed
// inside the page, around the module's call, median of several runs), in
// the module under Node, and by the native program (the whole process:
// start, read, convert, write, less the same process refused at once), then
// the ratios; and the preview: the time the page takes to redraw it, and
// the gamma slider moved step by step (each step a whole conversion and a
// redraw, the run the slider's input event schedules).
//
//   node web/bench.mjs [--page build/web/page] [--native build/default] [--runs 7]
//                      [--rounds 3] [--browsers chromium,firefox]
//
// Each figure is the median of all its runs: --runs in each of --rounds
// rounds, a round timing every picture in every place in turn, so that a
// burst of load on the machine falls on a few runs of each figure rather
// than on all of one.
//
// It reports; it asserts nothing about times.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

import { launchBrowser, makeTestcard, median, settings, temporaryFolder } from "./tests/support.mjs";

const argv = process.argv.slice(2);
const config = settings(argv);
const option = (name, fallback) => {
    const at = argv.indexOf("--" + name);
    return at >= 0 ? argv[at + 1] : fallback;
};
const RUNS = Number(option("runs", 7));
const ROUNDS = Number(option("rounds", 3));
const BROWSER_NAMES = option("browsers", "chromium,firefox").split(",");
// Runs before the timed ones: the JavaScript engine compiles the module's
// hot functions once they have run a few times.
const WARM_UP = 3;
// Gamma values the slider passes through, one step each: a hand dragging it.
const SLIDER_VALUES = Array.from({ length: 24 }, (_, i) => (0.6 + i * 0.05).toFixed(2));

const folder = temporaryFolder("dithra-web-bench-");

// A baseline JPEG (cjpeg's default; quality 90) of a synthetic picture:
// make_testcard's card at that size, through cjpeg.
function makeJpeg(name, width, height) {
    const bmp = makeTestcard(config, folder, name + ".bmp", width, height, 24);
    execFileSync("cjpeg", ["-quality", "90", "-outfile", path.join(folder, name), bmp]);
    fs.rmSync(bmp);
}

const PICTURES = [
    { title: "640×480 BMP, 8 bits, defaults", name: "card8.bmp", make: () => makeTestcard(config, folder, "card8.bmp", 640, 480, 8), options: [] },
    { title: "640×480 BMP, 24 bits, -q -s", name: "card24.bmp", make: () => makeTestcard(config, folder, "card24.bmp", 640, 480, 24), options: ["-q", "-s"] },
    { title: "640×480 BMP, 24 bits, -y480", name: "card24.bmp", options: ["-y480"] },
    { title: "1632×1224 BMP (2 megapixels), 24 bits, -q", name: "photo.bmp", make: () => makeTestcard(config, folder, "photo.bmp", 1632, 1224, 24), options: ["-q"], slider: true },
    { title: "1632×1224 JPEG (2 megapixels), quality 90, -q", name: "photo2.jpg", make: () => makeJpeg("photo2.jpg", 1632, 1224), options: ["-q"], slider: true },
    { title: "4000×3000 JPEG (12 megapixels), quality 90, defaults", name: "photo12.jpg", make: () => makeJpeg("photo12.jpg", 4000, 3000), options: [] },
    { title: "4000×3000 JPEG (12 megapixels), quality 90, -q", name: "photo12.jpg", options: ["-q"] },
];
for (const picture of PICTURES)
    picture.make?.();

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
            module.runConversion([picture.name, ...picture.options], files);
            if (i >= WARM_UP)
                times.push(performance.now() - started);
        }
        results.set(picture, times);
    }
    return results;
}

// The page, with the picture picked and the options set on its controls;
// the conversions, redraws and slider steps are timed by the page itself.
async function timePage(browser, picture) {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(config.page, "index.html")).href);
    await page.waitForFunction(() => document.body.dataset.ready === "yes");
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
        window.dithraPage.lastRun()?.exitCode === 0, { timeout: 60000 }, expected);
    const figures = {};
    figures.convert = (await page.evaluate((count) => window.dithraPage.timeConversions(count), WARM_UP + RUNS)).slice(WARM_UP);
    for (const zoom of ["one", "fit"]) {
        await page.click("#zoom-" + zoom);
        const times = await page.evaluate((count) => window.dithraPage.timeRedraws(count), WARM_UP + RUNS);
        figures[zoom] = times.slice(WARM_UP);
        figures[zoom + "Canvas"] = await page.$eval("#preview", (canvas) => canvas.width + "×" + canvas.height);
    }
    if (picture.slider) {
        await page.click("#zoom-one");
        const steps = await page.evaluate((values) => window.dithraPage.timeSliderSteps("g", values), SLIDER_VALUES);
        figures.slider = steps.map(([convert, draw]) => convert + draw);
    }
    await page.close();
    return figures;
}

// Every run of every figure, by name: "node card8.bmp", "native work ...".
const samples = new Map();
function record(key, values) {
    samples.set(key, (samples.get(key) ?? []).concat(values));
}
const medianOf = (key) => median(samples.get(key));

const module = await createRequire(import.meta.url)(path.join(config.page, "dithra.js"))();
const browsers = [];
const versions = [];
const canvases = new Map();
try {
    for (const name of BROWSER_NAMES) {
        const browser = await launchBrowser(name, { preciseClock: true });
        browsers.push([name, browser]);
        versions.push(await browser.version());
    }
    for (let round = 0; round < ROUNDS; round++) {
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
                for (const part of ["convert", "one", "fit", "slider"]) {
                    if (figures[part])
                        record(`${name} ${part} ${picture.title}`, figures[part]);
                }
                canvases.set(`${name} one ${picture.title}`, figures.oneCanvas);
                canvases.set(`${name} fit ${picture.title}`, figures.fitCanvas);
            }
        }
    }
} finally {
    for (const [, browser] of browsers)
        await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
}

const lines = [];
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
lines.push("The preview (ms): a redraw of the last conversion at 1:1 and fitted to a 1280-pixel window; a step of the gamma " +
    `slider (${SLIDER_VALUES.length} steps in each round), its conversion and redraw, median and slowest.`);
lines.push("");
lines.push("| picture and options | browser | redraw 1:1 | redraw fit | slider step (slowest) |");
lines.push("|---|---|---:|---:|---:|");
for (const picture of PICTURES) {
    for (const name of BROWSER_NAMES) {
        if (!picture.slider && picture !== PICTURES[2])
            continue;
        const key = (part) => `${name} ${part} ${picture.title}`;
        const slider = picture.slider ? `${format(medianOf(key("slider")))} (${format(Math.max(...samples.get(key("slider"))))})` : "";
        lines.push(`| ${picture.title} | ${name} | ${format(medianOf(key("one")))} (${canvases.get(key("one"))}) | ` +
            `${format(medianOf(key("fit")))} (${canvases.get(key("fit"))}) | ${slider} |`);
    }
}
lines.push("");
lines.push(`page: runConversion timed inside the browser (the conversion alone, in process): ${versions.join(", ")}.`);
lines.push(`native process: ${config.program} started, reading, converting, writing, exiting; its floor, run by run in turn with it: the same program refused at once.`);
console.log(lines.join("\n"));

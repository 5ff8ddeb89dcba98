// Speed of the page against the native program on the same machine, in one
// run: each picture converted in the page (timed inside it, around the
// module's call, median of several runs), in the module under Node, and by
// the native program (the whole process: start, read, convert, write), then
// the ratios; and the time the page takes to redraw its preview, and one
// slider step (conversion and redraw) for a 2-megapixel picture.
//
//   node web/bench.mjs [--page build/web/page] [--native build/default] [--runs 21]
//
// It reports; it asserts nothing about times.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

import { launchBrowser, makeTestcard, median, settings, temporaryFolder } from "./tests/support.mjs";

const argv = process.argv.slice(2);
const config = settings(argv);
const runsAt = argv.indexOf("--runs");
const RUNS = runsAt >= 0 ? Number(argv[runsAt + 1]) : 21;
// Runs before the timed ones: the JavaScript engine compiles the module's
// hot functions once they have run a few times.
const WARM_UP = 3;

const folder = temporaryFolder("dithra-web-bench-");
const PICTURES = [
    { title: "640×480 BMP, 8 bits, defaults", name: "card8.bmp", size: [640, 480, 8], options: [] },
    { title: "640×480 BMP, 24 bits, -q -s", name: "card24.bmp", size: [640, 480, 24], options: ["-q", "-s"] },
    { title: "640×480 BMP, 24 bits, -y480", name: "card24.bmp", size: [640, 480, 24], options: ["-y480"] },
    { title: "1632×1224 BMP (2 megapixels), 24 bits, -q", name: "photo.bmp", size: [1632, 1224, 24], options: ["-q"] },
];
for (const picture of PICTURES) {
    if (!fs.existsSync(path.join(folder, picture.name)))
        makeTestcard(config, folder, picture.name, ...picture.size);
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
// both alike. Medians in ms.
function timeNative(params) {
    const whole = [];
    const floor = [];
    for (let i = 0; i < WARM_UP + RUNS; i++) {
        const a = timeProcess(params, false);
        const b = timeProcess(["missing.bmp"], true);
        if (i >= WARM_UP) {
            whole.push(a);
            floor.push(b);
        }
    }
    return { whole: median(whole), floor: median(floor) };
}

async function timeNodeModule() {
    const require = createRequire(import.meta.url);
    const module = await require(path.join(config.page, "dithra.js"))();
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
        results.set(picture, median(times));
    }
    return results;
}

// The page, with the picture picked and the options set on its controls;
// the conversions and redraws are timed by the page itself.
async function timePage(browser, picture, zoom) {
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
        window.dithraPage.lastRun()?.exitCode === 0, {}, expected);
    await page.click("#zoom-" + zoom);
    const figures = await page.evaluate((warmUp, runs) => {
        const page = window.dithraPage;
        const convert = page.timeConversions(warmUp + runs).slice(warmUp);
        const redraw = page.timeRedraws(warmUp + runs).slice(warmUp);
        const canvas = document.getElementById("preview");
        return { convert, redraw, canvas: [canvas.width, canvas.height] };
    }, WARM_UP, RUNS);
    await page.close();
    return { convert: median(figures.convert), redraw: median(figures.redraw), canvas: figures.canvas };
}

const nodeTimes = await timeNodeModule();
const browser = await launchBrowser();
const lines = [];
lines.push(`dithra's page against the native program, medians of ${RUNS} runs after ${WARM_UP} warm-up runs (ms)`);
lines.push("");
lines.push("| picture and options | page | Node module | native process (floor) | native less floor | page / native less floor | redraw 1:1 | redraw fit | slider step (page + redraw 1:1) |");
lines.push("|---|---:|---:|---:|---:|---:|---:|---:|---:|");
try {
    for (const picture of PICTURES) {
        const one = await timePage(browser, picture, "one");
        const fit = await timePage(browser, picture, "fit");
        const native = timeNative([picture.name, ...picture.options]);
        const nativeWork = Math.max(native.whole - native.floor, 0.01);
        lines.push(`| ${picture.title} | ${format(one.convert)} | ${format(nodeTimes.get(picture))} | ${format(native.whole)} (${format(native.floor)}) | ` +
            `${format(nativeWork)} | ${(one.convert / nativeWork).toFixed(2)} | ${format(one.redraw)} (${one.canvas.join("×")}) | ` +
            `${format(fit.redraw)} (${fit.canvas.join("×")}) | ${format(one.convert + one.redraw)} |`);
    }
} finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
}
lines.push("");
lines.push("page: runConversion timed inside Chromium (the conversion alone, in process; the browser's clock has a coarse grain).");
lines.push(`native process: ${config.program} started, reading, converting, writing, exiting; its floor, run by run in turn with it: the same program refused at once.`);
console.log(lines.join("\n"));

// The page in a real browser (Debian's Chromium or Firefox, headless; the
// same table in each): for a table of
// pictures and option sets, set with the keyboard as a user would, the PCX
// file the page offers for download is byte for byte the native program's,
// the console text is the native console text, and a file the program
// refuses shows the native error message. The preview canvas, read back
// from a screenshot, shows exactly the PCX file's pixels at both zooms.
//
//   node web/tests/browser_test.mjs [--page build/web/page] [--native build/default]
//                                   [--browser chromium|firefox] [--screenshot docs/pictures/web.png]
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { pathToFileURL } from "node:url";

import {
    REPO_DIR, launchBrowser, makeTestcard, pcxPixels, readPng, runNative, settings, temporaryFolder,
} from "./support.mjs";

const config = settings();
const fixtures = temporaryFolder("dithra-web-fixtures-");
const downloads = temporaryFolder("dithra-web-downloads-");
let browser;
let context;
let server;
let serverUrl;

function copyInto(name, bytes) {
    fs.writeFileSync(path.join(fixtures, name), bytes);
    return name;
}

// The pictures: the sample card (8 bits), cards of the other depths and of
// odd sizes, one behind a 128-byte prefix, Q0 pictures with and without
// their size file (one whose .fal differs in case, as copied from a
// palmtop), a file cut short inside its pixels, one that is no BMP, and
// PNG and JPEG files from the fuzz seed corpus (its first byte picks the
// fuzzer's options and is left out).
function makeFixtures() {
    fs.copyFileSync(path.join(REPO_DIR, "samples/testcard.bmp"), path.join(fixtures, "testcard.bmp"));
    makeTestcard(config, fixtures, "card1.bmp", 200, 150, 1);
    makeTestcard(config, fixtures, "card4.bmp", 97, 61, 4);
    makeTestcard(config, fixtures, "card24.bmp", 1000, 700, 24);
    const small = fs.readFileSync(makeTestcard(config, fixtures, "small24.bmp", 123, 77, 24));
    copyInto("prefixed.bmp", Buffer.concat([Buffer.alloc(128), small]));
    makeTestcard(config, fixtures, "CARD.Q0", 320, 240, "q0");
    fs.renameSync(path.join(fixtures, "CARD.fal"), path.join(fixtures, "card.fal"));
    makeTestcard(config, fixtures, "lone.q0", 64, 48, "q0");
    fs.rmSync(path.join(fixtures, "lone.fal"));
    copyInto("broken.bmp", small.subarray(0, small.length - 5000));
    copyInto("letter.bmp", Buffer.from("Dear palmtop owner,\r\nthis is no picture.\r\n"));
    const seed = (target, name) => fs.readFileSync(path.join(REPO_DIR, "fuzz/corpus", target, name)).subarray(1);
    copyInto("interlaced.png", seed("png", "valid-rgba-16-interlaced"));
    copyInto("palette.png", seed("png", "valid-palette-4-trns"));
    copyInto("cut.png", seed("png", "error-cut"));
    copyInto("camera.jpg", seed("jpeg", "valid-exif-turn-right"));
    copyInto("progressive.jpg", seed("jpeg", "valid-progressive"));
    copyInto("gray.jpg", seed("jpeg", "valid-gray"));
    copyInto("cmyk.jpg", seed("jpeg", "valid-cmyk-adobe"));
    copyInto("gray16.png", seed("png", "valid-gray-16-interlaced"));
    // The BMP layouts beyond the plain depths: OS/2's 12-byte header,
    // run-length lines, bit-field masks, alpha, lines stored top first,
    // the 124-byte header.
    for (const [name, seedName] of [["os2.bmp", "valid-os2-core-header"], ["rle4.bmp", "valid-rle4"],
        ["rle8.bmp", "valid-rle8-v5-short-palette"], ["565.bmp", "valid-16bit-565-masks"],
        ["555.bmp", "valid-16bit-555"], ["alpha.bmp", "valid-32bit-v5-alpha-masks"],
        ["topdown.bmp", "valid-top-down-24bit"], ["v5.bmp", "valid-v5-header-8bit"], ["wide.bmp", "valid-width-2100-reduced"]])
        copyInto(name, seed("bmp", seedName));
}

// Each case: the picture, its size file, and the options in the order the
// page writes its command line (-x -y -p -t -o -l/-r -g -q -s -d -b -n -i).
const CASES = [
    { title: "8-bit sample card, defaults", picture: "testcard.bmp", options: [] },
    { title: "8-bit, gamma, quality, sharpened", picture: "testcard.bmp", options: ["-g1.6", "-q", "-s"] },
    { title: "1-bit, tall frame, left, negative, Zuva", picture: "card1.bmp", options: ["-y480", "-l", "-n", "-i"] },
    { title: "4-bit odd size, trimmed, right, threshold", picture: "card4.bmp", options: ["-x320", "-y480", "-t", "-r", "-b"] },
    { title: "24-bit large, aspect 2, original size, dark", picture: "card24.bmp", options: ["-p2", "-o", "-g0.5"] },
    { title: "behind a 128-byte prefix", picture: "prefixed.bmp", options: ["-q"] },
    { title: "Q0 with a size file in other case", picture: "CARD.Q0", sizeFile: "card.fal", options: ["-x400", "-q"] },
    { title: "Q0 and its size file dropped together", picture: "CARD.Q0", sizeFile: "card.fal", options: ["-y300", "-b"], drop: true },
    { title: "Q0 and its size file chosen together", picture: "CARD.Q0", sizeFile: "card.fal", options: ["-o"], together: true },
    { title: "Q0 without its size file", picture: "lone.q0", options: [] },
    { title: "BMP cut short", picture: "broken.bmp", options: [] },
    { title: "not a BMP", picture: "letter.bmp", options: [] },
    { title: "PNG, 16-bit RGBA, interlaced", picture: "interlaced.png", options: ["-q"] },
    { title: "PNG palette with transparency, left", picture: "palette.png", options: ["-l"] },
    { title: "PNG cut short", picture: "cut.png", options: [] },
    { title: "JPEG turned by its orientation tag", picture: "camera.jpg", options: [] },
    { title: "progressive JPEG, original size", picture: "progressive.jpg", options: ["-o", "-s"] },
    { title: "a frame width the command line refuses", picture: "testcard.bmp", options: ["-x700"] },
    { title: "BMP with OS/2's 12-byte header", picture: "os2.bmp", options: ["-q"] },
    { title: "BMP, RLE4", picture: "rle4.bmp", options: [] },
    { title: "BMP, RLE8, short palette, 124-byte header", picture: "rle8.bmp", options: ["-s"] },
    { title: "BMP, 16 bits, 565 masks", picture: "565.bmp", options: ["-o"] },
    { title: "BMP, 16 bits, 555", picture: "555.bmp", options: ["-r", "-n"] },
    { title: "BMP, 32 bits, alpha by masks", picture: "alpha.bmp", options: ["-g2"] },
    { title: "BMP, 24 bits, top line first", picture: "topdown.bmp", options: ["-t"] },
    { title: "BMP, 8 bits, 124-byte header", picture: "v5.bmp", options: ["-i"] },
    { title: "BMP 2100 wide, reduced before fitting", picture: "wide.bmp", options: ["-q"] },
    { title: "gray JPEG", picture: "gray.jpg", options: ["-b"] },
    { title: "CMYK JPEG (Adobe)", picture: "cmyk.jpg", options: ["-p1"] },
    { title: "PNG, 16-bit gray, interlaced", picture: "gray16.png", options: ["-x200", "-t"] },
    { title: "-d fs, 24-bit large", picture: "card24.bmp", options: ["-dfs"] },
    { title: "-d atkinson-linear, tall frame, negative", picture: "testcard.bmp", options: ["-y480", "-datkinson-linear", "-n"] },
    { title: "-d jjn-linear, PNG, quality", picture: "interlaced.png", options: ["-q", "-djjn-linear"] },
    { title: "-d stucki, JPEG, sharpened", picture: "camera.jpg", options: ["-s", "-dstucki"] },
    { title: "-d bayer, Q0, left", picture: "CARD.Q0", sizeFile: "card.fal", options: ["-l", "-dbayer"] },
    { title: "-d blue, 1-bit, trimmed, Zuva", picture: "card1.bmp", options: ["-t", "-dblue", "-i"] },
    { title: "-d fs-linear, gamma, with -b (no method runs)", picture: "card4.bmp", options: ["-g0.7", "-dfs-linear", "-b"] },
    { title: "sliders moved from the keyboard: End on -y, two steps right on -g", picture: "testcard.bmp",
        options: ["-y480", "-g1.1"],
        sliders: [{ letter: "y", keys: ["End"], value: "480" }, { letter: "g", keys: ["ArrowRight", "ArrowRight"], value: "1.1" }] },
];

async function openPage(url) {
    const page = await context.newPage();
    const requests = [];
    page.on("request", (request) => requests.push(request.url()));
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(url);
    // The tab typed into is the one in front, as for a user: Firefox may
    // leave a new tab behind another, which then has the keyboard.
    await page.bringToFront();
    await page.waitForFunction(() => document.body.dataset.ready === "yes" || document.getElementById("error").textContent !== "");
    assert.equal(await page.evaluate(() => document.body.dataset.ready), "yes", "the module did not load");
    return { page, requests, errors };
}

// Options typed and toggled from the keyboard: a number field is focused,
// emptied and typed into; a check box toggled with the space bar; the turn
// chosen with the arrow keys in its radio group; the method chosen in its
// list with Home and the down arrow, and -linear ticked with the space
// bar. Each key's effect is
// awaited before focus moves on, as a user sees the box ticked: Firefox
// hands the keys to the page after the protocol's call has returned, and a
// key that arrives once focus has moved lands elsewhere.
async function setOption(page, option) {
    const letter = option[1];
    const value = option.slice(2);
    const settled = (selector, check, expected) => page.waitForFunction((sel, which, want) => {
        const element = document.querySelector(sel);
        return which === "value" ? element.value === want : element.checked === want;
    }, { timeout: 5000 }, selector, check, expected);
    if ("xypg".includes(letter)) {
        await page.focus("#opt-" + letter);
        await page.keyboard.down("Control");
        await page.keyboard.press("KeyA");
        await page.keyboard.up("Control");
        await page.keyboard.type(value);
        await settled("#opt-" + letter, "value", value);
        return;
    }
    if (letter === "d") {
        const linear = value.toLowerCase().endsWith("-linear");
        const name = linear ? value.slice(0, -"-linear".length) : value;
        const index = await page.$eval("#opt-d", (select, wanted) =>
            Array.from(select.options).findIndex((entry) => entry.value === wanted), name);
        assert.ok(index >= 0, `no method ${name} in the page's list`);
        await page.focus("#opt-d");
        await page.keyboard.press("Home");
        await settled("#opt-d", "value", "classic");
        for (let step = 0; step < index; step++)
            await page.keyboard.press("ArrowDown");
        await settled("#opt-d", "value", name);
        if (linear) {
            await page.focus("#opt-d-linear");
            await page.keyboard.press(" ");
            await settled("#opt-d-linear", "checked", true);
        }
        return;
    }
    if (letter === "l" || letter === "r") {
        await page.focus("#turn-none");
        await page.keyboard.press("ArrowDown");
        await settled("#opt-l", "checked", true);
        if (letter === "r") {
            await page.keyboard.press("ArrowDown");
            await settled("#opt-r", "checked", true);
        }
        return;
    }
    await page.focus("#opt-" + letter);
    // The space bar by its character: Firefox's protocol knows no "Space".
    await page.keyboard.press(" ");
    await settled("#opt-" + letter, "checked", true);
}

// A slider moved from the keyboard ({letter, keys, value}): focused, its
// keys pressed, and its number field showing the value it came to.
async function moveSlider(page, slider) {
    await page.focus(`#opt-${slider.letter}-range`);
    for (const key of slider.keys)
        await page.keyboard.press(key);
    await page.waitForFunction((letter, value) => document.getElementById("opt-" + letter).value === value,
        { timeout: 5000 }, slider.letter, slider.value);
}

// Files dropped on the page together, as from a file manager.
async function dropFiles(page, names) {
    const entries = names.map((name) => [name, fs.readFileSync(path.join(fixtures, name)).toString("base64")]);
    await page.evaluate((dropped) => {
        const transfer = new DataTransfer();
        for (const [name, base64] of dropped)
            transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
        document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, entries);
}

// Chromium writes NAME.crdownload and Firefox NAME.part (beside an empty
// NAME) until the file is whole; a PCX file is never empty.
async function waitForDownload(name) {
    const file = path.join(downloads, name);
    for (let waited = 0; waited < 10000; waited += 50) {
        const busy = [".crdownload", ".part"].some((suffix) => fs.existsSync(file + suffix));
        if (fs.existsSync(file) && !busy && fs.statSync(file).size > 0)
            return fs.readFileSync(file);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`no download of ${name}`);
}

// One case in the page at url; returns the page (still open) and its run.
async function runCase(url, testCase) {
    const opened = await openPage(url);
    const { page } = opened;
    // The options and the size file first: the picture starts the run that
    // has them all.
    if (testCase.sliders) {
        for (const slider of testCase.sliders)
            await moveSlider(page, slider);
    } else {
        for (const option of testCase.options)
            await setOption(page, option);
    }
    if (testCase.drop) {
        await dropFiles(page, [testCase.picture, testCase.sizeFile].filter(Boolean));
    } else if (testCase.together) {
        await (await page.$("#picture-file")).uploadFile(path.join(fixtures, testCase.sizeFile), path.join(fixtures, testCase.picture));
    } else {
        if (testCase.sizeFile)
            await (await page.$("#size-file")).uploadFile(path.join(fixtures, testCase.sizeFile));
        await (await page.$("#picture-file")).uploadFile(path.join(fixtures, testCase.picture));
    }

    const params = [testCase.picture, ...testCase.options];
    const command = "dithra " + params.join(" ");
    try {
        await page.waitForFunction((expected) => {
            const run = window.dithraPage.lastRun();
            return run !== null && document.getElementById("command-line").textContent === expected &&
                "dithra " + run.params.join(" ") === expected;
        }, { timeout: 10000 }, command);
    } catch (error) {
        const shown = await page.evaluate(() => document.getElementById("command-line").textContent);
        throw new Error(`the page shows "${shown}", not "${command}": ${error.message}`);
    }
    const run = await page.evaluate(() => {
        const last = window.dithraPage.lastRun();
        return {
            exitCode: last.exitCode,
            console: last.console,
            pcxName: last.pcxName,
            error: document.getElementById("error").textContent,
            downloadEnabled: !document.getElementById("download").disabled,
        };
    });
    return { ...opened, params, run };
}

async function checkAgainstNative(url, testCase) {
    const files = [[testCase.picture, fs.readFileSync(path.join(fixtures, testCase.picture))]];
    if (testCase.sizeFile)
        files.push([testCase.sizeFile, fs.readFileSync(path.join(fixtures, testCase.sizeFile))]);
    const { page, params, run, requests, errors } = await runCase(url, testCase);
    const native = runNative(config, files, params);

    assert.equal(run.console, native.console, "console text");
    assert.equal(run.exitCode, native.exitCode, "exit code");
    if (native.files.length > 0) {
        const [name, bytes] = native.files[0];
        assert.equal(run.pcxName, name, "the PCX file's name");
        assert.ok(run.downloadEnabled, "download offered");
        fs.rmSync(path.join(downloads, name), { force: true });
        // The button pressed from the keyboard.
        await page.focus("#download");
        await page.keyboard.press("Enter");
        const downloaded = await waitForDownload(name);
        assert.ok(downloaded.equals(bytes), `downloaded ${name} differs from the native file (${downloaded.length} and ${bytes.length} bytes)`);
    } else {
        assert.ok(!run.downloadEnabled, "no download after an error");
        const errorLine = native.console.split("\r\n").find((line) => line.includes("\x07"));
        assert.ok(errorLine, "the native run wrote an error line");
        assert.equal(run.error, errorLine.replace("\x07", "").trim(), "the error shown");
    }
    assert.deepEqual(errors, [], "errors in the page's script");
    return { page, native, requests };
}

// The canvas as the screen shows it: the screenshot of its content box,
// pixel for pixel against the native PCX (read by netpbm), each screen pixel
// showing the palmtop pixel under its centre.
async function checkPreview(page, pcx, zoom) {
    await page.click("#zoom-" + zoom);
    const box = await page.evaluate(() => {
        const canvas = document.getElementById("preview");
        const rect = canvas.getBoundingClientRect();
        const style = getComputedStyle(canvas);
        return {
            x: rect.left + parseFloat(style.borderLeftWidth),
            y: rect.top + parseFloat(style.borderTopWidth),
            width: canvas.width,
            height: canvas.height,
        };
    });
    const expected = pcxPixels(pcx);
    if (zoom === "one") {
        assert.equal(box.width, expected.width, "1:1: one screen pixel per palmtop column");
        assert.equal(box.height, Math.round(expected.height * 1.2), "1:1: rows 1.2 times as high");
    } else {
        assert.ok(box.width > expected.width, "fitted wider than 1:1 in a 1280-pixel window");
        assert.ok(Math.abs(box.height - box.width * expected.height * 1.2 / expected.width) <= 1, "fitted at the palmtop's aspect");
    }
    const shot = readPng(Buffer.from(await page.screenshot({ clip: box, type: "png" })));
    assert.equal(shot.width, box.width);
    assert.equal(shot.height, box.height);
    let mismatches = 0;
    let first = "";
    for (let y = 0; y < shot.height; y++) {
        const row = Math.floor((y + 0.5) * expected.height / shot.height);
        for (let x = 0; x < shot.width; x++) {
            const column = Math.floor((x + 0.5) * expected.width / shot.width);
            const want = (row * expected.width + column) * 3;
            const got = (y * shot.width + x) * 4;
            for (let c = 0; c < 3; c++) {
                if (shot.rgba[got + c] !== expected.rgb[want + c]) {
                    if (mismatches === 0)
                        first = `screen (${x}, ${y}) = ${shot.rgba.slice(got, got + 3)}, palmtop (${column}, ${row}) = ${expected.rgb.subarray(want, want + 3)}`;
                    mismatches++;
                    break;
                }
            }
        }
    }
    assert.equal(mismatches, 0, `${mismatches} screen pixels differ from the PCX file; first: ${first}`);
}

before(async () => {
    makeFixtures();
    browser = await launchBrowser(config.browser);
    context = await browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: downloads } });
    server = http.createServer((request, response) => {
        const name = path.basename(new URL(request.url, "http://localhost").pathname) || "index.html";
        const file = path.join(config.page, name);
        if (!fs.existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
        response.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
        response.end(fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    serverUrl = `http://127.0.0.1:${server.address().port}/index.html`;
});

after(async () => {
    await browser?.close();
    server?.close();
    fs.rmSync(fixtures, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
});

const fileUrl = () => pathToFileURL(path.join(config.page, "index.html")).href;

describe("the page from a local folder gives the native program's results", () => {
    for (const testCase of CASES) {
        test(testCase.title + ": dithra " + [testCase.picture, ...testCase.options].join(" "), async () => {
            const { page } = await checkAgainstNative(fileUrl(), testCase);
            await page.close();
        });
    }
});

describe("the preview shows the PCX file's pixels", () => {
    const methodCase = CASES.find((testCase) => testCase.options.includes("-datkinson-linear"));
    for (const testCase of [CASES[0], CASES[2], methodCase]) {
        test(testCase.title, async () => {
            const { page, native } = await checkAgainstNative(fileUrl(), testCase);
            const pcx = native.files[0][1];
            await checkPreview(page, pcx, "one");
            await checkPreview(page, pcx, "fit");
            await page.close();
        });
    }
});

test("from a static host: the same file, and nothing asked of any other place", async () => {
    const { page, requests } = await checkAgainstNative(serverUrl, CASES[1]);
    const origin = new URL(serverUrl).origin;
    const elsewhere = requests.filter((url) => !url.startsWith(origin) && !url.startsWith("blob:") && !url.startsWith("data:"));
    assert.deepEqual(elsewhere, []);
    assert.ok(requests.some((url) => url.endsWith("/dithra.js")), "the module came from the host");
    await page.close();
});

// The command line refuses -linear after a method that spreads no error:
// the page offers it only after a diffusion's name, and a tick left from
// one does not follow the choice to another.
test("-linear is offered with the diffusions only", async () => {
    const { page } = await openPage(fileUrl());
    await (await page.$("#picture-file")).uploadFile(path.join(fixtures, "testcard.bmp"));
    const linearDisabled = () => page.$eval("#opt-d-linear", (box) => box.disabled);
    assert.ok(await linearDisabled(), "classic takes no -linear");
    await setOption(page, "-dstucki-linear");
    assert.ok(!(await linearDisabled()), "stucki takes -linear");
    await page.waitForFunction(() => document.getElementById("command-line").textContent === "dithra testcard.bmp -dstucki-linear");
    await setOption(page, "-dbayer");
    assert.ok(await linearDisabled(), "bayer takes no -linear");
    await page.waitForFunction(() => document.getElementById("command-line").textContent === "dithra testcard.bmp -dbayer" &&
        window.dithraPage.lastRun().exitCode === 0);
    await page.close();
});

test("every control has a label", async () => {
    const { page } = await openPage(fileUrl());
    const unlabelled = await page.evaluate(() =>
        Array.from(document.querySelectorAll("input, select, button"))
            .filter((element) => element.labels?.length === 0 && !element.getAttribute("aria-label") && element.textContent.trim() === "")
            .map((element) => element.id));
    assert.deepEqual(unlabelled, []);
    await page.close();
});

if (config.screenshot) {
    test("screenshot of the page with the sample card", async () => {
        const { page } = await runCase(fileUrl(), CASES[0]);
        await page.setViewport({ width: 1280, height: 860, deviceScaleFactor: 1 });
        await page.click("#zoom-one");
        await page.screenshot({ path: config.screenshot, fullPage: true });
        await page.close();
    });
}

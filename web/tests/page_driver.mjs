// What the page's browser tests share: the pictures they convert, a
// browser with a fresh profile for each page (so the settings one page
// remembers do not reach the next), a local host serving the page, and the
// page driven as a user drives it: options typed and toggled from the
// keyboard, files picked, dropped and downloaded, and its screen read back
// from screenshots.
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { encodePng } from "../png_file.mjs";
import {
    REPO_DIR, grainyCardRgb, launchBrowser, makeTestcard, pcxPixels, readPng, runNative, temporaryFolder,
} from "./support.mjs";

let config;
let fixtures;
let downloads;
let browser;
const contexts = [];
const servers = [];

export function fixturePath(name) {
    return path.join(fixtures, name);
}

export function fixtureBytes(name) {
    return fs.readFileSync(fixturePath(name));
}

export function downloadsFolder() {
    return downloads;
}

function copyInto(name, bytes) {
    fs.writeFileSync(path.join(fixtures, name), bytes);
    return name;
}

// A 24-bit BMP of blocks of two colours, columns × rows of them, "1" a
// block of the first colour: a picture whose parts are known wherever the
// conversion puts them. Bottom line first, as BMP files usually are, or
// top first (a negative height).
export function makeBlockBmp(name, width, height, pattern, [one, zero], { topFirst = false } = {}) {
    const rows = pattern.length;
    const columns = pattern[0].length;
    const stride = Math.ceil(width * 3 / 4) * 4;
    const bytes = Buffer.alloc(54 + stride * height);
    bytes.write("BM", 0, "latin1");
    bytes.writeUInt32LE(bytes.length, 2);
    bytes.writeUInt32LE(54, 10);
    bytes.writeUInt32LE(40, 14);
    bytes.writeInt32LE(width, 18);
    bytes.writeInt32LE(topFirst ? -height : height, 22);
    bytes.writeUInt16LE(1, 26);
    bytes.writeUInt16LE(24, 28);
    bytes.writeUInt32LE(stride * height, 34);
    for (let y = 0; y < height; y++) {
        const line = 54 + (topFirst ? y : height - 1 - y) * stride;
        for (let x = 0; x < width; x++) {
            const bit = pattern[Math.floor(y * rows / height)][Math.floor(x * columns / width)];
            const [red, green, blue] = bit === "1" ? one : zero;
            bytes[line + x * 3] = blue;
            bytes[line + x * 3 + 1] = green;
            bytes[line + x * 3 + 2] = red;
        }
    }
    return copyInto(name, bytes);
}

// A photograph's share of detail: make_testcard's card at that size with a
// little grain, as a PNG (zlib's fastest level, as cameras and screenshot
// tools write them), so its conversion takes the time a real one does.
export function makeGrainyPng(name, width, height) {
    const rgb = grainyCardRgb(config, fixtures, width, height);
    copyInto(name, encodePng(width, height, 3, rgb, 1));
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
    // A JPEG the default frame decodes at a scale (three eighths).
    execFileSync("cjpeg", ["-quality", "90", "-outfile", path.join(fixtures, "card.jpg"), path.join(fixtures, "card24.bmp")]);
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
    // The formats of dithra's own readers, and those of the full module
    // only: QOI (libqoi), and colours stated by a profile or a PNG's gAMA
    // (Little CMS); a QOI file cut short.
    copyInto("icon.ico", seed("ico", "valid-png-entry"));
    copyInto("cursor.cur", seed("ico", "valid-cursor"));
    copyInto("mapped.tga", seed("tga", "valid-mapped-rle"));
    copyInto("palette.pcx", seed("pcx", "valid-8-bit-palette"));
    copyInto("planes.pcx", seed("pcx", "valid-4-planes"));
    copyInto("photo.qoi", seed("qoi", "valid-rgba"));
    copyInto("cut.qoi", seed("qoi", "error-cut"));
    copyInto("profile.png", seed("png", "valid-rgb-profile-exif"));
    copyInto("gamma.png", seed("png", "valid-animation-gamma"));
    copyInto("profile.jpg", seed("jpeg", "valid-profile-segments"));
    // The BMP layouts beyond the plain depths: OS/2's 12-byte header,
    // run-length lines, bit-field masks, alpha, lines stored top first,
    // the 124-byte header.
    for (const [name, seedName] of [["os2.bmp", "valid-os2-core-header"], ["rle4.bmp", "valid-rle4"],
        ["rle8.bmp", "valid-rle8-v5-short-palette"], ["565.bmp", "valid-16bit-565-masks"],
        ["555.bmp", "valid-16bit-555"], ["alpha.bmp", "valid-32bit-v5-alpha-masks"],
        ["topdown.bmp", "valid-top-down-24bit"], ["v5.bmp", "valid-v5-header-8bit"], ["wide.bmp", "valid-width-2100-reduced"]])
        copyInto(name, seed("bmp", seedName));
}


// A local host for the page's folder, as any static host serves it.
export async function startServer() {
    const sockets = new Set();
    const server = http.createServer((request, response) => {
        const name = path.basename(new URL(request.url, "http://localhost").pathname) || "index.html";
        const file = path.join(config.page, name);
        if (!fs.existsSync(file)) {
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
    server.on("connection", (socket) => {
        sockets.add(socket);
        socket.on("close", () => sockets.delete(socket));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const entry = {
        url: `http://127.0.0.1:${server.address().port}/index.html`,
        // The host gone, as when the network is: open connections cut.
        stop: () => new Promise((resolve) => {
            for (const socket of sockets)
                socket.destroy();
            server.close(() => resolve());
        }),
    };
    servers.push(entry);
    return entry;
}

export async function startSession(settings, launchOptions = {}) {
    config = settings;
    fixtures = temporaryFolder("dithra-web-fixtures-");
    downloads = temporaryFolder("dithra-web-downloads-");
    makeFixtures();
    browser = await launchBrowser(config.browser, launchOptions);
}

export async function stopSession() {
    for (const context of contexts)
        await context.close().catch(() => undefined);
    await browser?.close();
    for (const server of servers)
        await server.stop().catch(() => undefined);
    fs.rmSync(fixtures, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
}

export function fileUrl() {
    return pathToFileURL(path.join(config.page, "index.html")).href;
}

export async function newContext() {
    const context = await browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: downloads } });
    contexts.push(context);
    return context;
}

// The page in a profile of its own, loaded and its module ready; viewport
// as puppeteer takes it (set before the page loads: a touch screen is only
// known to a page loaded with it).
// beforeLoad: run in the page before any of its scripts (to take something
// away that a browser may lack).
export async function openPage(url, { viewport = null, context = null, beforeLoad = null } = {}) {
    const profile = context ?? await newContext();
    const page = await profile.newPage();
    const requests = [];
    const responses = [];
    page.on("request", (request) => requests.push(request.url()));
    page.on("response", (response) => responses.push([response.url(), response.status()]));
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    if (viewport)
        await page.setViewport(viewport);
    if (beforeLoad)
        await page.evaluateOnNewDocument(beforeLoad);
    await page.goto(url);
    // The tab typed into is the one in front, as for a user: Firefox may
    // leave a new tab behind another, which then has the keyboard.
    await page.bringToFront();
    await waitForReady(page);
    return { page, context: profile, requests, responses, errors };
}

export async function waitForReady(page) {
    await page.waitForFunction(() => document.body.dataset.ready === "yes" || document.getElementById("error").textContent !== "");
    assert.equal(await page.evaluate(() => document.body.dataset.ready), "yes", "the module did not load");
}

// The run shown once the page shows this command line.
export async function waitForCommand(page, command, timeout = 20000) {
    try {
        await page.waitForFunction((expected) => {
            const run = window.dithraPage.lastRun();
            return run !== null && document.getElementById("command-line").textContent === expected &&
                "dithra " + run.params.join(" ") === expected;
        }, { timeout }, command);
    } catch (error) {
        const shown = await page.evaluate(() => document.getElementById("command-line").textContent);
        throw new Error(`the page shows "${shown}", not "${command}": ${error.message}`);
    }
}

export async function pickFiles(page, ...names) {
    await (await page.$("#picture-file")).uploadFile(...names.map(fixturePath));
}

// Options typed and toggled from the keyboard: a number field is focused,
// emptied and typed into; a check box toggled with the space bar; the turn
// chosen with the arrow keys in its radio group; the method chosen in its
// list with Home and the down arrow, and -linear ticked with the space
// bar. Each key's effect is
// awaited before focus moves on, as a user sees the box ticked: Firefox
// hands the keys to the page after the protocol's call has returned, and a
// key that arrives once focus has moved lands elsewhere.
export async function setOption(page, option) {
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
export async function moveSlider(page, slider) {
    await page.focus(`#opt-${slider.letter}-range`);
    for (const key of slider.keys)
        await page.keyboard.press(key);
    await page.waitForFunction((letter, value) => document.getElementById("opt-" + letter).value === value,
        { timeout: 5000 }, slider.letter, slider.value);
}

// Files dropped on the page together, as from a file manager.
export async function dropFiles(page, names) {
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
export async function waitForDownload(name) {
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
async function runCase(url, testCase, pageOptions = {}) {
    const opened = await openPage(url, pageOptions);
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
    await waitForCommand(page, "dithra " + params.join(" "));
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

export async function checkAgainstNative(url, testCase, pageOptions = {}) {
    const files = [[testCase.picture, fs.readFileSync(path.join(fixtures, testCase.picture))]];
    if (testCase.sizeFile)
        files.push([testCase.sizeFile, fs.readFileSync(path.join(fixtures, testCase.sizeFile))]);
    const { page, params, run, requests, errors } = await runCase(url, testCase, pageOptions);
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


export function runNativeFiles(entries, params) {
    return runNative(config, entries, params);
}

export function runNativeWith(files, params) {
    return runNative(config, files.map((name) => [name, fixtureBytes(name)]), params);
}

export function nativePcx(files, params) {
    const native = runNativeWith(files, params);
    assert.equal(native.exitCode, 0, `native dithra ${params.join(" ")}: ${native.console}`);
    return native.files[0][1];
}

// Where the page drew the picture: the whole picture's place in the frame
// and the part the canvas covers, in device pixels.
export function screenPlacement(page) {
    return page.evaluate(() => window.dithraPage.screen());
}

// The canvas as the screen shows it, pixel for pixel against a PCX file
// read by netpbm: each screen pixel shows the palmtop pixel under its
// centre, counted from the picture's edges where the page placed it
// (which may lie outside the frame when it is zoomed in). A device pixel
// ratio of 1 is assumed: one screenshot pixel per canvas pixel.
export async function checkScreenPixels(page, pcx) {
    const { box, placed } = await page.evaluate(() => {
        const canvas = document.getElementById("preview");
        const rect = canvas.getBoundingClientRect();
        return {
            // A screenshot's clip counts from the document's top left.
            box: { x: rect.left + window.scrollX, y: rect.top + window.scrollY, width: canvas.width, height: canvas.height },
            placed: window.dithraPage.screen(),
        };
    });
    assert.equal(placed.ratio, 1, "screenshots read at a device pixel ratio of 1");
    const expected = pcxPixels(pcx);
    // Only what the window shows: a capture beyond it would lay the page
    // out again in a taller window, the screen elsewhere.
    const shot = readPng(Buffer.from(await page.screenshot({ clip: box, type: "png", captureBeyondViewport: false })));
    assert.equal(shot.width, box.width);
    assert.equal(shot.height, box.height);
    const fromLeft = placed.shown.left - placed.left;
    const fromTop = placed.shown.top - placed.top;
    let mismatches = 0;
    let first = "";
    for (let y = 0; y < shot.height; y++) {
        const row = Math.floor((y + fromTop + 0.5) * expected.height / placed.height);
        for (let x = 0; x < shot.width; x++) {
            const column = Math.floor((x + fromLeft + 0.5) * expected.width / placed.width);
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
    return { box, placed, expected };
}

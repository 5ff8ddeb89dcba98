// The page in a real browser (Debian's Chromium or Firefox, headless; the
// same tests in each): for a table of pictures and option sets, set with
// the keyboard as a user would, the PCX file the page offers for download
// is byte for byte the native program's, the console text is the native
// console text, and a file the program refuses shows the native error
// message; the screen, read back from a screenshot, shows exactly the PCX
// file's pixels at both zooms. Then what comes with the files (a drop, a
// paste, a Q0's size file; many pictures at once are many_test.mjs's), the keyboard's shortcuts, the
// settings kept across visits, the page offline, and what a screen reader
// is told.
//
//   node web/tests/browser_test.mjs [--page build/web/page] [--native build/default]
//                                   [--browser chromium|firefox] [--screenshot docs/pictures/web.png]
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { settings } from "./support.mjs";
import {
    checkAgainstNative, checkScreenPixels, downloadsFolder, dropFiles, fileUrl, fixtureBytes, fixturePath,
    moveSlider, nativePcx, openPage, pickFiles, runNativeFiles, runNativeWith, setOption, startServer, startSession,
    stopSession, waitForCommand, waitForDownload, waitForReady,
} from "./page_driver.mjs";

const config = settings();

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
    { title: "icon with a PNG entry", picture: "icon.ico", options: ["-q"] },
    { title: "cursor", picture: "cursor.cur", options: [] },
    { title: "TGA, mapped, run-length", picture: "mapped.tga", options: ["-l"] },
    { title: "PCX, 8-bit palette", picture: "palette.pcx", options: ["-s"] },
    { title: "PCX, 4 planes", picture: "planes.pcx", options: [] },
    { title: "QOI (the full module)", picture: "photo.qoi", options: ["-q"], full: true },
    { title: "QOI cut short (the full module)", picture: "cut.qoi", options: [], full: true },
    { title: "PNG with an ICC profile (the full module's colours)", picture: "profile.png", options: [], full: true },
    { title: "PNG with gAMA (the full module's colours)", picture: "gamma.png", options: ["-q"], full: true },
    { title: "JPEG with an ICC profile (the full module's colours)", picture: "profile.jpg", options: [], full: true },
    { title: "sliders moved from the keyboard: End on -y, two steps right on -g", picture: "testcard.bmp",
        options: ["-y480", "-g1.1"],
        sliders: [{ letter: "y", keys: ["End"], value: "480" }, { letter: "g", keys: ["ArrowRight", "ArrowRight"], value: "1.1" }] },
];


before(() => startSession(config));
after(() => stopSession());

// The screen at a zoom, pixel for pixel against the native PCX file: at
// 1:1 one screen pixel per palmtop column and rows 1.2 times as high;
// fitted, larger in a 1280-pixel window and at the palmtop's aspect.
async function checkPreview(page, pcx, zoom) {
    await page.click("#zoom-" + zoom);
    await page.waitForFunction((mode) => window.dithraPage.screen().mode === mode, {}, zoom);
    const { box, expected } = await checkScreenPixels(page, pcx);
    if (zoom === "one") {
        assert.equal(box.width, expected.width, "1:1: one screen pixel per palmtop column");
        assert.equal(box.height, Math.round(expected.height * 1.2), "1:1: rows 1.2 times as high");
    } else {
        assert.ok(box.width > expected.width, "fitted wider than 1:1 in a 1280-pixel window");
        assert.ok(Math.abs(box.height - box.width * expected.height * 1.2 / expected.width) <= 1, "fitted at the palmtop's aspect");
    }
}

describe("the page from a local folder gives the native program's results", () => {
    for (const testCase of CASES) {
        test(testCase.title + ": dithra " + [testCase.picture, ...testCase.options].join(" "), async () => {
            const { page } = await checkAgainstNative(fileUrl(), testCase);
            // The full module only for the files that need it.
            const used = await page.evaluate(() => [window.dithraPage.lastRun().module, window.dithraPage.runner().fullModule]);
            assert.deepEqual(used, testCase.full ? ["full", "loaded"] : ["first", "not loaded"]);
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

// A browser without workers (or one that refuses them): the same
// conversions on the page's own thread.
describe("without a worker, on the page's own thread", () => {
    for (const testCase of [CASES[1], CASES[7], CASES[11]]) {
        test(testCase.title, async () => {
            const { page } = await checkAgainstNative(fileUrl(), testCase, { beforeLoad: () => { delete window.Worker; } });
            assert.equal(await page.evaluate(() => document.body.dataset.runner), "page");
            await page.close();
        });
    }
});

describe("from a static host", () => {
    test("the same file, the conversion in a worker, and nothing asked of any other place", async () => {
        const server = await startServer();
        const { page, requests } = await checkAgainstNative(server.url, CASES[1]);
        const origin = new URL(server.url).origin;
        const elsewhere = requests.filter((url) => !url.startsWith(origin) && !url.startsWith("blob:") && !url.startsWith("data:"));
        assert.deepEqual(elsewhere, []);
        assert.ok(requests.some((url) => url.endsWith("/dithra.wasm")), "the WebAssembly came from the host");
        assert.ok(!requests.some((url) => url.endsWith("/dithra-wasm.js")), "the copy for a local folder is not loaded");
        assert.equal(await page.evaluate(() => document.body.dataset.runner), "worker");
        await page.close();
    });

    // The full module is fetched for the first file that needs it, and
    // only then; a local folder's page loads its base64 copy instead.
    test("a decoder loaded on demand: QOI through the full module, fetched for it alone", async () => {
        const server = await startServer();
        const { page, requests } = await checkAgainstNative(server.url, CASES[0]);
        const fullRequests = () => requests.filter((url) => /dithra-full/.test(url)).map((url) => url.split("/").pop());
        assert.deepEqual(fullRequests(), [], "not for a BMP");
        await pickFiles(page, "photo.qoi");
        await waitForCommand(page, "dithra photo.qoi");
        const run = await page.evaluate(() => ({ ...window.dithraPage.lastRun(), pcx: Array.from(window.dithraPage.lastRun().pcx) }));
        assert.equal(run.module, "full");
        assert.ok(Buffer.from(run.pcx).equals(nativePcx(["photo.qoi"], ["photo.qoi"])), "the QOI file's PCX");
        assert.deepEqual(fullRequests().sort(), ["dithra-full.js", "dithra-full.wasm"]);
        // Back to a BMP: the first-load module again, nothing fetched anew.
        await pickFiles(page, "card4.bmp");
        await waitForCommand(page, "dithra card4.bmp");
        assert.equal(await page.evaluate(() => window.dithraPage.lastRun().module), "first");
        assert.equal(fullRequests().length, 2);
        await page.close();
    });

    // Installed, the page opens without a network: the service worker
    // kept every file on the first visit. The icon and the manifest are
    // there (no 404 on any load).
    test("every file found, and the page converts offline once visited", async () => {
        const server = await startServer();
        const { page, responses } = await openPage(server.url);
        const manifest = await page.evaluate(async () => {
            const link = document.querySelector('link[rel="manifest"]');
            const response = await fetch(link.href);
            return { status: response.status, body: await response.json() };
        });
        assert.equal(manifest.status, 200);
        for (const icon of manifest.body.icons) {
            const status = await page.evaluate((src) => fetch(src).then((response) => response.status), icon.src);
            assert.equal(status, 200, icon.src);
        }
        const failed = responses.filter(([, status]) => status >= 400);
        assert.deepEqual(failed, [], "no file missing on the first load");
        // The page is in the worker's hands once it claims it.
        await page.evaluate(async () => {
            await navigator.serviceWorker.ready;
            if (navigator.serviceWorker.controller === null)
                await new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true }));
        });
        await server.stop();
        await page.reload();
        await waitForReady(page);
        await pickFiles(page, "card4.bmp");
        await waitForCommand(page, "dithra card4.bmp");
        const shown = await page.evaluate(() => window.dithraPage.lastRun().pcx.length);
        assert.equal(shown, nativePcx(["card4.bmp"], ["card4.bmp"]).length);
        // The full module was kept too.
        await pickFiles(page, "photo.qoi");
        await waitForCommand(page, "dithra photo.qoi");
        const qoi = await page.evaluate(() => Array.from(window.dithraPage.lastRun().pcx));
        assert.ok(Buffer.from(qoi).equals(nativePcx(["photo.qoi"], ["photo.qoi"])), "the QOI file offline");
        await page.close();
    });
});

// Dark colours around the screen when the system asks for them; the screen
// itself keeps the PCX file's own.
if (config.browser === "chromium") {
    test("dark mode: the page dark, the screen the PCX file's pixels", async () => {
        const { page } = await openPage(fileUrl());
        await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
        await pickFiles(page, "testcard.bmp");
        await waitForCommand(page, "dithra testcard.bmp");
        const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        const [red, green, blue] = background.match(/\d+/g).map(Number);
        assert.ok(red + green + blue < 150, `a dark page, not ${background}`);
        await checkScreenPixels(page, nativePcx(["testcard.bmp"], ["testcard.bmp"]));
        await page.close();
    });
}

// The command line refuses -linear after a method that spreads no error:
// the page offers it only after a diffusion's name, and a tick left from
// one does not follow the choice to another.
test("-linear is offered with the diffusions only", async () => {
    const { page } = await openPage(fileUrl());
    await pickFiles(page, "testcard.bmp");
    const linearDisabled = () => page.$eval("#opt-d-linear", (box) => box.disabled);
    assert.ok(await linearDisabled(), "classic takes no -linear");
    await setOption(page, "-dstucki-linear");
    assert.ok(!(await linearDisabled()), "stucki takes -linear");
    await waitForCommand(page, "dithra testcard.bmp -dstucki-linear");
    await setOption(page, "-dbayer");
    assert.ok(await linearDisabled(), "bayer takes no -linear");
    await waitForCommand(page, "dithra testcard.bmp -dbayer");
    assert.equal(await page.evaluate(() => window.dithraPage.lastRun().exitCode), 0);
    await page.close();
});

// Decode once: a slider step that changes nothing of the decode takes the
// lines the run before kept; a new file starts anew.
describe("decoded once", () => {
    test("a gamma step replays the kept lines, a frame that changes the decode decodes, a new file starts anew", async () => {
        const { page } = await openPage(fileUrl());
        const shown = () => page.evaluate(() => {
            const run = window.dithraPage.lastRun();
            return { replayed: run.replayed, pcx: Array.from(run.pcx) };
        });
        const steps = [
            { picture: "card.jpg", act: () => pickFiles(page, "card.jpg"), params: [], replayed: false },
            { act: () => moveSlider(page, { letter: "g", keys: ["ArrowRight", "ArrowRight"], value: "1.1" }), params: ["-g1.1"], replayed: true },
            { act: () => setOption(page, "-n"), params: ["-g1.1", "-n"], replayed: true },
            { act: () => setOption(page, "-o"), params: ["-o", "-g1.1", "-n"], replayed: false },
            { act: () => setOption(page, "-s"), params: ["-o", "-g1.1", "-s", "-n"], replayed: true },
            { picture: "camera.jpg", act: () => pickFiles(page, "camera.jpg"), params: ["-o", "-g1.1", "-s", "-n"], replayed: false },
            { act: () => moveSlider(page, { letter: "g", keys: ["ArrowLeft"], value: "1.05" }), params: ["-o", "-g1.05", "-s", "-n"], replayed: true },
        ];
        let picture = null;
        for (const step of steps) {
            picture = step.picture ?? picture;
            await step.act();
            const params = [picture, ...step.params];
            await waitForCommand(page, "dithra " + params.join(" "));
            const run = await shown();
            assert.equal(run.replayed, step.replayed, params.join(" "));
            assert.ok(Buffer.from(run.pcx).equals(nativePcx([picture], params)), params.join(" "));
        }
        await page.close();
    });
});

describe("what comes with the files", () => {
    // The file fields name what is converted, and a .fal belongs to the
    // .Q0 of its own name only: dropped with another, it is kept for its
    // own, which it then meets.
    test("a drop names its picture in the fields; a size file pairs by name only", async () => {
        const { page } = await openPage(fileUrl());
        const fields = () => page.evaluate(() => ["picture-file", "size-file"].map((id) =>
            Array.from(document.getElementById(id).files).map((file) => file.name)));
        const consoleShown = () => page.evaluate(() => window.dithraPage.lastRun().console);

        await pickFiles(page, "testcard.bmp");
        await waitForCommand(page, "dithra testcard.bmp");
        await dropFiles(page, ["CARD.Q0", "card.fal"]);
        await waitForCommand(page, "dithra CARD.Q0");
        assert.deepEqual(await fields(), [["CARD.Q0"], ["card.fal"]]);
        assert.equal(await consoleShown(), runNativeWith(["CARD.Q0", "card.fal"], ["CARD.Q0"]).console);

        await dropFiles(page, ["card4.bmp"]);
        await waitForCommand(page, "dithra card4.bmp");
        assert.deepEqual(await fields(), [["card4.bmp"], []]);

        await dropFiles(page, ["lone.q0"]);
        await waitForCommand(page, "dithra lone.q0");
        assert.deepEqual(await fields(), [["lone.q0"], []], "card.fal is not lone.q0's");
        assert.equal(await consoleShown(), runNativeWith(["lone.q0"], ["lone.q0"]).console);
        assert.match(await page.$eval("#picked", (note) => note.textContent), /lone\.q0.*needs its size file lone\.fal/);

        await dropFiles(page, ["CARD.Q0"]);
        await waitForCommand(page, "dithra CARD.Q0");
        assert.deepEqual(await fields(), [["CARD.Q0"], ["card.fal"]], "the kept .fal meets its Q0");
        assert.equal(await page.evaluate(() => window.dithraPage.lastRun().exitCode), 0);
        await page.close();
    });

    // What a browser pastes: a picture copied from another page comes as
    // "image.png", a file copied in a file manager by its name, and some
    // tools give no name at all. The event as the browser hands it to the
    // page (a headless Firefox keeps no pictures on its clipboard).
    for (const [given, expected] of [["image.png", "image.png"], ["", "pasted.png"], ["palette.png", "palette.png"]]) {
        test(`a pasted picture named "${given}" is converted as ${expected}`, async () => {
            const { page } = await openPage(fileUrl());
            const bytes = fixtureBytes("palette.png").toString("base64");
            await page.evaluate((name, base64) => {
                const transfer = new DataTransfer();
                transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type: "image/png" }));
                const event = new ClipboardEvent("paste", { bubbles: true, cancelable: true });
                Object.defineProperty(event, "clipboardData", { value: transfer });
                document.dispatchEvent(event);
            }, given, bytes);
            await waitForCommand(page, "dithra " + expected);
            const run = await page.evaluate(() => ({ console: window.dithraPage.lastRun().console,
                field: document.getElementById("picture-file").files[0]?.name }));
            assert.equal(run.console, runNativeFiles([[expected, fixtureBytes("palette.png")]], [expected]).console);
            assert.equal(run.field, expected);
            await page.close();
        });
    }

    // Chromium's clipboard holds pictures even headless: the picture put
    // there, then Ctrl+V.
    if (config.browser === "chromium") {
        test("Ctrl+V pastes the picture on the clipboard", async () => {
            const { page } = await openPage(fileUrl());
            const bytes = fixtureBytes("palette.png").toString("base64");
            await page.evaluate((base64) => {
                document.body.addEventListener("click", () => {
                    const blob = new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: "image/png" });
                    window.copied = navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
                }, { once: true });
            }, bytes);
            await page.mouse.click(5, 5);
            await page.evaluate(() => window.copied);
            await page.keyboard.down("Control");
            await page.keyboard.press("KeyV");
            await page.keyboard.up("Control");
            await waitForCommand(page, "dithra image.png");
            const shown = Buffer.from(await page.evaluate(() => Array.from(window.dithraPage.lastRun().pcx)));
            assert.ok(shown.equals(nativePcx(["palette.png"], ["palette.png"])));
            await page.close();
        });
    }
});

describe("the keyboard's shortcuts", () => {
    test("Ctrl+O opens the picture chooser and Ctrl+S downloads the PCX file", async () => {
        const { page } = await openPage(fileUrl());
        await page.focus("#opt-g");
        const chooserShown = page.waitForFileChooser({ timeout: 5000 });
        // The browser is told to hand the chooser over before the keys
        // arrive: a round trip to the page after the request.
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
        await page.keyboard.down("Control");
        await page.keyboard.press("KeyO");
        await page.keyboard.up("Control");
        const chooser = await chooserShown;
        await chooser.accept([fixturePath("card1.bmp")]);
        await waitForCommand(page, "dithra card1.bmp");
        const name = "card1.pcx";
        fs.rmSync(path.join(downloadsFolder(), name), { force: true });
        await page.keyboard.down("Control");
        await page.keyboard.press("KeyS");
        await page.keyboard.up("Control");
        const downloaded = await waitForDownload(name);
        assert.ok(downloaded.equals(nativePcx(["card1.bmp"], ["card1.bmp"])));
        await page.close();
    });
});

describe("settings remembered across visits", () => {
    // Options set from the keyboard, the page loaded again: the controls
    // come back as they were, typed values as typed; "Defaults" puts every
    // one back and forgets them.
    test("restored on the next visit, and put back by Defaults", async () => {
        const { page, context } = await openPage(fileUrl());
        for (const option of ["-x320", "-t", "-r", "-g0.85", "-dfs-linear", "-n"])
            await setOption(page, option);
        await moveSlider(page, { letter: "p", keys: ["ArrowRight"], value: "1.25" });
        // The DOS names box, which a list shows: ticked as a user would.
        await page.evaluate(() => {
            const box = document.getElementById("dos-names");
            box.checked = true;
            box.dispatchEvent(new Event("change", { bubbles: true }));
        });
        await pickFiles(page, "testcard.bmp");
        const command = "dithra testcard.bmp -x320 -p1.25 -t -r -g0.85 -dfs-linear -n";
        await waitForCommand(page, command);
        await page.close();

        // A new tab of the same browser: nothing of the form is kept but
        // what the page remembered.
        const controls = (visit) => visit.evaluate(() => ({
            x: document.getElementById("opt-x").value,
            p: document.getElementById("opt-p").value,
            pRange: document.getElementById("opt-p-range").value,
            g: document.getElementById("opt-g").value,
            t: document.getElementById("opt-t").checked,
            r: document.getElementById("opt-r").checked,
            d: document.getElementById("opt-d").value,
            linear: document.getElementById("opt-d-linear").checked,
            n: document.getElementById("opt-n").checked,
            q: document.getElementById("opt-q").checked,
            dosNames: document.getElementById("dos-names").checked,
        }));
        const second = (await openPage(fileUrl(), { context })).page;
        assert.deepEqual(await controls(second),
            { x: "320", p: "1.25", pRange: "1.25", g: "0.85", t: true, r: true, d: "fs", linear: true, n: true, q: false, dosNames: true });
        await pickFiles(second, "testcard.bmp");
        await waitForCommand(second, command);
        await second.click("#defaults");
        await waitForCommand(second, "dithra testcard.bmp");
        await second.close();

        const third = (await openPage(fileUrl(), { context })).page;
        assert.deepEqual(await controls(third),
            { x: "640", p: "1.2", pRange: "1.2", g: "1", t: false, r: false, d: "classic", linear: false, n: false, q: false, dosNames: false });
        await third.close();
    });
});

describe("what a screen reader is told", () => {
    test("every control has a name, and each number's note describes it", async () => {
        const { page } = await openPage(fileUrl());
        const { unnamed, undescribed, sliderNames } = await page.evaluate(() => {
            const named = (element) => element.labels?.length > 0 || element.getAttribute("aria-label") ||
                (element.getAttribute("aria-labelledby") ?? "").split(" ").some((id) => document.getElementById(id)?.textContent.trim()) ||
                element.textContent.trim() !== "";
            const controls = Array.from(document.querySelectorAll("input, select, button, [role=slider]"));
            const numbers = Array.from(document.querySelectorAll('.number-option input'));
            return {
                unnamed: controls.filter((element) => !named(element)).map((element) => element.id),
                undescribed: numbers.filter((element) => {
                    const note = document.getElementById(element.getAttribute("aria-describedby") ?? "");
                    return !note || !/default/.test(note.textContent);
                }).map((element) => element.id),
                sliderNames: Array.from(document.querySelectorAll('input[type="range"]')).map((element) =>
                    document.getElementById(element.getAttribute("aria-labelledby")).textContent),
            };
        });
        assert.deepEqual(unnamed, []);
        assert.deepEqual(undescribed, []);
        assert.deepEqual(sliderNames.filter((name) => /slider/i.test(name)), [], "a slider's role is not in its name");
        await page.close();
    });

    // -p steps by 0.05 from 0.1: the number field, the command line and
    // what the slider reads out are the decimal values, never the binary
    // fraction's long tail.
    test("-p shown and read as typed at each step of its slider", async () => {
        const { page } = await openPage(fileUrl());
        await pickFiles(page, "card4.bmp");
        await waitForCommand(page, "dithra card4.bmp");
        await page.focus("#opt-p-range");
        const seen = [];
        for (const key of ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft", "Home"]) {
            const before = await page.$eval("#opt-p", (input) => input.value);
            await page.keyboard.press(key);
            await page.waitForFunction((old) => document.getElementById("opt-p").value !== old, {}, before);
            seen.push(await page.evaluate(() => [document.getElementById("opt-p").value,
                document.getElementById("opt-p-range").getAttribute("aria-valuetext")]));
        }
        assert.deepEqual(seen.map(([value]) => value), ["1.25", "1.3", "1.35", "1.3", "1.25", "1.2", "1.15", "0.1"]);
        assert.deepEqual(seen.map(([, spoken]) => spoken), seen.map(([value]) => value));
        await waitForCommand(page, "dithra card4.bmp -p0.1");
        await page.close();
    });

    // The console's dots are no announcement: a result is announced once,
    // by one live region, as its outcome or its error line.
    test("each result announced once, as its outcome or its error", async () => {
        const { page } = await openPage(fileUrl());
        await page.evaluate(() => {
            window.heard = [];
            const regions = document.querySelectorAll("[aria-live], [role=status], [role=alert], [role=log]");
            for (const region of regions) {
                new MutationObserver(() => window.heard.push([region.id, region.textContent]))
                    .observe(region, { childList: true, characterData: true, subtree: true });
            }
        });
        const live = await page.evaluate(() => Array.from(document.querySelectorAll("[aria-live], [role=status], [role=alert], [role=log]"))
            .map((region) => region.id));
        assert.deepEqual(live, ["announce"], "one live region");
        await pickFiles(page, "testcard.bmp");
        await waitForCommand(page, "dithra testcard.bmp");
        for (const value of ["1.1", "1.2", "1.3"]) {
            await page.$eval("#opt-g-range", (range, wanted) => {
                range.value = wanted;
                range.dispatchEvent(new Event("input", { bubbles: true }));
            }, value);
            await waitForCommand(page, "dithra testcard.bmp -g" + value);
        }
        await setOption(page, "-x0");
        await waitForCommand(page, "dithra testcard.bmp -x0 -g1.3");
        const heard = await page.evaluate(() => window.heard);
        const runs = await page.evaluate(() => Number(document.body.dataset.runs));
        assert.equal(heard.length, runs, "one announcement per result shown");
        const outcome = "testcard.bmp converted: testcard.pcx, 640 × 200 pixels";
        const refusal = runNativeWith(["testcard.bmp"], ["testcard.bmp", "-x0", "-g1.3"]).console.split("\r\n")
            .find((line) => line.includes("\x07")).replace("\x07", "").trim();
        assert.deepEqual(heard.map(([, text]) => text), [...Array(runs - 1).fill(outcome), refusal]);
        await page.close();
    });
});

// The README's picture of the page: the sample card fitted, compared with
// its source at the split's middle, in a laptop's window.
if (config.screenshot) {
    test("screenshot of the page with the sample card", async () => {
        const { page } = await openPage(fileUrl(), { viewport: { width: 1280, height: 800, deviceScaleFactor: 1 } });
        await pickFiles(page, "testcard.bmp");
        await waitForCommand(page, "dithra testcard.bmp");
        await page.click("#zoom-fit");
        await page.click("#compare");
        await page.waitForFunction(() => !document.getElementById("source-view").hidden);
        await page.screenshot({ path: config.screenshot });
        await page.close();
    });
}

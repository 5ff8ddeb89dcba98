// Many pictures at once in a real browser (Debian's Chromium or Firefox,
// headless): several files chosen together, or a folder, are each
// converted into the list under the screen, and the zip the page offers
// holds exactly what the native program's batch form writes into a folder
// ("dithra [--dos-names] [options] NAME... out/", a folder walked with
// --recursive): the same names, the same bytes, with and without DOS
// names. Each entry shows the batch form's outcome for its picture (a
// refusal as its line), the summary its counts; two pictures that would
// write one file refuse the list as the program refuses the batch; a
// change of the options converts the list again, and an entry opens in
// the main view.
//
//   node web/tests/many_test.mjs [--page build/web/page] [--native build/default] [--browser chromium|firefox]
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { unzipSync } from "fflate";

import { settings, temporaryFolder } from "./support.mjs";
import {
    downloadsFolder, fileUrl, fixtureBytes, fixturePath, openPage, pickFiles, setOption, startServer, startSession, stopSession,
    waitForCommand, waitForDownload,
} from "./page_driver.mjs";

const config = settings();
const ZIP_NAME = "dithra-pcx.zip";

before(() => startSession(config));
after(() => stopSession());

// The native batch form in a folder holding the files (paths relative to
// it, subfolders made): its console lines, exit code, and the files it
// wrote under out/ by their path there.
function nativeBatch(files, params) {
    const folder = temporaryFolder("dithra-native-batch-");
    for (const [name, bytes] of files) {
        fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
        fs.writeFileSync(path.join(folder, name), bytes);
    }
    const run = spawnSync(config.program, [...params, "out/"], { cwd: folder, env: { ...process.env, LC_ALL: "C.UTF-8" } });
    const out = path.join(folder, "out");
    const written = new Map();
    if (fs.existsSync(out)) {
        for (const name of fs.readdirSync(out, { recursive: true }).sort()) {
            if (fs.statSync(path.join(out, name)).isFile())
                written.set(name, fs.readFileSync(path.join(out, name)));
        }
    }
    fs.rmSync(folder, { recursive: true, force: true });
    return { lines: run.stdout.toString("utf8").split("\r\n").filter((line) => line !== ""), exitCode: run.status, written };
}

function nativeOfFixtures(names, params) {
    return nativeBatch(names.map((name) => [name, fixtureBytes(name)]), params);
}

// The list as the page shows it, once the batch numbered `count` (1 for
// the first list, 2 after one change, ...) has ended.
async function listShown(page, count) {
    await page.waitForFunction((wanted) => Number(document.body.dataset.batches ?? 0) >= wanted, { timeout: 60000 }, count);
    return page.evaluate(() => ({
        summary: document.getElementById("batch-summary").textContent,
        refusal: document.getElementById("batch-refusal").textContent,
        zipOffered: !document.getElementById("download-all").disabled,
        entries: Array.from(document.querySelectorAll(".batch-entry")).map((entry) => ({
            input: entry.title,
            output: entry.querySelector(".batch-name").textContent,
            outcome: entry.querySelector(".batch-outcome").textContent,
            thumbnail: entry.querySelector("canvas").hidden ? null : [entry.querySelector("canvas").width, entry.querySelector("canvas").height],
        })),
    }));
}

// Each entry against the native batch's line for its picture (the lines
// come in the pictures' order, after the banner): " Converted: INPUT ->
// out/OUTPUT", or the refusal as the single form words it; and the
// summary's counts.
function assertSameOutcomes(shown, native) {
    const lines = native.lines.slice(1, -1);
    assert.equal(shown.entries.length, lines.length, "one entry per picture of the native batch");
    shown.entries.forEach((entry, index) => {
        const line = lines[index];
        const converted = /^ Converted: (.*) -> out\/(.*)$/.exec(line);
        if (converted) {
            assert.deepEqual([entry.input, entry.output, entry.outcome], [converted[1], converted[2], "converted from " + converted[1]]);
            assert.ok(entry.thumbnail !== null && entry.thumbnail[0] > 0 && entry.thumbnail[1] > 0, `${entry.output} has its thumbnail`);
        } else {
            assert.equal(entry.outcome, line.replace(/\x07/g, "").trim(), `${entry.input}'s refusal`);
            assert.equal(entry.thumbnail, null, `${entry.input} refused: no thumbnail`);
        }
    });
    const summary = native.lines[native.lines.length - 1];
    assert.equal(shown.summary, summary.trim().replace(/, [0-9.]+ s$/, ""), "the summary's counts");
}

// The zip downloaded, its files by name.
async function downloadZip(page, how) {
    const file = path.join(downloadsFolder(), ZIP_NAME);
    fs.rmSync(file, { force: true });
    if (how === "ctrl+s") {
        await page.keyboard.down("Control");
        await page.keyboard.press("KeyS");
        await page.keyboard.up("Control");
    } else {
        await page.focus("#download-all");
        await page.keyboard.press("Enter");
    }
    const zip = await waitForDownload(ZIP_NAME);
    const files = unzipSync(new Uint8Array(zip));
    return new Map(Object.entries(files).map(([name, bytes]) => [name, Buffer.from(bytes)]).sort(([a], [b]) => (a < b ? -1 : 1)));
}

function assertSameFiles(zipped, written) {
    assert.deepEqual([...zipped.keys()], [...written.keys()], "the zip's names are the native batch's");
    for (const [name, bytes] of written)
        assert.ok(zipped.get(name).equals(bytes), `${name} differs from the native file`);
}

async function toggleDosNames(page) {
    const before = await page.$eval("#dos-names", (box) => box.checked);
    await page.focus("#dos-names");
    await page.keyboard.press(" ");
    await page.waitForFunction((was) => document.getElementById("dos-names").checked !== was, { timeout: 5000 }, before);
}

// Pictures of several kinds (and the full module's QOI and profile), a Q0
// with its .fal and one whose .fal is not given (card.fal is another
// name's), and two files the program refuses.
const PICTURES = ["testcard.bmp", "card1.bmp", "progressive.jpg", "palette.png", "CARD.Q0", "lone.q0", "broken.bmp",
    "letter.bmp", "photo.qoi", "profile.png", "camera.jpg"];

describe("many pictures at once", () => {
    test("the zip holds the native batch form's files, with and without DOS names; refused pictures show their lines", async () => {
        const { page, errors } = await openPage(fileUrl());
        await setOption(page, "-s");
        await pickFiles(page, ...PICTURES, "card.fal");
        const files = [...PICTURES, "card.fal"];
        // The first picture is also in the main view.
        await waitForCommand(page, "dithra testcard.bmp -s");

        const plain = nativeOfFixtures(files, ["-s", ...PICTURES]);
        assert.equal(plain.exitCode, 2, "the native batch refused some pictures");
        const shown = await listShown(page, 1);
        assertSameOutcomes(shown, plain);
        assert.ok(shown.zipOffered);
        assertSameFiles(await downloadZip(page, "ctrl+s"), plain.written);

        await toggleDosNames(page);
        const dos = nativeOfFixtures(files, ["--dos-names", "-s", ...PICTURES]);
        const shownDos = await listShown(page, 2);
        assertSameOutcomes(shownDos, dos);
        assert.ok(shownDos.entries.every((entry) => /^[A-Z0-9_~-]{1,8}\.PCX$/.test(entry.output)), "8.3 names");
        assertSameFiles(await downloadZip(page, "button"), dos.written);
        assert.deepEqual(errors, []);
        await page.close();
    });

    test("two pictures that would write one file refuse the list, naming both; DOS names tell them apart", async () => {
        fs.copyFileSync(fixturePath("card.jpg"), fixturePath("a.jpg"));
        fs.copyFileSync(fixturePath("palette.png"), fixturePath("a.png"));
        const names = ["a.jpg", "testcard.bmp", "a.png"];
        const { page } = await openPage(fileUrl());
        await pickFiles(page, ...names);
        const refused = nativeOfFixtures(names, names);
        const shown = await listShown(page, 1);
        // The refusal and its hint, each without its leading blank.
        const expected = refused.lines.slice(1).map((line) => line.replace(/\x07/g, "").trim()).join(" ");
        assert.match(expected, /Two pictures would write out\/a\.pcx: a\.jpg and a\.png/);
        assert.equal(shown.refusal, expected.replace("out/", ""));
        assert.equal(shown.summary, "Refused, nothing converted:");
        assert.deepEqual(shown.entries, []);
        assert.ok(!shown.zipOffered, "nothing to download");

        await toggleDosNames(page);
        const dos = nativeOfFixtures(names, ["--dos-names", ...names]);
        const shownDos = await listShown(page, 2);
        assert.equal(shownDos.refusal, "");
        assertSameOutcomes(shownDos, dos);
        assertSameFiles(await downloadZip(page, "button"), dos.written);
        await page.close();
    });

    test("a change of the options converts the list again, the last change winning; Enter opens an entry in the main view", async () => {
        const names = ["card4.bmp", "card1.bmp", "gray.jpg"];
        const { page } = await openPage(fileUrl());
        await pickFiles(page, ...names);
        await listShown(page, 1);
        // Typed key by key: each of "1", "1." and "1.5" is a change, each
        // superseding the list before it.
        await setOption(page, "-g1.5");
        await setOption(page, "-n");
        const native = nativeOfFixtures(names, ["-g1.5", "-n", ...names]);
        await page.waitForFunction(() => document.getElementById("batch").dataset.options === "-g1.5 -n", { timeout: 60000 });
        const batches = await page.evaluate(() => Number(document.body.dataset.batches));
        const shown = await listShown(page, batches);
        // The list on the page now is the last change's: no later one ends.
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.equal(await page.evaluate(() => document.body.dataset.batches), String(batches));
        assertSameOutcomes(shown, native);
        assertSameFiles(await downloadZip(page, "button"), native.written);

        const second = (await page.$$(".batch-entry"))[1];
        await second.focus();
        await page.keyboard.press("Enter");
        await waitForCommand(page, "dithra card1.bmp -g1.5 -n");
        await page.close();
    });

    // A browser without workers: the page's own thread converts the list
    // too, through the same runner as the main view.
    test("without a worker: the same zip, converted on the page's own thread", async () => {
        const names = ["card4.bmp", "CARD.Q0", "card.fal", "broken.bmp"];
        const pictures = names.filter((name) => !name.endsWith(".fal"));
        const { page } = await openPage(fileUrl(), { beforeLoad: () => { delete window.Worker; } });
        assert.equal(await page.evaluate(() => document.body.dataset.runner), "page");
        await pickFiles(page, ...names);
        const native = nativeOfFixtures(names, pictures);
        const shown = await listShown(page, 1);
        assertSameOutcomes(shown, native);
        assert.equal(await page.$eval("#batch", (list) => list.dataset.workers), "1");
        assertSameFiles(await downloadZip(page, "button"), native.written);
        await page.close();
    });

    // A folder given as a folder: its pictures in name order, its
    // subfolders' too, the layout kept in the zip; its other files skipped
    // and counted (a .fal among them: it is no picture, though its Q0 finds
    // it), its hidden files too, its hidden folders not walked. Chosen in
    // the folder field, and (Chromium) dropped on the page, as a file
    // manager drops it.
    describe("a folder", () => {
        let root;
        const files = [
            ["photos/b.jpg", "card.jpg"], ["photos/a picture.bmp", "card4.bmp"], ["photos/.hidden.bmp", "card1.bmp"],
            ["photos/.thumbnails/t.bmp", "card1.bmp"], ["photos/Summer trip/CARD.Q0", "CARD.Q0"],
            ["photos/Summer trip/card.fal", "card.fal"], ["photos/Summer trip/deeper/b.png", "palette.png"],
        ];
        const folderFiles = () => [...files.map(([name, fixture]) => [name, fixtureBytes(fixture)]),
            ["photos/notes.txt", Buffer.from("not a picture\n")]];
        before(() => {
            root = temporaryFolder("dithra-folder-");
            for (const [name, bytes] of folderFiles()) {
                fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
                fs.writeFileSync(path.join(root, name), bytes);
            }
        });
        after(() => fs.rmSync(root, { recursive: true, force: true }));

        async function checkFolder(page) {
            for (const dosNames of [false, true]) {
                const native = nativeBatch(folderFiles(), [...(dosNames ? ["--dos-names"] : []), "--recursive", "photos/"]);
                assert.equal(native.exitCode, 0, native.lines.join("\n"));
                if (dosNames)
                    await toggleDosNames(page);
                const shown = await listShown(page, dosNames ? 2 : 1);
                assertSameOutcomes(shown, native);
                assert.match(shown.summary, /, 3 skipped$/);
                assertSameFiles(await downloadZip(page, "button"), native.written);
            }
        }

        // A drop as the browser's own, from its remote protocol: the
        // folder's path as a file manager hands it over.
        async function dropFolder(page) {
            const session = await page.createCDPSession();
            const data = { items: [], files: [path.join(root, "photos")], dragOperationsMask: 1 };
            for (const type of ["dragEnter", "dragOver", "drop"])
                await session.send("Input.dispatchDragEvent", { type, x: 100, y: 100, data });
        }

        test("chosen in the folder field: the native --recursive batch's files, its other files skipped and counted", async (context) => {
            const { page, errors } = await openPage(fileUrl());
            try {
                await (await page.$("#folder-file")).uploadFile(path.join(root, "photos"));
            } catch (error) {
                // Firefox's remote protocol refuses a folder for a file
                // field; the walk is then not reached from here.
                context.skip(`this browser's protocol gives no folder to a file field: ${error.message.split("\n")[0]}`);
                await page.close();
                return;
            }
            await checkFolder(page);
            assert.deepEqual(errors, []);
            await page.close();
        });

        if (config.browser === "chromium") {
            test("dropped on the page from a host: the same", async () => {
                const { page, errors } = await openPage((await startServer()).url);
                await dropFolder(page);
                await checkFolder(page);
                assert.deepEqual(errors, []);
                await page.close();
            });

            test("dropped on the page from a local folder, which Chromium does not let it read: said so", async () => {
                const { page, errors } = await openPage(fileUrl());
                await dropFolder(page);
                await page.waitForFunction(() => /did not let the page read the folder/.test(document.getElementById("picked").textContent),
                    { timeout: 10000 });
                assert.equal(await page.$eval("#batch", (list) => list.hidden), true);
                assert.deepEqual(errors, []);
                await page.close();
            });
        }
    });
});

// The page's list of many pictures, loaded by page.js the first time
// several pictures or a folder are given (one picture needs none of it, and
// the page's first download carries none of it). page: what it uses of
// page.js (its state, its screen's PCX reader, its main view); returns
// what page.js calls.
"use strict";

function dithraBatchList(page) {
    const {
        state, palmtop, byId, setText, fillField, isSizeFile, folderOf, pairedSizeFile, openPicture, optionParameters,
        errorLineOf, decodePcx, loadScript, saveBlob, takeEntries, ready, listRunners,
    } = page;

    // Several pictures given at once, or a folder: each is converted with
    // the main view's options into the PCX file the command line's batch
    // form writes ("dithra [--dos-names] NAME... FOLDER", a folder walked
    // with its subfolders as --recursive walks it), its name from the
    // module's own plan. A change of the options, or of DOS names, converts
    // the list again; a newer change supersedes the list in flight, whose
    // pictures are not shown. The list has workers of its own (one per
    // core, up to a few), so the main view's runs never wait for it.
    //
    // state.batch: {given, entries: [{file, input, layout, walked}],
    // sizeFiles: [{file, path}] (the .fal files of walked folders),
    // hiddenSkipped, generation, opened (its first picture is in the main
    // view), items: [{input, output, file, sizeFile, outcome, element}],
    // skipped, refusal, done}.

    // The thumbnails: this many CSS pixels wide at most, the palmtop's
    // aspect kept.
    const THUMBNAIL_WIDTH = 160;
    const ZIP_NAME = "dithra-pcx.zip";

    function takeBatch(pictures, walked, fromField) {
        const entries = [...pictures.map((entry) => ({ ...entry, input: entry.path, layout: [] })), ...walked];
        state.batch = {
            given: pictures.length + walked.length,
            entries: entries.filter((entry) => !entry.hidden),
            sizeFiles: walked.filter((entry) => isSizeFile(entry.file.name)).map((entry) => ({ file: entry.file, path: entry.path })),
            hiddenSkipped: entries.filter((entry) => entry.hidden).length,
            generation: 0,
            opened: false,
            items: [],
            skipped: 0,
            refusal: null,
            done: false,
        };
        byId("batch").hidden = false;
        if (fromField !== "folder-file")
            fillField(byId("folder-file"), []);
        runBatch();
    }

    // The list converted with the options as they are now; the first time
    // its pictures are known, the first of them opens in the main view.
    async function runBatch() {
        const batch = state.batch;
        if (!batch)
            return;
        const generation = ++batch.generation;
        const started = performance.now();
        const current = () => state.batch === batch && batch.generation === generation;
        batch.done = false;
        updateBatchBar();
        try {
            await ready;
        } catch {
            return;
        }
        if (!current() || !state.runner || byId("opt-d").options.length === 0)
            return;
        const options = optionParameters();
        const dosNames = byId("dos-names").checked;
        const planned = await state.runner.plan(batch.entries.map((entry) => ({
            input: entry.input, layout: entry.layout, walked: entry.walked, blob: entry.file,
        })), dosNames);
        if (!current())
            return;
        if (planned.failed) {
            planned.pictures = [];
            planned.skipped = 0;
            planned.refusal = { console: "The list needs the full module, which did not load: " + planned.failed };
        }
        batch.skipped = planned.skipped + batch.hiddenSkipped;
        batch.refusal = planned.refusal;
        batch.items = planned.pictures.map((index, at) => {
            const entry = batch.entries[index];
            return {
                input: entry.input,
                output: planned.outputs ? planned.outputs[at] : "",
                file: entry.file,
                sizeFile: pairedSizeFile(entry.file, entry.input),
                outcome: null,
            };
        });
        showBatchList();
        if (!batch.opened && batch.items.length > 0) {
            batch.opened = true;
            openPicture(batch.items[0].file, batch.items[0].input);
        }
        if (batch.refusal) {
            finishBatch(batch, options, started);
            return;
        }
        // Each worker takes the next picture not yet taken, and asks for
        // the one after as soon as it sends one, so that it reads that
        // file while the one before converts and never waits for this
        // thread.
        let taken = 0;
        const take = (runner) => {
            if (taken >= batch.items.length)
                return null;
            const item = batch.items[taken++];
            const files = [[item.input, item.file]];
            if (item.sizeFile)
                files.push([folderOf(item.input) + item.sizeFile.name, item.sizeFile]);
            return { item, answer: runner.convert(files, [item.input, item.output, ...options]) };
        };
        const convertWith = async (runner) => {
            try {
                await runner.ready;
            } catch {
                return;   // a worker that did not start leaves its share to the others
            }
            let asked = current() ? take(runner) : null;
            while (asked !== null) {
                const next = current() ? take(runner) : null;
                const message = await asked.answer;
                if (!current())
                    return;
                showOutcome(asked.item, message);
                asked = next;
            }
        };
        const runners = listRunners(batch.items.length);
        byId("batch").dataset.workers = String(runners.length);
        await Promise.all(runners.map(convertWith));
        if (!current())
            return;
        // What no worker could take: the main view's converts it.
        while (taken < batch.items.length) {
            const asked = take(state.runner);
            const message = await asked.answer;
            if (!current())
                return;
            showOutcome(asked.item, message);
        }
        finishBatch(batch, options, started);
    }

    function showOutcome(item, message) {
        const written = message.written.find(([name]) => name === item.output);
        item.outcome = {
            exitCode: message.exitCode,
            pcx: message.exitCode === 0 && written ? written[1] : null,
            line: message.crashed ? "The conversion stopped: " + message.crashed : errorLineOf(message.console),
        };
        showBatchItem(item);
        updateBatchBar();
    }

    // options: those the list was converted with, and started: when, which
    // the list's section tells (the tests and the benchmark wait for it).
    function finishBatch(batch, options, started) {
        batch.done = true;
        byId("batch").dataset.options = options.join(" ");
        byId("batch").dataset.ms = String(performance.now() - started);
        updateBatchBar();
        byId("announce").textContent = batch.refusal ? refusalText(batch.refusal) : batchSummary(batch);
        document.body.dataset.batches = String(Number(document.body.dataset.batches ?? 0) + 1);
    }

    // As the command line's summary counts them: a walked folder's files
    // that are no pictures are skipped.
    function batchSummary(batch) {
        if (batch.refusal)
            return "Refused, nothing converted:";
        const ended = batch.items.filter((item) => item.outcome !== null);
        const converted = ended.filter((item) => item.outcome.pcx !== null).length;
        const counts = `${converted} converted, ${ended.length - converted} refused, ${batch.skipped} skipped`;
        return batch.done ? "Done: " + counts : `Converting, ${ended.length} of ${batch.items.length} done: ` + counts;
    }

    function updateBatchBar() {
        const batch = state.batch;
        if (!batch)
            return;
        setText(byId("batch-summary"), batch.items.length > 0 || batch.done || batch.refusal ? batchSummary(batch) : "Converting…");
        const zip = byId("download-all");
        const converted = batch.items.filter((item) => item.outcome?.pcx).length;
        zip.disabled = !batch.done || converted === 0;
        setText(zip, `Download all (${converted} PCX files, zip)`);
    }

    // The refusal and its hint, as the command line prints them.
    function refusalText(refusal) {
        return refusal.console.replace(/\x07/g, "").split("\r\n").map((line) => line.trim()).filter(Boolean).join(" ");
    }

    function showBatchList() {
        const batch = state.batch;
        const refusal = byId("batch-refusal");
        refusal.hidden = !batch.refusal;
        refusal.textContent = batch.refusal ? refusalText(batch.refusal) : "";
        const list = byId("batch-list");
        list.replaceChildren();
        for (const item of batch.refusal ? [] : batch.items) {
            const entry = document.createElement("li");
            const button = document.createElement("button");
            button.type = "button";
            button.className = "batch-entry";
            const thumbnail = document.createElement("canvas");
            thumbnail.width = THUMBNAIL_WIDTH;
            thumbnail.height = 1;
            thumbnail.setAttribute("aria-hidden", "true");
            const name = document.createElement("span");
            name.className = "batch-name";
            name.textContent = item.output;
            const outcome = document.createElement("span");
            outcome.className = "batch-outcome";
            outcome.textContent = "waiting";
            button.append(thumbnail, name, outcome);
            button.title = item.input;
            button.addEventListener("click", () => openPicture(item.file, item.input));
            entry.appendChild(button);
            list.appendChild(entry);
            item.element = button;
        }
    }

    function showBatchItem(item) {
        const button = item.element;
        const outcome = button.querySelector(".batch-outcome");
        const bitmap = item.outcome.pcx ? decodePcx(item.outcome.pcx) : null;
        button.classList.toggle("refused", bitmap === null);
        outcome.textContent = bitmap ? `converted from ${item.input}` : item.outcome.line;
        button.setAttribute("aria-label", `${item.output}: ${outcome.textContent}`);
        const canvas = button.querySelector("canvas");
        canvas.hidden = bitmap === null;
        if (bitmap)
            drawThumbnail(canvas, bitmap);
    }

    // The PCX file small: each pixel the palmtop pixel under its centre,
    // at the palmtop's aspect.
    function drawThumbnail(canvas, bitmap) {
        const width = Math.min(THUMBNAIL_WIDTH, bitmap.width);
        const height = Math.max(1, Math.round(bitmap.height * palmtop.pixelAspect * width / bitmap.width));
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext("2d");
        const image = context.createImageData(width, height);
        const pixels = new Uint32Array(image.data.buffer);
        const [zero, one] = bitmap.colours;
        for (let y = 0; y < height; y++) {
            const base = Math.min(bitmap.height - 1, Math.floor((y + 0.5) * bitmap.height / height)) * bitmap.lineBytes;
            for (let x = 0; x < width; x++) {
                const column = Math.min(bitmap.width - 1, Math.floor((x + 0.5) * bitmap.width / width));
                pixels[y * width + x] = (bitmap.rows[base + (column >> 3)] >> (7 - (column & 7))) & 1 ? one : zero;
            }
        }
        context.putImageData(image, 0, 0);
    }

    // The zip library, loaded the first time a list is downloaded.
    let zipLibrary = null;
    function loadZipLibrary() {
        if (zipLibrary === null) {
            zipLibrary = (typeof fflate === "object" ? Promise.resolve() : loadScript("fflate.js")).then(() => fflate);
            zipLibrary.catch(() => {
                zipLibrary = null;
            });
        }
        return zipLibrary;
    }

    async function downloadAll() {
        const batch = state.batch;
        if (!batch || !batch.done)
            return;
        const library = await loadZipLibrary();
        const files = {};
        for (const item of batch.items)
            if (item.outcome?.pcx)
                files[item.output] = item.outcome.pcx;
        if (Object.keys(files).length === 0)
            return;
        saveBlob(new Blob([library.zipSync(files)], { type: "application/zip" }), ZIP_NAME);
    }

    // ---- files from folders ------------------------------------------------

    // A folder's files as the command line's walk sees them: in name
    // order, a subfolder's at its place; a hidden file (its name begins
    // with a dot) is skipped and counted, a hidden folder not walked.
    // relative: the path from the folder given, its name first.
    function walkedEntry(file, relative) {
        const parts = relative.split("/");
        return {
            file,
            path: relative,
            input: relative,
            layout: parts.slice(1, -1),
            walked: true,
            hidden: parts[parts.length - 1].startsWith("."),
            parts,
        };
    }

    function inWalkOrder(entries) {
        const byParts = (a, b) => {
            for (let i = 0; i < Math.min(a.parts.length, b.parts.length); i++) {
                if (a.parts[i] !== b.parts[i])
                    return a.parts[i] < b.parts[i] ? -1 : 1;
            }
            return a.parts.length - b.parts.length;
        };
        return entries.sort(byParts);
    }

    // The files of a folder field: each knows its path from the folder.
    function takeFolderField(fileList) {
        const entries = Array.from(fileList)
            .map((file) => walkedEntry(file, file.webkitRelativePath || file.name))
            .filter((entry) => !entry.parts.slice(1, -1).some((part) => part.startsWith(".")));
        if (entries.length > 0)
            takeEntries(inWalkOrder(entries), "folder-file");
    }

    function readFolderEntries(reader) {
        return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    }

    async function walkFolderEntry(folder, prefix, into) {
        const reader = folder.createReader();
        for (;;) {
            // A folder's entries come a hundred or so at a time.
            const chunk = await readFolderEntries(reader);
            if (chunk.length === 0)
                break;
            for (const entry of chunk) {
                const relative = prefix + entry.name;
                if (entry.isDirectory) {
                    if (!entry.name.startsWith("."))
                        await walkFolderEntry(entry, relative + "/", into);
                } else {
                    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
                    into.push(walkedEntry(file, relative));
                }
            }
        }
    }

    // A drop that holds a folder (entries: the drop's own, taken while it
    // was handled: its items are gone after): its files walked, beside the
    // files dropped with it.
    async function takeDropped(entries) {
        const loose = [];
        const walked = [];
        try {
            for (const entry of entries) {
                if (entry === null)
                    continue;
                if (entry.isDirectory) {
                    const inFolder = [];
                    await walkFolderEntry(entry, entry.name + "/", inFolder);
                    walked.push(...inWalkOrder(inFolder));
                } else {
                    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
                    loose.push({ file, path: file.name, input: file.name, walked: false });
                }
            }
        } catch (error) {
            // Chromium reads no dropped folder into a page opened from a
            // local folder; its folder field still gives the files.
            byId("picked").textContent = "This browser did not let the page read the folder dropped (" +
                String(error.message || error) + "): choose it in the folder field instead.";
            return;
        }
        takeEntries([...loose, ...walked]);
    }

    byId("dos-names").addEventListener("change", () => runBatch());
    byId("download-all").addEventListener("click", downloadAll);

    return { takeBatch, runBatch, downloadAll, takeFolderField, takeDropped };
}

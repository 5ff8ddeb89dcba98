// The page around dithra's own conversion. dithra.js is the C++ pipeline
// compiled to WebAssembly; every change of a control runs a whole
// conversion in it, with the parameters the command line shown beside the
// preview would pass, over the picture's bytes. The PCX file it writes is
// what the download button offers and what the preview draws, decoded here.
"use strict";

(function () {
    // The palmtop's pixels are 1.2 times as high as wide; the preview shows
    // them so, whatever -p told the conversion.
    const SCREEN_ASPECT = 1.2;
    const PCX_HEADER_BYTES = 128;
    const PCX_MANUFACTURER = 10;
    // A count byte has its two top bits set; the rest is the run's length.
    const PCX_RUN_MARK = 192;
    // Space kept below the preview when it is fitted to the window.
    const FIT_MARGIN = 16;

    const NUMBER_OPTIONS = ["x", "y", "p"];
    const FRAME_FLAGS = ["t", "o"];
    // The flags before and after -d, in the order the command line shown
    // writes them.
    const FLAGS_BEFORE_METHOD = ["q", "s"];
    const FLAGS_AFTER_METHOD = ["b", "n", "i"];

    const state = {
        module: null,
        picture: null,      // {name, bytes}
        sizeFile: null,     // {name, bytes}: the .fal of a Q0 picture
        lastRun: null,
        bitmap: null,       // the decoded PCX of the last run that wrote one
        scheduled: false,
        runs: 0,
        afterRun: null,     // the benchmark's: called once after the next run
    };

    function byId(id) {
        return document.getElementById(id);
    }

    // ---- parameters -----------------------------------------------------

    // A number option goes on the command line only when it differs from
    // the default; an empty field means the default. Anything else is passed
    // as typed, so dithra judges it as it judges the command line.
    function numberParameter(letter) {
        const input = byId("opt-" + letter);
        const text = input.value.trim();
        if (text === "" || Number(text) === Number(input.dataset.default))
            return null;
        return "-" + letter + text;
    }

    function flagParameter(letter) {
        return byId("opt-" + letter).checked ? "-" + letter : null;
    }

    // -d with the method's name, "-linear" after a diffusion's when asked;
    // the default method is left off, as a user would leave it.
    function methodParameter() {
        const select = byId("opt-d");
        const linear = byId("opt-d-linear");
        const name = select.value + (linear.checked && !linear.disabled ? "-linear" : "");
        return name === select.dataset.default ? null : "-d" + name;
    }

    // Only a method that spreads an error takes -linear.
    function updateLinearControl() {
        const chosen = byId("opt-d").selectedOptions[0];
        byId("opt-d-linear").disabled = !chosen || chosen.dataset.spreads !== "yes";
    }

    function inWords(names) {
        return names.length < 2 ? names.join("") : names.slice(0, -1).join(", ") + " and " + names[names.length - 1];
    }

    // The methods the module's command line takes ({name, title,
    // spreadsError}, the default first), as the choices of -d.
    function listMethods(methods) {
        const select = byId("opt-d");
        select.replaceChildren();
        methods.forEach((method, index) => {
            const option = document.createElement("option");
            option.value = method.name;
            option.textContent = method.name + ": " + method.title + (index === 0 ? " (default)" : "");
            option.dataset.spreads = method.spreadsError ? "yes" : "no";
            select.appendChild(option);
        });
        select.dataset.default = methods.length > 0 ? methods[0].name : "";
        const spreading = methods.filter((method) => method.spreadsError).map((method) => method.name);
        byId("linear-note").textContent = "with " + inWords(spreading);
        updateLinearControl();
    }

    function turnParameter() {
        const chosen = document.querySelector('input[name="turn"]:checked');
        return chosen && chosen.value ? "-" + chosen.value : null;
    }

    function commandParameters() {
        const params = [state.picture.name];
        for (const letter of NUMBER_OPTIONS)
            params.push(numberParameter(letter));
        for (const letter of FRAME_FLAGS)
            params.push(flagParameter(letter));
        params.push(turnParameter());
        params.push(numberParameter("g"));
        for (const letter of FLAGS_BEFORE_METHOD)
            params.push(flagParameter(letter));
        params.push(methodParameter());
        for (const letter of FLAGS_AFTER_METHOD)
            params.push(flagParameter(letter));
        return params.filter((param) => param !== null);
    }

    function shellQuote(word) {
        if (/^[A-Za-z0-9_.,+\/:=@%-]+$/.test(word))
            return word;
        return "'" + word.replace(/'/g, "'\\''") + "'";
    }

    // ---- the PCX file ---------------------------------------------------

    // The one-bit rows of a PCX file: 16-bit little-endian bounds at 4 to
    // 11, bytes per line at 66, the two colours at 16 and 19, then each row
    // run-length encoded by itself from byte 128. Null when it is not one.
    function decodePcx(bytes) {
        if (bytes.length < PCX_HEADER_BYTES || bytes[0] !== PCX_MANUFACTURER)
            return null;
        const word = (at) => bytes[at] | (bytes[at + 1] << 8);
        const width = word(8) - word(4) + 1;
        const height = word(10) - word(6) + 1;
        const lineBytes = word(66);
        if (width <= 0 || height <= 0 || lineBytes * 8 < width)
            return null;
        const rows = new Uint8Array(lineBytes * height);
        let at = PCX_HEADER_BYTES;
        for (let y = 0; y < height; y++) {
            const end = (y + 1) * lineBytes;
            let x = y * lineBytes;
            while (x < end) {
                if (at >= bytes.length)
                    return null;
                let value = bytes[at++];
                let count = 1;
                if (value >= PCX_RUN_MARK) {
                    count = value - PCX_RUN_MARK;
                    if (at >= bytes.length)
                        return null;
                    value = bytes[at++];
                }
                for (; count > 0 && x < end; count--)
                    rows[x++] = value;
            }
        }
        const colour = (at) => 0xFF000000 | (bytes[at + 2] << 16) | (bytes[at + 1] << 8) | bytes[at];
        return { width, height, lineBytes, rows, colours: [colour(16), colour(19)] };
    }

    // ---- the preview ----------------------------------------------------

    // CSS pixels per palmtop column.
    function zoomFor(bitmap) {
        if (!byId("zoom-fit").checked)
            return 1;
        const frame = byId("preview-frame");
        const canvas = byId("preview");
        // The canvas's border stands around its pixels.
        const borderWidth = canvas.offsetWidth - canvas.clientWidth;
        const borderHeight = canvas.offsetHeight - canvas.clientHeight;
        const width = frame.clientWidth - borderWidth;
        const height = window.innerHeight - frame.getBoundingClientRect().top - FIT_MARGIN - borderHeight;
        const zoom = Math.min(width / bitmap.width, height / (bitmap.height * SCREEN_ASPECT));
        return Math.max(zoom, 1 / bitmap.width);
    }

    // Each device pixel of the canvas shows the palmtop pixel under its
    // centre: column floor((x + 0.5) * width / canvasWidth), and the same for
    // rows. The canvas holds one pixel per device pixel, so the browser
    // neither smooths nor resamples it.
    function drawBitmap(bitmap) {
        const canvas = byId("preview");
        const ratio = window.devicePixelRatio || 1;
        const zoom = zoomFor(bitmap);
        const cssWidth = Math.max(1, Math.round(bitmap.width * zoom));
        const cssHeight = Math.max(1, Math.round(bitmap.height * SCREEN_ASPECT * zoom));
        const width = Math.max(1, Math.round(cssWidth * ratio));
        const height = Math.max(1, Math.round(cssHeight * ratio));
        canvas.width = width;
        canvas.height = height;
        canvas.style.width = width / ratio + "px";
        canvas.style.height = height / ratio + "px";

        const context = canvas.getContext("2d");
        context.imageSmoothingEnabled = false;
        const image = context.createImageData(width, height);
        const pixels = new Uint32Array(image.data.buffer);
        const columnByte = new Int32Array(width);
        const columnShift = new Int32Array(width);
        for (let x = 0; x < width; x++) {
            const column = Math.min(bitmap.width - 1, Math.floor((x + 0.5) * bitmap.width / width));
            columnByte[x] = column >> 3;
            columnShift[x] = 7 - (column & 7);
        }
        const [zero, one] = bitmap.colours;
        let previousRow = -1;
        for (let y = 0; y < height; y++) {
            const row = Math.min(bitmap.height - 1, Math.floor((y + 0.5) * bitmap.height / height));
            const out = y * width;
            if (row === previousRow) {
                pixels.copyWithin(out, out - width, out);
                continue;
            }
            previousRow = row;
            const base = row * bitmap.lineBytes;
            for (let x = 0; x < width; x++)
                pixels[out + x] = (bitmap.rows[base + columnByte[x]] >> columnShift[x]) & 1 ? one : zero;
        }
        context.putImageData(image, 0, 0);
        byId("preview-size").textContent =
            bitmap.width + " × " + bitmap.height + " pixels, zoom " + zoom.toFixed(2);
    }

    function drawEmptyScreen() {
        const canvas = byId("preview");
        canvas.width = 640;
        canvas.height = 240;
        canvas.style.width = "640px";
        canvas.style.height = "240px";
        const context = canvas.getContext("2d");
        context.fillStyle = "#d8d8d0";
        context.fillRect(0, 0, canvas.width, canvas.height);
        byId("preview-size").textContent = "";
    }

    function redraw() {
        if (state.bitmap)
            drawBitmap(state.bitmap);
        else
            drawEmptyScreen();
    }

    // ---- a run ----------------------------------------------------------

    function inputFiles() {
        const files = [[state.picture.name, state.picture.bytes]];
        if (state.sizeFile)
            files.push([state.sizeFile.name, state.sizeFile.bytes]);
        return files;
    }

    function convert(params) {
        const started = performance.now();
        const result = state.module.runConversion(params, inputFiles());
        const elapsed = performance.now() - started;
        const written = result.files.length > 0 ? result.files[result.files.length - 1] : null;
        return {
            params,
            exitCode: result.exitCode,
            console: result.console,
            pcxName: written ? written[0] : null,
            pcx: written ? written[1] : null,
            convertMs: elapsed,
        };
    }

    // The console as the command line prints it, the bell left out; the
    // error line (the one with the bell) also stands above it by itself.
    function showConsole(text) {
        byId("console").textContent = text.replace(/\r\n/g, "\n").replace(/\x07/g, "");
        const errorLine = text.split("\r\n").find((line) => line.includes("\x07"));
        byId("error").textContent = errorLine ? errorLine.replace(/\x07/g, "").trim() : "";
    }

    function run() {
        if (!state.module || !state.picture)
            return;
        const params = commandParameters();
        byId("command-line").textContent = "dithra " + params.map(shellQuote).join(" ");
        const outcome = convert(params);
        showConsole(outcome.console);

        const ok = outcome.exitCode === 0 && outcome.pcx !== null;
        state.bitmap = ok ? decodePcx(outcome.pcx) : null;
        const drawStarted = performance.now();
        redraw();
        outcome.drawMs = performance.now() - drawStarted;
        state.lastRun = outcome;

        const download = byId("download");
        download.disabled = !ok;
        download.textContent = ok ? "Download " + outcome.pcxName : "Download the PCX file";
        state.runs += 1;
        document.body.dataset.runs = String(state.runs);
        if (state.afterRun) {
            const callback = state.afterRun;
            state.afterRun = null;
            callback(outcome);
        }
    }

    // Many input events arrive while a slider moves: one run per frame.
    function schedule() {
        if (state.scheduled)
            return;
        state.scheduled = true;
        requestAnimationFrame(() => {
            state.scheduled = false;
            run();
        });
    }

    // ---- files ----------------------------------------------------------

    function isSizeFile(name) {
        return /\.fal$/i.test(name);
    }

    function isQ0(name) {
        return /\.q0$/i.test(name);
    }

    function describePicked() {
        let text = "No picture yet.";
        if (state.picture) {
            text = state.picture.name + " (" + state.picture.bytes.length + " bytes)";
            if (isQ0(state.picture.name))
                text += state.sizeFile ? ", size file " + state.sizeFile.name
                                       : ": a Q0 picture needs its .fal size file too";
        }
        byId("picked").textContent = text;
    }

    async function takeFiles(fileList) {
        for (const file of Array.from(fileList)) {
            const entry = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
            if (isSizeFile(file.name))
                state.sizeFile = entry;
            else
                state.picture = entry;
        }
        describePicked();
        schedule();
    }

    function download() {
        const outcome = state.lastRun;
        if (!outcome || !outcome.pcx)
            return;
        const url = URL.createObjectURL(new Blob([outcome.pcx], { type: "image/x-pcx" }));
        const link = document.createElement("a");
        link.href = url;
        link.download = outcome.pcxName;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
    }

    // ---- controls -------------------------------------------------------

    function connectControls() {
        for (const letter of ["x", "y", "p", "g"]) {
            const number = byId("opt-" + letter);
            const range = byId("opt-" + letter + "-range");
            range.addEventListener("input", () => {
                number.value = range.value;
                schedule();
            });
            number.addEventListener("input", () => {
                if (number.value !== "")
                    range.value = number.value;
                schedule();
            });
        }
        for (const input of document.querySelectorAll('#controls input[type="checkbox"], input[name="turn"]'))
            input.addEventListener("change", schedule);
        byId("opt-d").addEventListener("change", () => {
            updateLinearControl();
            schedule();
        });
        for (const input of document.querySelectorAll('input[name="zoom"]'))
            input.addEventListener("change", redraw);
        window.addEventListener("resize", () => {
            if (byId("zoom-fit").checked)
                redraw();
        });

        byId("picture-file").addEventListener("change", (event) => takeFiles(event.target.files));
        byId("size-file").addEventListener("change", (event) => takeFiles(event.target.files));
        byId("download").addEventListener("click", download);

        const zone = byId("drop-zone");
        document.addEventListener("dragover", (event) => {
            event.preventDefault();
            zone.classList.add("dragging");
        });
        document.addEventListener("dragleave", () => zone.classList.remove("dragging"));
        document.addEventListener("drop", (event) => {
            event.preventDefault();
            zone.classList.remove("dragging");
            if (event.dataTransfer && event.dataTransfer.files.length > 0)
                takeFiles(event.dataTransfer.files);
        });
    }

    // ---- for the tests and the benchmark --------------------------------

    // Times of repeated whole conversions of the current picture with the
    // current options, and of repeated redraws of its preview, in ms.
    function timeConversions(count) {
        const params = commandParameters();
        const times = [];
        for (let i = 0; i < count; i++)
            times.push(convert(params).convertMs);
        return times;
    }

    function timeRedraws(count) {
        const times = [];
        for (let i = 0; i < count; i++) {
            const started = performance.now();
            redraw();
            times.push(performance.now() - started);
        }
        return times;
    }

    // A slider moved as by a hand, one step per frame: the range is set
    // and its input event sent, and the run it schedules reports its
    // conversion and redraw; in ms, a [convert, draw] pair per step.
    async function timeSliderSteps(letter, values) {
        const range = byId("opt-" + letter + "-range");
        const steps = [];
        for (const value of values) {
            const done = new Promise((resolve) => { state.afterRun = resolve; });
            range.value = String(value);
            range.dispatchEvent(new Event("input", { bubbles: true }));
            const outcome = await done;
            steps.push([outcome.convertMs, outcome.drawMs]);
        }
        return steps;
    }

    connectControls();
    // A reloaded page may keep the controls' earlier state.
    updateLinearControl();
    drawEmptyScreen();
    const ready = (typeof createDithraModule === "function"
        ? createDithraModule()
        : Promise.reject(new Error("dithra.js is missing: build the page with the web preset")))
        .then((module) => {
            state.module = module;
            listMethods(module.ditherMethods());
            document.body.dataset.ready = "yes";
            schedule();
        })
        .catch((error) => {
            byId("error").textContent = String(error.message || error);
        });

    window.dithraPage = {
        ready,
        lastRun: () => state.lastRun,
        timeConversions,
        timeRedraws,
        timeSliderSteps,
    };
})();

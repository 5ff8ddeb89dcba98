// The page around dithra's own conversion. dithra.js and dithra.wasm are the
// C++ pipeline compiled to WebAssembly; it runs in a worker (see
// conversion_worker.js), so the page answers while it converts. Every change
// of a control asks for a whole run with the parameters the command line
// shown beside the screen would pass, over the picture's bytes; a newer
// change supersedes a run still in progress, whose result is never shown.
// The PCX file a run writes is what the download offers and what the
// screen draws, decoded here.
"use strict";

(function () {
    // What the module knows of the palmtop, told by the worker once it is
    // ready (nothing is drawn before): the height of its pixels over their
    // width, which the screen keeps whatever -p told the conversion, and
    // what the PCX files it writes start with.
    const palmtop = { pixelAspect: 0, pcxManufacturer: -1, pcxHeaderBytes: 0 };
    // A count byte has its two top bits set; the rest is the run's length.
    const PCX_RUN_MARK = 192;
    // The frame before any picture: the palmtop's screen.
    const EMPTY_SCREEN = { width: 640, height: 200 };
    // However the window stands, the screen is never drawn narrower than
    // this share of the space it has.
    const MIN_SCREEN_SHARE = 0.1;
    // Zoom by wheel or pinch: at most this many screen pixels per palmtop
    // column, and how much one notch of a wheel changes it.
    const MAX_SCALE = 32;
    const WHEEL_STEP = 1.2;
    // A run that has not come back within this time shows the busy sign
    // (about a frame: a quick run shows nothing at all).
    const BUSY_DELAY_MS = 20;
    // One column (the screen above the controls) below this width, given in
    // rem as in page.css, so a larger default font gets it sooner; on such a
    // window the screen takes at most this share of the window's height.
    const TWO_COLUMNS = "(min-width: 56rem)";
    const NARROW_SCREEN_SHARE = 0.42;
    // A phone (a touch screen, or a window narrower than the palmtop's
    // screen) starts fitted.
    const FIT_BY_DEFAULT = "(pointer: coarse), (max-width: 42rem)";
    const SETTINGS_KEY = "dithra.settings";
    // A list of pictures is converted by at most this many workers at once.
    const MAX_LIST_WORKERS = 8;

    const NUMBER_OPTIONS = ["x", "y", "p"];
    const FRAME_FLAGS = ["t", "o"];
    // The flags before and after -d, in the order the command line shown
    // writes them.
    const FLAGS_BEFORE_METHOD = ["q", "s"];
    const FLAGS_AFTER_METHOD = ["b", "n", "i"];
    const SLIDERS = ["x", "y", "p", "g"];
    const FLAGS = ["t", "o", "q", "s", "b", "n", "i"];

    const state = {
        runner: null,
        wasm: null,         // the first-load module, compiled: every worker instantiates it
        listRunners: [],    // the workers of a list of pictures
        listWorkerLimit: MAX_LIST_WORKERS,
        picture: null,      // the File converted
        picturePath: "",    // where it lies among the files given: "photos/sub/a.jpg"
        sizeFile: null,     // the .fal File of the same name, for a Q0 picture
        sizeFiles: [],      // every .fal given, by name: the one paired is picked from these
        batch: null,        // several pictures given at once: see "many pictures"
        method: "",         // -d as remembered, until the module lists its methods
        source: null,       // {image, width, height, bottomUp}: the picture as the browser shows it
        sourceOf: null,     // the file source is (being) decoded from
        sourceFailed: false,
        fullModule: "not loaded",   // the full module: "loading", "loaded" or why it failed
        lastRun: null,      // the run whose result is shown
        bitmap: null,       // its PCX, decoded
        runs: 0,
    };

    const view = {
        mode: "one",        // "one", "fit", or "free" after a wheel or a pinch
        scale: 1,           // screen pixels (CSS) per palmtop column in "free"
        panX: 0,            // where the picture's top left stands in the frame, CSS
        panY: 0,
        compare: false,
        split: 0.5,         // the share of the frame's width that shows the source
        placed: null,       // the last drawing's geometry, for the pointer
        image: null,        // the last drawing's pixels (ImageData)
    };

    // Text that is already there is left alone: a slider's steps give the
    // same console again and again, and new text costs the page a layout.
    function setText(element, text) {
        if (element.textContent !== text)
            element.textContent = text;
    }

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
        chooseMethod();
        const spreading = methods.filter((method) => method.spreadsError).map((method) => method.name);
        byId("linear-note").textContent = "with " + inWords(spreading);
        updateLinearControl();
    }

    // The method remembered or restored, where the module offers it.
    function chooseMethod() {
        const select = byId("opt-d");
        const known = Array.from(select.options).some((entry) => entry.value === state.method);
        select.value = known ? state.method : select.dataset.default ?? "";
    }

    function turnParameter() {
        const chosen = document.querySelector('input[name="turn"]:checked');
        return chosen && chosen.value ? "-" + chosen.value : null;
    }

    function commandParameters() {
        return [state.picture.name, ...optionParameters()];
    }

    // The options of the command line shown, which every picture of a list
    // is converted with too.
    function optionParameters() {
        const params = [];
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

    // What the screen needs to know of the options a run had, to put the
    // source where the run put the picture.
    function placementOptions() {
        const aspect = Number(byId("opt-p").value);
        return {
            aspect: byId("opt-p").value.trim() !== "" && aspect > 0 ? aspect : palmtop.pixelAspect,
            turn: turnParameter(),
            trim: byId("opt-t").checked,
            original: byId("opt-o").checked,
        };
    }

    function shellQuote(word) {
        if (/^[A-Za-z0-9_.,+\/:=@%-]+$/.test(word))
            return word;
        return "'" + word.replace(/'/g, "'\\''") + "'";
    }

    // ---- settings remembered --------------------------------------------

    // The controls as typed: a number as its text, so "1.25" comes back as
    // "1.25".
    function readSettings() {
        const select = byId("opt-d");
        const settings = { turn: turnParameter() ?? "", d: select.options.length > 0 ? select.value : state.method,
            linear: byId("opt-d-linear").checked, dosNames: byId("dos-names").checked };
        for (const letter of SLIDERS)
            settings[letter] = byId("opt-" + letter).value;
        for (const letter of FLAGS)
            settings[letter] = byId("opt-" + letter).checked;
        return settings;
    }

    function applySettings(settings) {
        for (const letter of SLIDERS) {
            const number = byId("opt-" + letter);
            number.value = typeof settings[letter] === "string" ? settings[letter] : number.dataset.default;
            syncRange(letter);
        }
        for (const letter of FLAGS)
            byId("opt-" + letter).checked = settings[letter] === true;
        const turn = document.querySelector(`input[name="turn"][value="${settings.turn === "-l" ? "l" : settings.turn === "-r" ? "r" : ""}"]`);
        turn.checked = true;
        // Before the module has listed its methods, the one remembered
        // waits for the list.
        state.method = typeof settings.d === "string" ? settings.d : "";
        chooseMethod();
        byId("opt-d-linear").checked = settings.linear === true;
        updateLinearControl();
        byId("dos-names").checked = settings.dosNames === true;
    }

    function saveSettings() {
        try {
            localStorage.setItem(SETTINGS_KEY, JSON.stringify(readSettings()));
        } catch {
            // Storage refused (a private window, a full disk): the page
            // works on, it only forgets.
        }
    }

    function restoreSettings() {
        let saved = null;
        try {
            saved = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "null");
        } catch {
            saved = null;
        }
        if (saved && typeof saved === "object")
            applySettings(saved);
    }

    function restoreDefaults() {
        applySettings({});
        try {
            localStorage.removeItem(SETTINGS_KEY);
        } catch {
            // As in saveSettings.
        }
        changeOptions();
    }

    // ---- the PCX file ---------------------------------------------------

    // The one-bit rows of a PCX file: 16-bit little-endian bounds at 4 to
    // 11, bytes per line at 66, the two colours at 16 and 19, then each row
    // run-length encoded by itself from byte 128. Null when it is not one.
    function decodePcx(bytes) {
        if (bytes.length < palmtop.pcxHeaderBytes || bytes[0] !== palmtop.pcxManufacturer)
            return null;
        const word = (at) => bytes[at] | (bytes[at + 1] << 8);
        const width = word(8) - word(4) + 1;
        const height = word(10) - word(6) + 1;
        const lineBytes = word(66);
        if (width <= 0 || height <= 0 || lineBytes * 8 < width)
            return null;
        const rows = new Uint8Array(lineBytes * height);
        let at = palmtop.pcxHeaderBytes;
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

    // ---- the screen -----------------------------------------------------

    function isTwoColumns() {
        return window.matchMedia(TWO_COLUMNS).matches;
    }

    function screenPicture() {
        return state.bitmap ?? EMPTY_SCREEN;
    }

    // The smallest scale: the screen at its share of the frame's width.
    function minimumScale(picture, frameWidth) {
        return MIN_SCREEN_SHARE * frameWidth / picture.width;
    }

    // The picture as large as the frame allows, whole; never below the
    // smallest scale.
    function fitScale(picture, frameWidth, frameHeight) {
        const scale = Math.min(frameWidth / picture.width, frameHeight / (picture.height * palmtop.pixelAspect));
        return Math.max(scale, minimumScale(picture, frameWidth));
    }

    // On one column the frame is as high as the picture needs at its zoom,
    // up to a share of the window; on two it fills what the column leaves.
    function sizeFrame(picture) {
        const frame = byId("preview-frame");
        if (isTwoColumns()) {
            frame.style.height = "";
            return;
        }
        const width = frame.clientWidth;
        const scale = view.mode === "fit" ? width / picture.width : view.mode === "one" ? 1 : view.scale;
        const limit = Math.max(window.innerHeight * NARROW_SCREEN_SHARE, 0);
        const wanted = Math.min(picture.height * palmtop.pixelAspect * scale, limit);
        frame.style.height = Math.max(Math.round(wanted), 0) + "px";
    }

    function currentScale(picture, frameWidth, frameHeight) {
        if (view.mode === "fit")
            return fitScale(picture, frameWidth, frameHeight);
        if (view.mode === "one")
            return 1;
        return view.scale;
    }

    // Where the picture stands in the frame, in device pixels: at 1:1 and
    // fitted, centred where it is smaller than the frame; otherwise where
    // the pan put it, kept from leaving the frame (a small one) or from
    // leaving an empty edge (a large one).
    function placeAlong(pictureSize, frameSize, pan) {
        if (pictureSize <= frameSize && view.mode !== "free")
            return Math.floor((frameSize - pictureSize) / 2);
        const low = Math.min(0, frameSize - pictureSize);
        const high = Math.max(0, frameSize - pictureSize);
        return Math.min(high, Math.max(low, Math.round(pan)));
    }

    // The frame in whole device pixels: the first one inside it (its left
    // and top edges may fall between two, after text of a fractional
    // height), and how many there are.
    function frameDevicePixels(frame, ratio) {
        const box = frame.getBoundingClientRect();
        const along = (start, size) => {
            const first = Math.ceil(start * ratio - 1e-6);
            const last = Math.floor((start + size) * ratio + 1e-6);
            return { offset: first - start * ratio, count: Math.max(0, last - first) };
        };
        return { x: along(box.left, box.width), y: along(box.top, box.height), box: { width: box.width, height: box.height } };
    }

    function layoutScreen() {
        const picture = screenPicture();
        sizeFrame(picture);
        const frame = byId("preview-frame");
        const ratio = window.devicePixelRatio || 1;
        const device = frameDevicePixels(frame, ratio);
        const frameWidth = device.x.count / ratio;
        const frameHeight = device.y.count / ratio;
        const scale = currentScale(picture, frameWidth, frameHeight);
        const width = Math.max(1, Math.round(picture.width * scale * ratio));
        const height = Math.max(1, Math.round(picture.height * palmtop.pixelAspect * scale * ratio));
        const left = placeAlong(width, device.x.count, view.panX * ratio - device.x.offset);
        const top = placeAlong(height, device.y.count, view.panY * ratio - device.y.offset);
        // The pan keeps its fractions, so a slow drag adds up; where the
        // picture was centred or stopped at an edge, it is where it stands.
        if (Math.abs(left - (view.panX * ratio - device.x.offset)) > 0.5)
            view.panX = (left + device.x.offset) / ratio;
        if (Math.abs(top - (view.panY * ratio - device.y.offset)) > 0.5)
            view.panY = (top + device.y.offset) / ratio;
        // The part of the picture inside the frame: the canvas covers only
        // that, so a large zoom costs no more than the frame's pixels.
        const shownLeft = Math.max(0, left);
        const shownTop = Math.max(0, top);
        const shownRight = Math.max(shownLeft + 1, Math.min(device.x.count, left + width));
        const shownBottom = Math.max(shownTop + 1, Math.min(device.y.count, top + height));
        return {
            picture, ratio, scale, width, height, left, top,
            frameWidth, frameHeight, frameBox: device.box, origin: { x: device.x.offset, y: device.y.offset },
            shown: { left: shownLeft, top: shownTop, width: shownRight - shownLeft, height: shownBottom - shownTop },
        };
    }

    // The canvas on whole device pixels of the window, over the part shown.
    function placeCanvas(canvas, placed) {
        const { shown, ratio, origin } = placed;
        // A canvas given its size again is cleared and made anew: only
        // when the size changes.
        if (canvas.width !== shown.width)
            canvas.width = shown.width;
        if (canvas.height !== shown.height)
            canvas.height = shown.height;
        canvas.style.left = (origin.x + shown.left) / ratio + "px";
        canvas.style.top = (origin.y + shown.top) / ratio + "px";
        canvas.style.width = shown.width / ratio + "px";
        canvas.style.height = shown.height / ratio + "px";
    }

    // Each device pixel of the canvas shows the palmtop pixel under its
    // centre: column floor((x + 0.5) * width / drawnWidth) counted from the
    // picture's left edge, and the same for rows. The canvas holds one pixel
    // per device pixel, so the browser neither smooths nor resamples it.
    function drawBitmap(bitmap, placed) {
        const canvas = byId("preview");
        placeCanvas(canvas, placed);
        const { shown } = placed;
        const context = canvas.getContext("2d");
        context.imageSmoothingEnabled = false;
        // The pixels of the last drawing serve again at the same size:
        // every one of them is written below.
        let image = view.image;
        if (!image || image.width !== shown.width || image.height !== shown.height)
            image = view.image = context.createImageData(shown.width, shown.height);
        const pixels = new Uint32Array(image.data.buffer);
        const columnByte = new Int32Array(shown.width);
        const columnShift = new Int32Array(shown.width);
        const fromLeft = shown.left - placed.left;
        const fromTop = shown.top - placed.top;
        for (let x = 0; x < shown.width; x++) {
            const column = Math.min(bitmap.width - 1, Math.floor((x + fromLeft + 0.5) * bitmap.width / placed.width));
            columnByte[x] = column >> 3;
            columnShift[x] = 7 - (column & 7);
        }
        const [zero, one] = bitmap.colours;
        let previousRow = -1;
        for (let y = 0; y < shown.height; y++) {
            const row = Math.min(bitmap.height - 1, Math.floor((y + fromTop + 0.5) * bitmap.height / placed.height));
            const out = y * shown.width;
            if (row === previousRow) {
                pixels.copyWithin(out, out - shown.width, out);
                continue;
            }
            previousRow = row;
            const base = row * bitmap.lineBytes;
            for (let x = 0; x < shown.width; x++)
                pixels[out + x] = (bitmap.rows[base + columnByte[x]] >> columnShift[x]) & 1 ? one : zero;
        }
        context.putImageData(image, 0, 0);
    }

    function drawEmptyScreen(placed) {
        const canvas = byId("preview");
        placeCanvas(canvas, placed);
        const context = canvas.getContext("2d");
        context.fillStyle = "#d8d8d0";
        context.fillRect(0, 0, canvas.width, canvas.height);
    }

    // Where the run put the picture in its frame, in palmtop pixels, as the
    // command line fits it: the source turned, corrected for the pixel
    // aspect, as large as the frame allows and centred; the whole frame
    // after -t or -o.
    function placedSource(source, frame, options) {
        if (options.trim || options.original)
            return { x: 0, y: 0, width: frame.width, height: frame.height };
        const turned = options.turn !== null;
        const across = turned ? source.height : source.width;
        const down = turned ? source.width : source.height;
        const scaledAcross = options.aspect >= 1 ? across : across * options.aspect;
        const scaledDown = options.aspect >= 1 ? down / options.aspect : down;
        const sourceRatio = scaledAcross / scaledDown;
        let width = frame.width;
        let height = frame.height;
        if (sourceRatio >= frame.width / frame.height)
            height = Math.round(frame.width / sourceRatio);
        else
            width = Math.round(frame.height * sourceRatio);
        return { x: Math.floor((frame.width - width) / 2), y: Math.floor((frame.height - height) / 2), width, height };
    }

    // The part of the source a run uses: all of it, or with -o the first
    // lines in the file's order (a BMP stores its bottom line first), as
    // many pixels of each as the frame holds.
    function sourceCrop(source, options) {
        if (!options.original)
            return { x: 0, y: 0, width: source.width, height: source.height };
        const turned = options.turn !== null;
        const width = Math.min(source.width, turned ? 480 : 640);
        const height = Math.min(source.height, turned ? 640 : 480);
        return { x: 0, y: source.bottomUp ? source.height - height : 0, width, height };
    }

    // The source under the screen, turned and placed as the run placed it,
    // in a canvas over the same part of the frame; the split shows its left
    // side.
    function drawSource(placed) {
        const canvas = byId("source-view");
        const run = state.lastRun;
        const show = view.compare && state.source !== null && state.bitmap !== null && run !== null;
        canvas.hidden = !show;
        byId("split").hidden = !show;
        if (!show)
            return;
        placeCanvas(canvas, placed);
        const context = canvas.getContext("2d");
        const bitmap = state.bitmap;
        context.fillStyle = "#ffffff";
        context.fillRect(0, 0, canvas.width, canvas.height);
        const spot = placedSource(state.source, bitmap, run.placement);
        const crop = sourceCrop(state.source, run.placement);
        const unitX = placed.width / bitmap.width;
        const unitY = placed.height / bitmap.height;
        const x = spot.x * unitX - (placed.shown.left - placed.left);
        const y = spot.y * unitY - (placed.shown.top - placed.top);
        const width = spot.width * unitX;
        const height = spot.height * unitY;
        context.save();
        context.imageSmoothingEnabled = true;
        context.imageSmoothingQuality = "high";
        if (run.placement.turn === "-r") {
            context.translate(x + width, y);
            context.rotate(Math.PI / 2);
            context.drawImage(state.source.image, crop.x, crop.y, crop.width, crop.height, 0, 0, height, width);
        } else if (run.placement.turn === "-l") {
            context.translate(x, y + height);
            context.rotate(-Math.PI / 2);
            context.drawImage(state.source.image, crop.x, crop.y, crop.width, crop.height, 0, 0, height, width);
        } else {
            context.drawImage(state.source.image, crop.x, crop.y, crop.width, crop.height, x, y, width, height);
        }
        context.restore();
        placeSplit(placed);
    }

    function placeSplit(placed) {
        const split = byId("split");
        const at = view.split * placed.frameWidth;
        split.style.left = at + "px";
        const percent = Math.round(view.split * 100);
        split.setAttribute("aria-valuenow", String(percent));
        split.setAttribute("aria-valuetext", `source on the left ${percent} %`);
        // The source canvas shows only what lies left of the split.
        const canvas = byId("source-view");
        const canvasLeft = (placed.origin.x + placed.shown.left) / placed.ratio;
        const canvasWidth = placed.shown.width / placed.ratio;
        const visible = Math.min(Math.max(at - canvasLeft, 0), canvasWidth);
        canvas.style.clipPath = `inset(0 ${canvasWidth - visible}px 0 0)`;
    }

    function describeZoom(placed) {
        const picture = placed.picture;
        setText(byId("preview-size"), state.bitmap
            ? `${picture.width} × ${picture.height} pixels, zoom ${placed.scale.toFixed(2)}` : "");
    }

    function redraw() {
        const placed = layoutScreen();
        view.placed = placed;
        if (state.bitmap)
            drawBitmap(state.bitmap, placed);
        else
            drawEmptyScreen(placed);
        drawSource(placed);
        describeZoom(placed);
    }

    // Zoom by a factor about a point of the frame (CSS pixels from its top
    // left), keeping the palmtop pixel under it in place.
    function zoomAbout(pointX, pointY, factor) {
        const placed = view.placed;
        if (!placed || !state.bitmap)
            return;
        const scale = Math.min(MAX_SCALE, Math.max(minimumScale(placed.picture, placed.frameWidth), placed.scale * factor));
        const applied = scale / placed.scale;
        view.panX = pointX - (pointX - view.panX) * applied;
        view.panY = pointY - (pointY - view.panY) * applied;
        view.scale = scale;
        view.mode = "free";
        for (const input of document.querySelectorAll('input[name="zoom"]'))
            input.checked = false;
        redraw();
    }

    function panBy(dx, dy) {
        if (!view.placed)
            return;
        view.panX += dx;
        view.panY += dy;
        redraw();
    }

    function setZoomMode(mode) {
        view.mode = mode;
        view.panX = 0;
        view.panY = 0;
        redraw();
    }

    // Wheel and pinch zoom, drag to pan: one pointer moves the picture, two
    // zoom about their middle. The split is dragged by its own handle.
    function connectScreenPointer() {
        const frame = byId("preview-frame");
        const pointers = new Map();
        let pinch = null;
        const framePoint = (event) => {
            const box = frame.getBoundingClientRect();
            return [event.clientX - box.left, event.clientY - box.top];
        };
        frame.addEventListener("wheel", (event) => {
            if (!state.bitmap)
                return;
            event.preventDefault();
            const [x, y] = framePoint(event);
            zoomAbout(x, y, event.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP);
        }, { passive: false });
        const pinchOf = () => {
            const [a, b] = Array.from(pointers.values());
            return { distance: Math.hypot(a[0] - b[0], a[1] - b[1]), middle: [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2] };
        };
        frame.addEventListener("pointerdown", (event) => {
            if (event.target === byId("split"))
                return;
            frame.setPointerCapture(event.pointerId);
            pointers.set(event.pointerId, framePoint(event));
            pinch = pointers.size === 2 ? pinchOf() : null;
        });
        frame.addEventListener("pointermove", (event) => {
            if (!pointers.has(event.pointerId))
                return;
            const before = pointers.get(event.pointerId);
            const now = framePoint(event);
            pointers.set(event.pointerId, now);
            if (pointers.size === 1) {
                panBy(now[0] - before[0], now[1] - before[1]);
                return;
            }
            const current = pinchOf();
            if (pinch && pinch.distance > 0) {
                panBy(current.middle[0] - pinch.middle[0], current.middle[1] - pinch.middle[1]);
                zoomAbout(current.middle[0], current.middle[1], current.distance / pinch.distance);
            }
            pinch = current;
        });
        const release = (event) => {
            pointers.delete(event.pointerId);
            pinch = null;
        };
        frame.addEventListener("pointerup", release);
        frame.addEventListener("pointercancel", release);

        const split = byId("split");
        const moveSplit = (share) => {
            view.split = Math.min(1, Math.max(0, share));
            if (view.placed)
                placeSplit(view.placed);
        };
        split.addEventListener("pointerdown", (event) => {
            split.setPointerCapture(event.pointerId);
            event.stopPropagation();
        });
        split.addEventListener("pointermove", (event) => {
            if (!split.hasPointerCapture(event.pointerId))
                return;
            const box = frame.getBoundingClientRect();
            moveSplit((event.clientX - box.left) / box.width);
        });
        split.addEventListener("keydown", (event) => {
            const steps = { ArrowLeft: -0.05, ArrowDown: -0.05, ArrowRight: 0.05, ArrowUp: 0.05 };
            if (event.key in steps)
                moveSplit(view.split + steps[event.key]);
            else if (event.key === "Home")
                moveSplit(0);
            else if (event.key === "End")
                moveSplit(1);
            else
                return;
            event.preventDefault();
        });
    }

    // ---- the source as the browser shows it ------------------------------

    // A BMP whose height field is positive stores its bottom line first
    // (the OS/2 header's is unsigned: always so).
    function storesBottomFirst(bytes) {
        if (bytes.length < 26 || bytes[0] !== 0x42 || bytes[1] !== 0x4D)
            return false;
        const fields = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const headerSize = fields.getUint32(14, true);
        return headerSize === 12 || fields.getInt32(22, true) > 0;
    }

    // The source as the browser decodes it for display, once it is to be
    // compared (a photograph decoded is tens of megabytes: not kept for
    // nothing). sourceOf: the file decoded or being decoded.
    async function decodeSource() {
        const file = state.picture;
        if (!view.compare || !file || state.sourceOf === file)
            return;
        state.source?.image.close?.();
        state.source = null;
        state.sourceFailed = false;
        state.sourceOf = file;
        let image = null;
        try {
            image = await createImageBitmap(file);
        } catch {
            image = null;
        }
        if (file !== state.picture) {
            image?.close?.();
            return;
        }
        if (image) {
            const head = new Uint8Array(await file.slice(0, 32).arrayBuffer());
            state.source = { image, width: image.width, height: image.height, bottomUp: storesBottomFirst(head) };
        } else {
            state.sourceFailed = true;
        }
        updateCompareControl();
        redraw();
    }

    function updateCompareControl() {
        const button = byId("compare");
        button.disabled = state.picture === null;
        button.setAttribute("aria-pressed", String(view.compare));
        const note = byId("source-note");
        const unshown = view.compare && state.sourceFailed;
        note.hidden = !unshown;
        note.textContent = unshown
            ? `This browser cannot show ${state.picture.name} itself; the screen shows dithra's conversion of it.` : "";
    }

    // ---- runs -------------------------------------------------------------

    // A run in a worker made from the page's own text: dithra.js's factory
    // and conversion_worker.js, both loaded as scripts already, so nothing
    // is fetched that a page from a local folder may not fetch.
    function workerSource() {
        return [
            "\"use strict\";",
            "var _scriptDir;",
            "var createDithraModule = (" + createDithraModule.toString() + ");",
            dithraFactoryOf.toString(),
            dithraConversionWorker.toString(),
            "dithraConversionWorker(self, createDithraModule);",
        ].join("\n");
    }

    function startWorker() {
        const url = URL.createObjectURL(new Blob([workerSource()], { type: "text/javascript" }));
        try {
            return new Worker(url);
        } finally {
            // The worker has its script once it is constructed.
            setTimeout(() => URL.revokeObjectURL(url), 0);
        }
    }

    // Where no worker starts, the same code runs here, its messages passed
    // through timers: the page then waits while it converts, but each run
    // is delayed a frame, so the busy sign is drawn first.
    function startInPage() {
        const page = { onmessage: null, onerror: null };
        const inside = {
            onmessage: null,
            postMessage(message) {
                setTimeout(() => page.onmessage?.({ data: message }), 0);
            },
        };
        page.postMessage = (message) => {
            requestAnimationFrame(() => setTimeout(() => inside.onmessage?.({ data: message }), 0));
        };
        page.terminate = () => {};
        dithraConversionWorker(inside, createDithraModule);
        return page;
    }

    // A plain loop: a mapping function called for each of the 343,000
    // bytes takes a tenth of a second.
    function decodeBase64(text) {
        if (typeof Uint8Array.fromBase64 === "function")
            return Uint8Array.fromBase64(text);
        const binary = atob(text);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++)
            bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    function loadScript(name) {
        return new Promise((resolve, reject) => {
            const script = document.createElement("script");
            script.src = name;
            script.onload = resolve;
            script.onerror = () => reject(new Error(name + " is missing: build the page with the web preset"));
            document.head.appendChild(script);
        });
    }

    // A module's WebAssembly compiled once, here: from the host while it
    // downloads, or, from a local folder, out of its base64 copy (a script
    // that sets window[variable]).
    async function compileWasm(name, copy, variable) {
        if (location.protocol !== "file:") {
            try {
                return await WebAssembly.compileStreaming(fetch(name));
            } catch {
                // A host that sends it as another type: compiled whole.
                const response = await fetch(name);
                return WebAssembly.compile(await response.arrayBuffer());
            }
        }
        await loadScript(copy);
        const bytes = decodeBase64(window[variable]);
        window[variable] = null;
        return WebAssembly.compile(bytes);
    }

    // The full module, for the files the first-load one cannot convert as
    // the command line does: its loader and its WebAssembly, fetched once
    // when a worker first asks; the worker gets the loader's factory as
    // text (a worker made from the page's text cannot load a script from a
    // local folder).
    let fullModule = null;
    function loadFullModule() {
        if (fullModule === null) {
            state.fullModule = "loading";
            fullModule = Promise.all([
                typeof createDithraFullModule === "function" ? Promise.resolve() : loadScript("dithra-full.js"),
                compileWasm("dithra-full.wasm", "dithra-full-wasm.js", "dithraFullWasmBase64"),
            ]).then(([, wasm]) => {
                state.fullModule = "loaded";
                return { source: createDithraFullModule.toString(), wasm };
            });
            fullModule.catch((error) => {
                state.fullModule = "failed: " + String(error.message || error);
            });
        }
        return fullModule;
    }

    // The runs in flight and asked for: at most one in the worker at a time;
    // the newest request waits for it and replaces any older one waiting.
    // A result is shown only when no newer request was made meanwhile. The
    // worker starts while dithra.wasm is still compiled (wasm: a promise of
    // the compiled module). workerOnly: a worker that cannot start is not
    // replaced by the page's own thread (a list's extra workers: the main
    // view's converts what they leave).
    function createRunner(wasm, workerOnly = false) {
        const runner = {
            kind: "worker",
            port: null,
            ready: null,
            nextId: 0,
            inFlight: null,     // the id of the run the worker has
            latest: null,       // {id, params, placement, sent}
            files: [],
            startSent: false,   // "start" posted to the worker of now: files may follow it
            superseded: 0,
            timers: new Map(),  // the benchmark's timed runs, by id
            pending: new Map(), // the list's plans and pictures asked for, by id: {resolve, message}
        };
        let readyResolve;
        let readyReject;
        runner.ready = new Promise((resolve, reject) => {
            readyResolve = resolve;
            readyReject = reject;
        });

        // The worker takes its messages in order and can read files only
        // once started: the files go after "start", which waits for the
        // WebAssembly to compile (and, after a crash, to a new worker).
        const connect = (port) => {
            runner.port = port;
            runner.startSent = false;
            port.onmessage = (event) => receive(event.data);
            wasm.then((compiled) => {
                port.postMessage({ type: "start", wasm: compiled });
                runner.startSent = true;
                if (runner.files.length > 0)
                    port.postMessage({ type: "files", files: runner.files });
            }, (error) => readyReject(error));
        };

        // The page's own thread takes over when the worker cannot start.
        const fallBack = (why) => {
            runner.port?.terminate();
            if (workerOnly) {
                readyReject(new Error(why));
                return;
            }
            runner.kind = "page";
            runner.fallbackReason = why;
            connect(startInPage());
            if (runner.inFlight !== null) {
                runner.inFlight = null;
                dispatch();
            }
        };

        let started = false;
        const receive = (message) => {
            switch (message.type) {
            case "ready":
                // A worker started again after a crash is asked again what
                // the one before left unanswered.
                if (started) {
                    for (const { message: asked } of runner.pending.values())
                        runner.port.postMessage(asked);
                }
                started = true;
                runner.methods = message.methods;
                Object.assign(palmtop, message.palmtop);
                readyResolve(runner.kind);
                dispatch();
                break;
            case "failed":
                if (!started && runner.kind === "worker")
                    fallBack(message.message);
                else
                    readyReject(new Error(message.message));
                break;
            case "result":
                finish(message);
                break;
            case "crashed":
                if (runner.pending.has(message.id)) {
                    runner.pending.get(message.id).resolve({ exitCode: -1, console: "", written: [], crashed: message.message });
                    runner.pending.delete(message.id);
                } else {
                    finish({ id: message.id, exitCode: -1, console: "", written: [], crashed: message.message });
                }
                // The module's memory is not to be trusted after a trap.
                runner.port.terminate();
                connect(runner.kind === "worker" ? startWorker() : startInPage());
                break;
            case "load-full":
                loadFullModule().then((full) => runner.port.postMessage({ type: "full", ...full }),
                    (error) => runner.port.postMessage({ type: "full", error: String(error.message || error) }));
                break;
            case "planned":
            case "converted": {
                const asked = runner.pending.get(message.id);
                runner.pending.delete(message.id);
                asked?.resolve(message);
                break;
            }
            case "times": {
                const resolve = runner.timers.get(message.id);
                runner.timers.delete(message.id);
                resolve?.(message.times);
                break;
            }
            default:
                break;
            }
        };

        const finish = (message) => {
            runner.inFlight = null;
            if (runner.latest && message.id === runner.latest.id)
                showResult(runner.latest, message);
            else
                runner.superseded += 1;
            dispatch();
        };

        const dispatch = () => {
            const wanted = runner.latest;
            if (!started || runner.inFlight !== null || !wanted || wanted.sent)
                return;
            wanted.sent = true;
            runner.inFlight = wanted.id;
            runner.port.postMessage({ type: "run", id: wanted.id, params: wanted.params });
        };

        runner.setFiles = (files) => {
            runner.files = files;
            if (runner.startSent)
                runner.port.postMessage({ type: "files", files });
        };
        runner.request = (params, placement) => {
            runner.nextId += 1;
            runner.latest = { id: runner.nextId, params, placement, sent: false };
            dispatch();
            return runner.nextId;
        };
        // What a list asks, answered in turn between the main view's runs.
        const ask = (message) => new Promise((resolve) => {
            runner.nextId += 1;
            const asked = { ...message, id: runner.nextId };
            runner.pending.set(asked.id, { resolve, message: asked });
            runner.port.postMessage(asked);
        });
        runner.plan = (entries, dosNames) => ask({ type: "plan", entries, dosNames });
        runner.convert = (files, params) => ask({ type: "convert", files, params });
        runner.busy = () => runner.inFlight !== null || (runner.latest !== null && !runner.latest.sent);
        runner.stop = () => runner.port?.terminate();
        runner.time = (params, count, keep) => new Promise((resolve) => {
            runner.nextId += 1;
            runner.timers.set(runner.nextId, resolve);
            runner.port.postMessage({ type: "time", id: runner.nextId, params, count, keep });
        });

        let port = null;
        try {
            port = typeof Worker === "function" ? startWorker() : null;
        } catch (error) {
            port = null;
            runner.fallbackReason = String(error.message || error);
        }
        if (port) {
            port.onerror = (event) => {
                if (!started) {
                    event.preventDefault?.();
                    fallBack(event.message || "the worker did not start");
                }
            };
            connect(port);
        } else {
            runner.kind = "page";
            connect(startInPage());
        }
        return runner;
    }

    function inputFiles() {
        const files = [[state.picture.name, state.picture]];
        if (state.sizeFile)
            files.push([state.sizeFile.name, state.sizeFile]);
        return files;
    }

    // The main view and the list converted with the options as they are now.
    function changeOptions() {
        requestRun();
        runBatch();
    }

    // A run for the controls as they are now; the busy sign shows if it
    // takes longer than a frame.
    let busyTimer = null;
    function requestRun() {
        saveSettings();
        // The parameters wait for the module's methods (-d).
        if (!state.runner || !state.picture || byId("opt-d").options.length === 0)
            return;
        state.runner.request(commandParameters(), placementOptions());
        if (busyTimer === null)
            busyTimer = setTimeout(showBusy, BUSY_DELAY_MS);
    }

    function showBusy() {
        busyTimer = null;
        if (!state.runner.busy())
            return;
        byId("busy").hidden = false;
        byId("preview-frame").setAttribute("aria-busy", "true");
    }

    function hideBusy() {
        if (busyTimer !== null) {
            clearTimeout(busyTimer);
            busyTimer = null;
        }
        byId("busy").hidden = true;
        byId("preview-frame").removeAttribute("aria-busy");
    }

    // The console as the command line prints it, the bell left out; the
    // error line (the one with the bell) also stands under the screen by
    // itself.
    function errorLineOf(text) {
        const line = text.split("\r\n").find((entry) => entry.includes("\x07"));
        return line ? line.replace(/\x07/g, "").trim() : "";
    }

    function showResult(request, message) {
        const written = message.written.length > 0 ? message.written[message.written.length - 1] : null;
        const outcome = {
            id: request.id,
            params: request.params,
            placement: request.placement,
            exitCode: message.exitCode,
            console: message.console,
            pcxName: written ? written[0] : null,
            pcx: written ? written[1] : null,
            convertMs: message.convertMs,
            module: message.module,
            replayed: message.replayed,
        };
        const ok = outcome.exitCode === 0 && outcome.pcx !== null;
        state.bitmap = ok ? decodePcx(outcome.pcx) : null;
        state.lastRun = outcome;
        hideBusy();

        setText(byId("command-line"), "dithra " + outcome.params.map(shellQuote).join(" "));
        setText(byId("console"), outcome.console.replace(/\r\n/g, "\n").replace(/\x07/g, ""));
        const error = message.crashed ? "The conversion stopped: " + message.crashed : errorLineOf(outcome.console);
        setText(byId("error"), error);
        const drawStarted = performance.now();
        redraw();
        outcome.drawMs = performance.now() - drawStarted;

        const download = byId("download");
        download.disabled = !ok;
        setText(download, ok ? "Download " + outcome.pcxName : "Download the PCX file");
        // One line for a screen reader per result: the outcome or the error.
        byId("announce").textContent = ok
            ? `${outcome.params[0]} converted: ${outcome.pcxName}, ${state.bitmap.width} × ${state.bitmap.height} pixels`
            : error;
        state.runs += 1;
        document.body.dataset.runs = String(state.runs);
    }

    // ---- files ----------------------------------------------------------

    function isSizeFile(name) {
        return /\.fal$/i.test(name);
    }

    function isQ0(name) {
        return /\.q0$/i.test(name);
    }

    function baseName(name) {
        const dot = name.lastIndexOf(".");
        return (dot > 0 ? name.slice(0, dot) : name).toLowerCase();
    }

    function folderOf(path) {
        return path.slice(0, path.lastIndexOf("/") + 1);
    }

    // A Q0 picture's size file is the .fal of its own name (any case) in its
    // own folder, as the command line finds it; no other .fal is handed to
    // the run. path: where the picture lies among the files given (a
    // picture given by itself lies at their top, with the .fal files given
    // by themselves).
    function pairedSizeFile(picture, path = picture?.name) {
        if (!picture || !isQ0(picture.name))
            return null;
        const folder = folderOf(path);
        const candidates = folder === "" ? state.sizeFiles
            : (state.batch?.sizeFiles ?? []).filter((entry) => folderOf(entry.path) === folder).map((entry) => entry.file);
        return candidates.find((file) => baseName(file.name) === baseName(picture.name)) ?? null;
    }

    function describePicked() {
        let text = "No picture yet.";
        const picture = state.picture;
        if (picture) {
            text = picture.name + " (" + picture.size + " bytes)";
            if (isQ0(picture.name)) {
                text += state.sizeFile ? ", size file " + state.sizeFile.name
                    : ": a Q0 picture needs its size file " + baseName(picture.name) + ".fal too";
            }
        }
        const lastSizeFile = state.sizeFiles[state.sizeFiles.length - 1];
        if (lastSizeFile && lastSizeFile !== state.sizeFile && !state.batch)
            text += ` ${lastSizeFile.name} is kept for the .Q0 picture of its name.`;
        if (state.batch)
            text += ` One of ${state.batch.given} files given together: the list under the screen has them all.`;
        byId("picked").textContent = text;
    }

    function fillField(input, files) {
        try {
            const transfer = new DataTransfer();
            for (const file of files)
                transfer.items.add(file);
            input.files = transfer.files;
        } catch {
            // A browser that cannot set a file field: the note under the
            // fields still names the files.
        }
    }

    // Files picked, dropped or pasted (entries: {file, path, walked}: where
    // it lies among them, and whether it came from a folder): one picture is
    // converted in the main view; several, or a folder, are all converted,
    // in the list under the screen, the first also in the main view. A
    // .fal waits for the Q0 of its name. The file fields then name what the
    // main view converts, however it came: the picture in the first, its
    // size file in the second (a field the user has just filled is left as
    // it is).
    function takeEntries(entries, fromField = null) {
        const loose = entries.filter((entry) => !entry.walked);
        const pictures = loose.filter((entry) => !isSizeFile(entry.file.name));
        for (const { file } of loose.filter((entry) => isSizeFile(entry.file.name))) {
            state.sizeFiles = state.sizeFiles.filter((kept) => kept.name.toLowerCase() !== file.name.toLowerCase());
            state.sizeFiles.push(file);
        }
        const walked = entries.filter((entry) => entry.walked);
        if (pictures.length + walked.length > 1 || walked.length > 0) {
            takeBatch(pictures, walked, fromField);
            return;
        }
        if (pictures.length > 0) {
            leaveBatch();
            openPicture(pictures[0].file, pictures[0].path, fromField);
        } else {
            openPicture(state.picture, state.picturePath, fromField, false);
        }
    }

    function takeFiles(fileList, fromField = null) {
        takeEntries(Array.from(fileList).map((file) => ({ file, path: file.name, walked: false })), fromField);
    }

    // The main view's picture (path: where it lies among the files given),
    // with the size file paired with it.
    function openPicture(picture, path, fromField = null, changed = true) {
        state.picture = picture;
        state.picturePath = path;
        state.sizeFile = pairedSizeFile(picture, path);
        if (fromField !== "picture-file")
            fillField(byId("picture-file"), state.picture ? [state.picture] : []);
        if (fromField !== "size-file")
            fillField(byId("size-file"), state.sizeFile ? [state.sizeFile] : []);
        describePicked();
        if (!state.picture)
            return;
        if (changed) {
            state.source?.image.close?.();
            state.source = null;
            state.sourceFailed = false;
            state.sourceOf = null;
            decodeSource();
            updateCompareControl();
        }
        state.runner?.setFiles(inputFiles());
        requestRun();
    }

    // ---- many pictures ----------------------------------------------------

    // The list of many pictures is page_batch.js's, loaded when first
    // needed.
    let batchList = null;
    function loadBatchList() {
        if (batchList === null) {
            batchList = (typeof dithraBatchList === "function" ? Promise.resolve() : loadScript("page_batch.js"))
                .then(() => dithraBatchList({
                    state, palmtop, byId, setText, fillField, isSizeFile, folderOf, pairedSizeFile, openPicture,
                    optionParameters, errorLineOf, decodePcx, loadScript, saveBlob, takeEntries, ready, listRunners,
                }));
            batchList.catch((error) => {
                batchList = null;
                byId("picked").textContent = String(error.message || error);
            });
        }
        return batchList;
    }

    // The workers that convert a list: as many as the machine has cores,
    // up to MAX_LIST_WORKERS (each holds a run's memory), besides the main
    // view's, which stays free for it; started for a list and stopped with
    // it. Where the page converts on its own thread, the main view's
    // runner converts the list too.
    function listRunners(count) {
        if (state.runner.kind !== "worker")
            return [state.runner];
        const wanted = Math.max(1, Math.min(count, navigator.hardwareConcurrency || 1, state.listWorkerLimit));
        while (state.listRunners.length < wanted)
            state.listRunners.push(createRunner(state.wasm, true));
        return state.listRunners.slice(0, wanted);
    }

    function stopListRunners() {
        for (const runner of state.listRunners)
            runner.stop();
        state.listRunners = [];
    }

    function takeBatch(pictures, walked, fromField) {
        loadBatchList().then((list) => list.takeBatch(pictures, walked, fromField), () => undefined);
    }

    function runBatch() {
        if (state.batch)
            loadBatchList().then((list) => list.runBatch(), () => undefined);
    }

    function leaveBatch() {
        if (!state.batch)
            return;
        state.batch.generation += 1;
        state.batch = null;
        byId("batch").hidden = true;
        byId("batch-list").replaceChildren();
        fillField(byId("folder-file"), []);
        stopListRunners();
    }

    // A drop that holds a folder is walked; its entries are taken now:
    // the drop's items are gone once its handler has returned.
    function takeDroppedFolders(transfer) {
        const entries = Array.from(transfer.items ?? []).map((item) => item.webkitGetAsEntry?.() ?? null);
        if (!entries.some((entry) => entry?.isDirectory))
            return false;
        loadBatchList().then((list) => list.takeDropped(entries), () => undefined);
        return true;
    }

    function download() {
        const outcome = state.lastRun;
        if (!outcome || !outcome.pcx)
            return;
        saveBlob(new Blob([outcome.pcx], { type: "image/x-pcx" }), outcome.pcxName);
    }

    function saveBlob(blob, name) {
        const url = URL.createObjectURL(blob);
        const link = document.createElement("a");
        link.href = url;
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
    }

    // A picture pasted from the clipboard may come without a name: it gets
    // one after its type, which the command line then shows.
    function namedPaste(file) {
        if (file.name)
            return file;
        const kind = (file.type.split("/")[1] || "bin").replace("jpeg", "jpg");
        return new File([file], "pasted." + kind, { type: file.type });
    }

    // ---- controls -------------------------------------------------------

    // The number of decimals of a slider's step: its value is written so,
    // 1.2 and not 1.2000000000000002.
    function stepDecimals(range) {
        const step = range.step.split(".");
        return step.length > 1 ? step[1].length : 0;
    }

    // The slider follows its number field, and a screen reader reads the
    // field's text.
    function syncRange(letter) {
        const number = byId("opt-" + letter);
        const range = byId("opt-" + letter + "-range");
        if (number.value !== "")
            range.value = number.value;
        range.setAttribute("aria-valuetext", number.value === "" ? number.dataset.default : number.value);
    }

    function connectControls() {
        for (const letter of SLIDERS) {
            const number = byId("opt-" + letter);
            const range = byId("opt-" + letter + "-range");
            range.addEventListener("input", () => {
                number.value = String(Number(Number(range.value).toFixed(stepDecimals(range))));
                range.setAttribute("aria-valuetext", number.value);
                changeOptions();
            });
            number.addEventListener("input", () => {
                syncRange(letter);
                changeOptions();
            });
        }
        for (const input of document.querySelectorAll('#controls input[type="checkbox"], input[name="turn"]'))
            input.addEventListener("change", changeOptions);
        byId("opt-d").addEventListener("change", () => {
            state.method = byId("opt-d").value;
            updateLinearControl();
            changeOptions();
        });
        byId("defaults").addEventListener("click", restoreDefaults);
        // A list's names are a setting too (the list itself converts again
        // on the change, in page_batch.js).
        byId("dos-names").addEventListener("change", saveSettings);
        for (const input of document.querySelectorAll('input[name="zoom"]'))
            input.addEventListener("change", () => setZoomMode(input.value));
        byId("compare").addEventListener("click", () => {
            view.compare = !view.compare;
            updateCompareControl();
            decodeSource();
            redraw();
        });
        // A redraw when the frame's size changes, not when a drawing
        // left it as it was.
        new ResizeObserver(() => {
            const frame = byId("preview-frame").getBoundingClientRect();
            if (!view.placed || frame.width !== view.placed.frameBox.width || frame.height !== view.placed.frameBox.height)
                redraw();
        }).observe(byId("preview-frame"));
        window.addEventListener("resize", redraw);
        connectScreenPointer();

        byId("picture-file").addEventListener("change", (event) => takeFiles(event.target.files, "picture-file"));
        byId("size-file").addEventListener("change", (event) => takeFiles(event.target.files, "size-file"));
        byId("folder-file").addEventListener("change", (event) => {
            const files = event.target.files;
            loadBatchList().then((list) => list.takeFolderField(files), () => undefined);
        });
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
            const transfer = event.dataTransfer;
            if (!transfer)
                return;
            // A folder among the things dropped is walked; files alone are
            // taken as they are.
            if (!takeDroppedFolders(transfer) && transfer.files.length > 0)
                takeFiles(transfer.files);
        });
        document.addEventListener("paste", (event) => {
            const files = Array.from(event.clipboardData?.files ?? []);
            if (files.length === 0)
                return;
            event.preventDefault();
            takeFiles(files.map(namedPaste));
        });
        document.addEventListener("keydown", (event) => {
            if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey)
                return;
            const key = event.key.toLowerCase();
            if (key === "o") {
                event.preventDefault();
                byId("picture-file").click();
            } else if (key === "s") {
                event.preventDefault();
                if (state.batch)
                    loadBatchList().then((list) => list.downloadAll(), () => undefined);
                else
                    download();
            }
        });
    }

    // Installed and used offline: the manifest, and the files kept by a
    // service worker, where the page is served (a page from a folder has no
    // use for them, and may not read the manifest).
    function registerServiceWorker() {
        if (!/^https?:$/.test(location.protocol))
            return;
        const manifest = document.createElement("link");
        manifest.rel = "manifest";
        manifest.href = "manifest.webmanifest";
        document.head.appendChild(manifest);
        if (!("serviceWorker" in navigator))
            return;
        navigator.serviceWorker.register("service_worker.js").catch(() => {
            // Refused (a private window): the page works as before, online.
        });
    }

    // ---- for the tests and the benchmark --------------------------------

    // Times of repeated conversions of the current picture with the
    // current options (in the worker, in ms): whole, or (keep) from the
    // lines a first run kept; and of repeated redraws.
    function timeConversions(count, keep = false) {
        return state.runner.time(commandParameters(), count, keep);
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

    // ---- start ------------------------------------------------------------

    // The module first: it compiles and the worker starts while the page
    // sets itself up.
    const ready = (typeof createDithraModule === "function"
        ? (() => {
            state.wasm = compileWasm("dithra.wasm", "dithra-wasm.js", "dithraWasmBase64");
            state.runner = createRunner(state.wasm);
            return state.runner.ready;
        })()
        : Promise.reject(new Error("dithra.js is missing: build the page with the web preset")))
        .then((kind) => {
            listMethods(state.runner.methods);
            requestRun();
            document.body.dataset.ready = "yes";
            document.body.dataset.runner = kind;
            registerServiceWorker();
        })
        .catch((error) => {
            byId("error").textContent = String(error.message || error);
        });

    connectControls();
    // A reloaded page may keep the controls' earlier state; the remembered
    // settings come over it.
    restoreSettings();
    updateLinearControl();
    if (window.matchMedia(FIT_BY_DEFAULT).matches) {
        byId("zoom-fit").checked = true;
        view.mode = "fit";
    } else {
        view.mode = byId("zoom-fit").checked ? "fit" : "one";
    }
    redraw();
    // A browser may keep what the file fields held when the page is loaded
    // again: the page converts what they name.
    const keptFiles = [...byId("picture-file").files, ...byId("size-file").files];
    if (keptFiles.length > 0)
        takeFiles(keptFiles);

    window.dithraPage = {
        ready,
        lastRun: () => state.lastRun,
        screen: () => view.placed && {
            ratio: view.placed.ratio, scale: view.placed.scale, mode: view.mode,
            left: view.placed.left, top: view.placed.top, width: view.placed.width, height: view.placed.height,
            shown: { ...view.placed.shown }, frameWidth: view.placed.frameWidth, frameHeight: view.placed.frameHeight,
        },
        runner: () => ({ kind: state.runner?.kind, superseded: state.runner?.superseded, requested: state.runner?.nextId,
            fallbackReason: state.runner?.fallbackReason, fullModule: state.fullModule }),
        timeConversions,
        timeRedraws,
        // The benchmark's: at most this many workers for the next lists.
        limitListWorkers: (count) => {
            state.listWorkerLimit = count;
        },
    };
})();

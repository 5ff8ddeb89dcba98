// What the page's tests and its benchmark share: the pictures they convert
// (made by the native build's make_testcard), the native program's own run
// of the same conversion, Debian's Chromium or Firefox started headless, and
// a PNG reader for their screenshots.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const REPO_DIR = path.resolve(WEB_DIR, "..");

// The folders the tests need, from the command line (--page DIR --native
// DIR) or the environment, else the preset's places; and the browser
// (--browser chromium|firefox, Chromium by default).
export function settings(argv = process.argv.slice(2)) {
    const option = (name) => {
        const at = argv.indexOf("--" + name);
        return at >= 0 ? argv[at + 1] : undefined;
    };
    const page = option("page") ?? process.env.DITHRA_WEB_PAGE ?? path.join(REPO_DIR, "build/web/page");
    const native = option("native") ?? process.env.DITHRA_NATIVE_BUILD ?? path.join(REPO_DIR, "build/default");
    const result = {
        page: path.resolve(page),
        program: path.resolve(native, "dithra"),
        testcard: path.resolve(native, "tools/make_testcard"),
        screenshot: option("screenshot"),
        browser: option("browser") ?? "chromium",
    };
    if (!BROWSERS.includes(result.browser))
        throw new Error(`--browser ${result.browser}: one of ${BROWSERS.join(", ")}`);
    for (const file of [path.join(result.page, "index.html"), path.join(result.page, "dithra.js"), path.join(result.page, "dithra.wasm"),
        result.program, result.testcard]) {
        if (!fs.existsSync(file))
            throw new Error(`${file} is missing: build the web preset and the native one (cmake --workflow --preset test) first`);
    }
    return result;
}

// One of the page's modules under Node ("dithra" or "dithra-full"): its
// loader, handed the .wasm's bytes (the loader would fetch() them, and
// Node's fetch() reads no file paths).
export function loadModule(config, name = "dithra") {
    const factory = createRequire(import.meta.url)(path.join(config.page, name + ".js"));
    return factory({ wasmBinary: fs.readFileSync(path.join(config.page, name + ".wasm")) });
}

export function temporaryFolder(prefix) {
    return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// make_testcard WIDTH HEIGHT BITS|q0 OUT; a Q0 card comes with its .fal.
export function makeTestcard(config, folder, name, width, height, kind) {
    const out = path.join(folder, name);
    execFileSync(config.testcard, [String(width), String(height), String(kind), out]);
    return out;
}

// make_testcard's 24-bit card at that size with a camera's grain: its
// pixels top line first, red, green, blue, for a PNG whose decode costs
// what a photograph's does, not a flat card's. The card's BMP is made in
// folder and removed again.
export function grainyCardRgb(config, folder, width, height) {
    const bmpPath = makeTestcard(config, folder, `grain-${width}x${height}-source.bmp`, width, height, 24);
    const bmp = fs.readFileSync(bmpPath);
    fs.rmSync(bmpPath);
    const offset = bmp.readUInt32LE(10);
    const stride = Math.ceil(width * 3 / 4) * 4;
    const rgb = new Uint8Array(width * height * 3);
    let noise = 12345;
    for (let y = 0; y < height; y++) {
        // A BMP stores its bottom line first, blue first.
        const line = offset + (height - 1 - y) * stride;
        for (let x = 0; x < width; x++) {
            noise = (noise * 1103515245 + 12345) >>> 0;
            const grain = ((noise >>> 16) & 15) - 8;
            for (let c = 0; c < 3; c++)
                rgb[(y * width + x) * 3 + c] = Math.min(255, Math.max(0, bmp[line + x * 3 + 2 - c] + grain));
        }
    }
    return rgb;
}

// The native program in a folder of its own holding the given files, as a
// user would run it there: its console bytes, exit code and the files it
// wrote.
export function runNative(config, files, params) {
    const folder = temporaryFolder("dithra-native-");
    for (const [name, bytes] of files)
        fs.writeFileSync(path.join(folder, name), bytes);
    const before = new Set(fs.readdirSync(folder));
    const run = spawnSync(config.program, params, { cwd: folder, env: { ...process.env, LC_ALL: "C.UTF-8" } });
    const written = fs.readdirSync(folder).filter((name) => !before.has(name))
        .map((name) => [name, fs.readFileSync(path.join(folder, name))]);
    fs.rmSync(folder, { recursive: true, force: true });
    return { console: run.stdout.toString("utf8"), exitCode: run.status, files: written };
}

export const BROWSERS = ["chromium", "firefox"];

// The browser's program: the one CHROMIUM (or FIREFOX) names, else the
// first of Debian's names on PATH.
export function findBrowser(kind) {
    const variable = kind.toUpperCase();
    if (process.env[variable])
        return process.env[variable];
    const names = kind === "firefox" ? ["firefox-esr", "firefox"] : ["chromium", "chromium-browser"];
    for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate))
                return candidate;
        }
    }
    const package_ = kind === "firefox" ? "firefox-esr" : "chromium";
    throw new Error(`no ${names[0]} on PATH (apt-get install ${package_}, or set ${variable})`);
}

// Chromium through the DevTools protocol, Firefox through WebDriver BiDi
// (its own remote protocol; puppeteer-core speaks both and never fetches a
// browser of its own).
// preciseClock: Firefox's performance.now() to the microsecond, for the
// benchmark (by default it is rounded to a millisecond). fontSize: Firefox's
// default font size in CSS pixels, as a user sets it (Chromium takes it per
// page, through the DevTools protocol). protocolTimeout: how long one call
// may wait for a page (the benchmark's earlier page holds its thread for
// seconds at a time).
export async function launchBrowser(kind = "chromium", { preciseClock = false, fontSize = null, protocolTimeout = undefined } = {}) {
    const { default: puppeteer } = await import("puppeteer-core");
    const defaultViewport = { width: 1280, height: 1000, deviceScaleFactor: 1 };
    if (kind === "firefox") {
        return puppeteer.launch({
            browser: "firefox",
            executablePath: findBrowser(kind),
            headless: true,
            defaultViewport,
            protocolTimeout,
            // Nothing of the browser's own reaches out (puppeteer's profile
            // already turns off updates and safe browsing).
            extraPrefsFirefox: {
                // A finished download opens Firefox's downloads panel,
                // which takes the keyboard from the page being typed into.
                "browser.download.alwaysOpenPanel": false,
                "network.captive-portal-service.enabled": false,
                "network.connectivity-service.enabled": false,
                "browser.region.network.url": "",
                ...(preciseClock ? { "privacy.reduceTimerPrecision": false } : {}),
                ...(fontSize ? { "font.size.variable.x-western": fontSize, "font.size.monospace.x-western": Math.round(fontSize * 13 / 16) } : {}),
            },
        });
    }
    // Nothing of the browser's own reaches out: this page needs no network,
    // and a closed network makes the background connections fail noisily.
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--hide-scrollbars"];
    // Chromium refuses to start as root with its sandbox; users are not root.
    if (process.getuid?.() === 0)
        args.push("--no-sandbox");
    return puppeteer.launch({
        executablePath: findBrowser(kind),
        headless: true,
        args,
        defaultViewport,
        protocolTimeout,
    });
}

// The rows of a PNG file as RGBA (8 bits per channel, colour types 2 and 6,
// not interlaced: what Chromium's screenshots are).
export function readPng(bytes) {
    const signature = [137, 80, 78, 71, 13, 10, 26, 10];
    if (!signature.every((value, i) => bytes[i] === value))
        throw new Error("not a PNG file");
    let at = 8;
    let width = 0, height = 0, colourType = 0;
    const data = [];
    while (at < bytes.length) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString("latin1", at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            colourType = body[9];
            if (body[8] !== 8 || (colourType !== 2 && colourType !== 6) || body[12] !== 0)
                throw new Error("PNG layout not read here");
        } else if (type === "IDAT") {
            data.push(body);
        }
        at += 12 + length;
    }
    const channels = colourType === 6 ? 4 : 3;
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rgba = new Uint8Array(width * height * 4);
    let previous = new Uint8Array(stride);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const current = new Uint8Array(stride);
        for (let i = 0; i < stride; i++) {
            const left = i >= channels ? current[i - channels] : 0;
            const up = previous[i];
            const upLeft = i >= channels ? previous[i - channels] : 0;
            let predictor = 0;
            if (filter === 1) predictor = left;
            else if (filter === 2) predictor = up;
            else if (filter === 3) predictor = (left + up) >> 1;
            else if (filter === 4) {
                const p = left + up - upLeft;
                const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
                predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            current[i] = (line[i] + predictor) & 0xFF;
        }
        for (let x = 0; x < width; x++) {
            for (let c = 0; c < 3; c++)
                rgba[(y * width + x) * 4 + c] = current[x * channels + c];
            rgba[(y * width + x) * 4 + 3] = channels === 4 ? current[x * channels + 3] : 255;
        }
        previous = current;
    }
    return { width, height, rgba };
}

// A PCX file through netpbm's pcxtoppm: its pixels as RGB, a reader that
// is not the page's.
export function pcxPixels(pcx) {
    const ppm = execFileSync("pcxtoppm", [], { input: pcx, stdio: ["pipe", "pipe", "ignore"] });
    const header = ppm.toString("latin1", 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
    if (!header)
        throw new Error("pcxtoppm gave no P6 picture");
    return {
        width: Number(header[1]),
        height: Number(header[2]),
        rgb: ppm.subarray(header[0].length),
    };
}

export function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

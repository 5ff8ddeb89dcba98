// The page's WebAssembly module under Node, without a browser: what the
// browser tests do not reach. Real numbers are read by another library
// there (libc++'s strtod, not libstdc++'s from_chars), so the texts at the
// edges of what is a number give the native console and file; runs that
// follow each other in one module leave nothing behind; -v hands the page
// the same rows the PCX file has; and the methods the module lists for the
// page's -d are the native program's, each converting as it does; and
// runs that take their lines from the kept ones give what runs from the
// file give.
//
//   node web/tests/module_test.mjs [--page build/web/page] [--native build/default]
import { before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { loadModule, makeTestcard, pcxPixels, runNative, settings, temporaryFolder } from "./support.mjs";

const config = settings();
const fixtures = temporaryFolder("dithra-module-fixtures-");
let dithra;
const pictures = {};

before(async () => {
    dithra = await loadModule(config);
    for (const [name, width, height, bits] of [["card.bmp", 160, 120, 24], ["wide.bmp", 900, 300, 8]])
        pictures[name] = fs.readFileSync(makeTestcard(config, fixtures, name, width, height, bits));
});

function runModule(params, name) {
    const result = dithra.runConversion(params, [[name, pictures[name]]], 0);
    return {
        console: result.console,
        exitCode: result.exitCode,
        files: result.files.map(([file, bytes]) => [file, Buffer.from(bytes)]),
        screen: Buffer.from(result.screen),
    };
}

function assertSameRun(web, native) {
    assert.equal(web.console, native.console);
    assert.equal(web.exitCode, native.exitCode);
    assert.deepEqual(web.files.map(([name]) => name), native.files.map(([name]) => name));
    for (let i = 0; i < native.files.length; i++)
        assert.ok(web.files[i][1].equals(native.files[i][1]), `${native.files[i][0]} differs`);
}

// Accepted, refused, or at the edge of the range: subnormal values (which
// from_chars takes), values that vanish or overflow (refused), and the
// ends of -p's range written the long way.
const NUMBER_TEXTS = [
    "-g1e-310", "-g4.9e-324", "-g2.4e-324", "-g1e-400", "-g1.7e308", "-g1.8e308", "-g0e100000",
    "-g.5", "-g-0", "-g1.", "-g.", "-g1e", "-g0x10", "-g1.4E+0",
    "-p0.1", "-p0.09999999999999999", "-p10", "-p10.000000000000002", "-p1e1", "-p1.2e0", "-p+1.25",
];

describe("real numbers read as the native program reads them", () => {
    for (const option of NUMBER_TEXTS) {
        test(option, () => {
            const params = ["card.bmp", option];
            assertSameRun(runModule(params, "card.bmp"), runNative(config, [["card.bmp", pictures["card.bmp"]]], params));
        });
    }
});

test("a run after others gives the same bytes as a first one", () => {
    const params = ["wide.bmp", "-q", "-s", "-g1.3"];
    const first = runModule(params, "wide.bmp");
    runModule(["card.bmp", "-y480", "-o", "-r", "-n", "-i"], "card.bmp");
    runModule(["card.bmp", "-x0"], "card.bmp");
    const again = runModule(params, "wide.bmp");
    assertSameRun(again, first);
    assertSameRun(first, runNative(config, [["wide.bmp", pictures["wide.bmp"]]], params));
});

test("-v: the screen gets the 200 rows the PCX file has, and no file is written", () => {
    const shown = runModule(["wide.bmp", "-v"], "wide.bmp");
    assert.equal(shown.exitCode, 0);
    assert.deepEqual(shown.files, []);
    const words = [0, 1, 2, 3].map((i) => shown.screen.readUInt16LE(2 * i));
    assert.deepEqual(words, [1, 1, 640, 200]);
    assert.equal(shown.screen.length, 8 + 200 * 80);

    const pcx = pcxPixels(runModule(["wide.bmp"], "wide.bmp").files[0][1]);
    let differing = 0;
    for (let y = 0; y < 200; y++) {
        for (let x = 0; x < 640; x++) {
            const bit = (shown.screen[8 + y * 80 + (x >> 3)] >> (7 - (x & 7))) & 1;
            const black = pcx.rgb[(y * 640 + x) * 3] === 0;
            if (bit !== (black ? 1 : 0))
                differing++;
        }
    }
    assert.equal(differing, 0);
});

// The native program's methods, from its --help: "   -dNAME" and, for one
// that spreads an error, ", -dNAME-linear", then blanks and the title.
function nativeMethods() {
    const help = runNative(config, [], ["--help"]);
    assert.equal(help.exitCode, 0);
    const methods = [];
    for (const line of help.console.split("\r\n")) {
        const match = /^   -d([a-z0-9-]+)(, -d\1-linear)?  +(\S.*)$/.exec(line);
        if (match)
            methods.push({ name: match[1], spreadsError: match[2] !== undefined, title: match[3] });
    }
    return methods;
}

describe("the methods of -d come from the module", () => {
    test("the module lists the native program's methods, in its order, the default first", () => {
        const fromModule = dithra.ditherMethods();
        const native = nativeMethods();
        assert.ok(native.length > 1, "the native --help lists the methods");
        assert.deepEqual(fromModule.map((method, index) => ({
            name: method.name,
            spreadsError: method.spreadsError,
            title: method.title + (index === 0 ? " (the default)" : ""),
        })), native);
        const classic = runModule(["card.bmp"], "card.bmp");
        const first = runModule(["card.bmp", "-d" + fromModule[0].name], "card.bmp");
        assertSameRun(first, classic);
    });

    // Every name the page offers, and -linear after it whether it takes
    // it or not: the module's console, exit code and file are the native
    // program's.
    test("each method converts, or refuses -linear, as the native program does", () => {
        for (const method of dithra.ditherMethods()) {
            for (const spelling of ["-d" + method.name, "-d" + method.name + "-linear"]) {
                const params = ["card.bmp", "-q", spelling];
                const web = runModule(params, "card.bmp");
                assert.equal(web.exitCode, spelling.endsWith("-linear") && !method.spreadsError ? 1 : 0, spelling);
                assertSameRun(web, runNative(config, [["card.bmp", pictures["card.bmp"]]], params));
            }
        }
    });
});

// Decode once: the page keeps a file's decoded lines in a replay and
// hands it to every run of that file. A sequence of option sets, each
// changing one thing from the one before, converts through one replay as
// the command line converts from the file, step by step; the steps that
// change only what comes after the decode take the lines kept, and a
// JPEG's scale, which follows the frame, is decoded again when it changes.
// In both modules: the first-load one (the page's usual), the full one
// against the native program (it has the colour stage the native build
// has).
const REPLAY_STEPS = [
    [[], false], [["-g1.6"], true], [["-g1.6", "-dfs", "-n"], true], [["-g0.8", "-s", "-b", "-i"], true],
    [["-q"], false], [["-q", "-djjn-linear"], true], [["-x320"], false], [["-y480", "-p1"], false],
    [["-l"], false], [["-r", "-t"], false], [["-o"], false], [["-o", "-g2"], true],
    [["--no-colour-profiles"], false], [["--no-colour-profiles", "-dbayer"], true], [[], false],
];

describe("decoded once: runs from the kept lines give the file's runs", () => {
    const seed = (target, name) => fs.readFileSync(new URL(`../../fuzz/corpus/${target}/${name}`, import.meta.url)).subarray(1);
    const files = {};
    before(() => {
        const card = makeTestcard(config, fixtures, "photo.bmp", 1632, 1224, 24);
        execFileSync("cjpeg", ["-quality", "90", "-outfile", path.join(fixtures, "photo.jpg"), card]);
        files["photo.jpg"] = fs.readFileSync(path.join(fixtures, "photo.jpg"));
        files["profile.png"] = seed("png", "valid-rgb-profile-exif");
        files["interlaced.png"] = seed("png", "valid-rgba-16-interlaced");
        files["progressive.jpg"] = seed("jpeg", "valid-progressive");
        files["rle8.bmp"] = seed("bmp", "valid-rle8-v5-short-palette");
        files["wide.bmp"] = pictures["wide.bmp"];
        files["mapped.tga"] = seed("tga", "valid-mapped-rle");
    });
    let full;
    before(async () => {
        full = await loadModule(config, "dithra-full");
    });

    for (const name of ["photo.jpg", "profile.png", "interlaced.png", "progressive.jpg", "rle8.bmp", "wide.bmp", "mapped.tga"]) {
        test(name, () => {
            for (const [module, against] of [[dithra, "module"], [full, "native"]]) {
                const replay = module.keepLines();
                let replayedAfterDecode = 0;
                let afterDecode = 0;
                for (const [options, keepsDecode] of REPLAY_STEPS) {
                    const params = [name, ...options];
                    const inputs = [[name, files[name]]];
                    const before = module.linesReplayed(replay);
                    const kept = module.runConversion(params, inputs, replay);
                    const plain = against === "native" ? runNative(config, inputs, params) : module.runConversion(params, inputs, 0);
                    const what = `${name} ${options.join(" ")} (${against})`;
                    assert.equal(kept.exitCode, 0, what + kept.console);
                    assertSameRun({ console: kept.console, exitCode: kept.exitCode,
                        files: kept.files.map(([file, bytes]) => [file, Buffer.from(bytes)]) },
                    { console: plain.console, exitCode: plain.exitCode,
                        files: plain.files.map(([file, bytes]) => [file, Buffer.from(bytes)]) });
                    if (keepsDecode) {
                        afterDecode++;
                        replayedAfterDecode += module.linesReplayed(replay) > before ? 1 : 0;
                    }
                }
                // Every file here has its lines kept on the default
                // placement but the bitmaps, whose reader skips the lines
                // the placement passes over (then only -q keeps them).
                const always = !name.endsWith(".bmp");
                assert.ok(always ? replayedAfterDecode === afterDecode : replayedAfterDecode > 0,
                    `${name}: ${replayedAfterDecode} of ${afterDecode} steps after the decode replayed`);
                module.dropLines(replay);
            }
        });
    }

    test("a JPEG decoded at a scale is decoded again when the frame changes it", () => {
        const name = "photo.jpg";
        const replay = dithra.keepLines();
        const steps = [[[], false], [["-g2"], true], [["-o"], false], [["-o", "-g3"], true], [["-x200"], false],
            [["-x200", "-n"], true], [["-y480"], false], [[], false]];
        for (const [options, replays] of steps) {
            const before = dithra.linesReplayed(replay);
            const run = dithra.runConversion([name, ...options], [[name, files[name]]], replay);
            assert.equal(run.exitCode, 0);
            assert.equal(dithra.linesReplayed(replay) > before, replays, options.join(" "));
        }
        dithra.dropLines(replay);
    });
});

// Many pictures: the module names each one's PCX file as the native
// batch form does into one folder ("dithra [--dos-names] NAME... out/",
// or a folder walked with --recursive), through the same plan; and two
// pictures that would write one file refuse the batch with the native
// refusal. The native names are read from its files and its console's
// " Converted: INPUT -> out/OUTPUT" lines, so each input's own name is
// compared, not only the set of names.
function nativeBatch(inputs, params) {
    const folder = temporaryFolder("dithra-batch-");
    for (const name of inputs) {
        fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
        fs.writeFileSync(path.join(folder, name), pictures["card.bmp"]);
    }
    const run = spawnSync(config.program, params, { cwd: folder, env: { ...process.env, LC_ALL: "C.UTF-8" } });
    const written = fs.existsSync(path.join(folder, "out"))
        ? fs.readdirSync(path.join(folder, "out"), { recursive: true })
            .filter((name) => fs.statSync(path.join(folder, "out", name)).isFile()).sort()
        : [];
    fs.rmSync(folder, { recursive: true, force: true });
    const console_ = run.stdout.toString("utf8");
    const outputOf = new Map();
    for (const line of console_.split("\r\n")) {
        const match = /^ Converted: (.*) -> out\/(.*)$/.exec(line);
        if (match)
            outputOf.set(match[1], match[2]);
    }
    return { console: console_, exitCode: run.status, written, outputOf };
}

// Each case: the inputs as the page gives them ([name, layout]: the
// subfolders of a walked folder that hold it), DOS names or not, and the
// native command's names.
const BATCH_CASES = [
    { title: "long names kept as they are", dosNames: false,
        items: [["Beach holiday 2023 - 001.jpg", []], ["IMG_20240712_185612.jpeg", []], ["été.png", []]] },
    { title: "DOS names: numbered where names begin alike, in the names' order, not the order given", dosNames: true,
        items: [["Beach holiday 2023 - 002.jpg", []], ["Beach holiday 2023 - 001.jpg", []], ["beach.jpg", []],
            ["BEACHH~1.jpg", []], ["été.png", []], ["a b.c.jpg", []]] },
    { title: "DOS names: a.jpg and a.png numbered", dosNames: true, items: [["a.jpg", []], ["a.png", []], ["b.png", []]] },
    { title: "a folder walked: its subfolders kept", dosNames: false, walked: "photos/",
        items: [["photos/y.jpg", []], ["photos/Summer trip/x.jpg", ["Summer trip"]], ["photos/Summer trip/deeper/z.png", ["Summer trip", "deeper"]]] },
    { title: "a folder walked, DOS names: the subfolders get them too", dosNames: true, walked: "photos/",
        items: [["photos/Summer trip/a.jpg", ["Summer trip"]], ["photos/Summer trip/b.jpg", ["Summer trip"]],
            ["photos/Summer trail/a.jpg", ["Summer trail"]], ["photos/y.jpg", []]] },
];

describe("many pictures: the module's names are the native batch form's", () => {
    // The full module plans them: the first-load one goes without.
    let full;
    before(async () => {
        full = await loadModule(config, "dithra-full");
    });

    for (const batchCase of BATCH_CASES) {
        test(batchCase.title, () => {
            const inputs = batchCase.items.map(([name]) => name);
            const names = batchCase.walked ? ["--recursive", batchCase.walked] : inputs;
            const native = nativeBatch(inputs, [...(batchCase.dosNames ? ["--dos-names"] : []), ...names, "out/"]);
            assert.equal(native.exitCode, 0, native.console);
            const plan = full.planBatch(batchCase.items, batchCase.dosNames);
            assert.deepEqual(plan.outputs, inputs.map((name) => native.outputOf.get(name)));
            assert.deepEqual([...plan.outputs].sort(), native.written);
        });
    }

    test("two pictures writing one file refuse the batch, naming both; x/a.jpg and y/a.jpg too", () => {
        for (const inputs of [["a.jpg", "b.jpg", "A.png"], ["x/a.jpg", "y/a.jpg"]]) {
            const native = nativeBatch(inputs, [...inputs, "out/"]);
            const plan = full.planBatch(inputs.map((name) => [name, []]), false);
            assert.equal(plan.outputs, undefined);
            assert.equal(plan.exitCode, native.exitCode);
            assert.deepEqual(native.written, [], "the native batch wrote nothing");
            // The native console is the banner, then the refusal, which
            // names the output in its folder; the page's has none.
            assert.match(plan.console, /\x07 error: Two pictures would write /);
            assert.equal(native.console.split("\r\n").slice(1).join("\r\n").replace(" out/", " "), plan.console);
            // With DOS names the same pictures are named apart.
            const named = full.planBatch(inputs.map((name) => [name, []]), true);
            assert.equal(new Set(named.outputs).size, inputs.length);
        }
    });
});

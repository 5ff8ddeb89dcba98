// The page's palmtop screen in a real browser (Debian's Chromium or Firefox,
// headless; the same tests in each): where it stands in the one- and
// two-column layouts and on a phone, "fit" filling its frame whatever the
// page does, every control large enough to touch, the page whole at a
// 200 % default font, zoom by wheel and pinch and pan by drag with the
// palmtop's pixels still exact, the source under a split where the
// conversion put it, and a screen that only ever shows the newest run.
//
//   node web/tests/screen_test.mjs [--page build/web/page] [--native build/default]
//                                  [--browser chromium|firefox]
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { launchBrowser, pcxPixels, readPng, settings } from "./support.mjs";
import {
    checkScreenPixels, fileUrl, makeBlockBmp, makeGrainyPng, nativePcx, openPage, pickFiles,
    screenPlacement, setOption, startSession, stopSession, waitForCommand,
} from "./page_driver.mjs";

const config = settings();

before(async () => {
    await startSession(config);
    makeGrainyPng("grain.png", 2000, 1500);
    makeGrainyPng("grain-large.png", 3000, 2000);
    // Navy and pale yellow: solid black and solid white in dithra's own
    // diffusion, and neither black nor white on the screen.
    const navy = [0, 0, 64];
    const pale = [255, 255, 160];
    makeBlockBmp("blocks.bmp", 400, 300, ["1001", "0111", "1100"], [navy, pale]);
    makeBlockBmp("blocks-large.bmp", 1000, 700, ["1001", "0111", "1100"], [navy, pale]);
    makeBlockBmp("blocks-top.bmp", 1000, 700, ["1001", "0111", "1100"], [navy, pale], { topFirst: true });
});
after(() => stopSession());

const nextFrame = (page) => page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The screen's canvas, its frame and the window, in CSS pixels.
function measure(page) {
    return page.evaluate(() => {
        const rect = (id) => {
            const box = document.getElementById(id).getBoundingClientRect();
            return { left: box.left, top: box.top, width: box.width, height: box.height, bottom: box.bottom };
        };
        return {
            canvas: rect("preview"),
            frame: rect("preview-frame"),
            window: { width: innerWidth, height: innerHeight },
            mode: window.dithraPage.screen().mode,
            twoColumns: matchMedia("(min-width: 56rem)").matches,
        };
    });
}

// Fitted: the whole picture, never below a tenth of the frame's width, as
// large as the frame allows (it meets the frame's width or its height, up
// to the part of a pixel at each edge that the canvas leaves to stand on
// whole pixels), and inside the window.
function checkFitted(m, where) {
    assert.equal(m.mode, "fit", `${where}: fitted`);
    assert.ok(m.canvas.width >= 0.1 * m.frame.width, `${where}: canvas ${m.canvas.width} in a frame ${m.frame.width} wide`);
    const meetsWidth = Math.abs(m.canvas.width - m.frame.width) < 2;
    const meetsHeight = Math.abs(m.canvas.height - m.frame.height) < 2;
    assert.ok(meetsWidth || meetsHeight,
        `${where}: canvas ${m.canvas.width} × ${m.canvas.height} fills neither side of the frame ${m.frame.width} × ${m.frame.height}`);
    assert.ok(m.canvas.width <= m.frame.width + 1 && m.canvas.height <= m.frame.height + 1, `${where}: inside its frame`);
    assert.ok(m.canvas.top >= -0.5 && m.canvas.top + m.canvas.height <= m.window.height + 0.5,
        `${where}: in view (canvas from ${m.canvas.top} to ${m.canvas.top + m.canvas.height}, window ${m.window.height} high)`);
}

// The layouts, each with the window it is turned to: two columns on a
// laptop, one on a narrow window, a phone (touch, two device pixels per
// CSS pixel), and a window too low for the screen to have much height.
const LAYOUTS = [
    { title: "two columns", viewport: { width: 1280, height: 800 }, twoColumns: true },
    { title: "one column", viewport: { width: 820, height: 1000 }, twoColumns: false },
    { title: "phone", viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true }, twoColumns: false, phone: true },
    { title: "a low window", viewport: { width: 1280, height: 380 }, twoColumns: true },
];

// Where the page is scrolled to when the change comes.
const POSITIONS = [
    { title: "at the top", scroll: () => window.scrollTo(0, 0) },
    { title: "half-way down", scroll: () => window.scrollTo(0, (document.documentElement.scrollHeight - innerHeight) / 2) },
    { title: "at the end", scroll: () => window.scrollTo(0, document.documentElement.scrollHeight) },
];

// What changes: a step of the gamma slider (a new run), a resize, and the
// window turned (a phone's orientation, the laptop's on its side).
const CHANGES = [
    {
        title: "a slider step",
        apply: async (page) => {
            const before = await page.evaluate(() => window.dithraPage.lastRun().id);
            await page.evaluate(() => document.getElementById("opt-g-range").focus({ preventScroll: true }));
            await page.keyboard.press("ArrowRight");
            await page.waitForFunction((id) => window.dithraPage.lastRun().id > id, {}, before);
        },
    },
    {
        title: "a resize",
        apply: async (page, layout) => page.setViewport({ ...layout.viewport, width: layout.viewport.width - 70, height: layout.viewport.height - 90 }),
    },
    {
        title: "the window turned",
        apply: async (page, layout) => page.setViewport({ ...layout.viewport, width: layout.viewport.height,
            height: layout.viewport.width, isLandscape: layout.viewport.width < layout.viewport.height }),
    },
];

describe("fit fills its frame and the screen stays in view", () => {
    for (const layout of LAYOUTS) {
        for (const picture of [{ name: "testcard.bmp", options: [] }, { name: "testcard.bmp", options: ["-y480"] }]) {
            for (const position of POSITIONS) {
                test(`${layout.title}, dithra ${[picture.name, ...picture.options].join(" ")}, ${position.title}`, async () => {
                    const { page } = await openPage(fileUrl(), { viewport: layout.viewport });
                    assert.equal((await measure(page)).twoColumns, layout.twoColumns, "the layout");
                    if (layout.phone)
                        assert.ok(await page.$eval("#zoom-fit", (radio) => radio.checked), "a phone starts fitted");
                    else
                        await page.evaluate(() => document.getElementById("zoom-fit").click());
                    for (const option of picture.options)
                        await setOption(page, option);
                    await pickFiles(page, picture.name);
                    await waitForCommand(page, ["dithra", picture.name, ...picture.options].join(" "));
                    for (const change of CHANGES) {
                        await page.evaluate(position.scroll);
                        await nextFrame(page);
                        await change.apply(page, layout);
                        await nextFrame(page);
                        checkFitted(await measure(page), `${change.title}`);
                    }
                    await page.close();
                });
            }
        }
    }
});

describe("the screen first", () => {
    // On two columns the screen's frame is the largest thing the page
    // shows, on a phone it stands above the controls; at 1:1 a wide
    // picture in a narrow frame is still drawn pixel for pixel, moved by
    // dragging.
    for (const layout of LAYOUTS.slice(0, 3)) {
        test(`${layout.title}: the frame larger than any group of controls, and above them on one column`, async () => {
            const { page } = await openPage(fileUrl(), { viewport: layout.viewport });
            const sizes = await page.evaluate(() => {
                const area = (element) => element.getBoundingClientRect().width * element.getBoundingClientRect().height;
                const frame = document.getElementById("preview-frame").getBoundingClientRect();
                const firstGroup = document.querySelector("#controls").getBoundingClientRect();
                return {
                    frame: area(document.getElementById("preview-frame")),
                    groups: Array.from(document.querySelectorAll("#controls fieldset, #drop-zone")).map(area),
                    frameBottom: frame.bottom,
                    controlsTop: firstGroup.top,
                };
            });
            if (layout.twoColumns)
                assert.ok(sizes.groups.every((group) => sizes.frame > group), `frame ${sizes.frame}, groups ${sizes.groups}`);
            else
                assert.ok(sizes.frameBottom <= sizes.controlsTop, "the screen above the controls");
            await page.close();
        });
    }
});

describe("every control at least 24 CSS pixels each way", () => {
    for (const layout of LAYOUTS.slice(0, 3)) {
        test(layout.title, async () => {
            const { page } = await openPage(fileUrl(), { viewport: layout.viewport });
            await pickFiles(page, "testcard.bmp");
            await waitForCommand(page, "dithra testcard.bmp");
            // The split shows once the source is compared.
            await page.waitForFunction(() => !document.getElementById("compare").disabled);
            await page.evaluate(() => document.getElementById("compare").click());
            await page.waitForFunction(() => !document.getElementById("split").hidden);
            const small = await page.evaluate(() => Array.from(document.querySelectorAll("input, select, button, [role=slider]"))
                .filter((element) => element.getClientRects().length > 0)
                .map((element) => {
                    const box = element.getBoundingClientRect();
                    return [element.id || element.name, Math.round(box.width * 10) / 10, Math.round(box.height * 10) / 10];
                })
                .filter(([, width, height]) => width < 24 || height < 24));
            assert.deepEqual(small, []);
            await page.close();
        });
    }
});

// A larger default font (200 %) enlarges the page as a whole: on a phone
// nothing runs off the right edge, and the screen is fitted in view. Its
// own browser: Chromium takes the font size per page, Firefox from its
// preferences.
test("a 200 % default font keeps the phone's layout", async () => {
    let browser = null;
    let page;
    const viewport = LAYOUTS[2].viewport;
    if (config.browser === "chromium") {
        ({ page } = await openPage(fileUrl(), { viewport }));
        const session = await page.createCDPSession();
        await session.send("Page.setFontSizes", { fontSizes: { standard: 32, fixed: 26 } });
        await page.reload();
    } else {
        browser = await launchBrowser("firefox", { fontSize: 32 });
        page = await browser.newPage();
        await page.setViewport(viewport);
        await page.goto(fileUrl());
    }
    await page.waitForFunction(() => document.body.dataset.ready === "yes");
    const rootFont = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
    assert.equal(rootFont, 32, "the default font taken");
    await pickFiles(page, "testcard.bmp");
    await waitForCommand(page, "dithra testcard.bmp");
    await nextFrame(page);
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: innerWidth }));
    assert.ok(widths.page <= widths.window, `the page ${widths.page} wide in a window ${widths.window} wide`);
    // Past the page's title the screen stays at the top, fitted.
    await page.evaluate(() => window.scrollTo(0, document.querySelector("header").offsetHeight + 200));
    await nextFrame(page);
    checkFitted(await measure(page), "200 %");
    await page.close();
    await browser?.close();
});

describe("zoom and pan", () => {
    // The palmtop pixel under the pointer stays under it while the wheel
    // zooms; a drag moves the picture by as much as the pointer moved; the
    // screen shows the PCX file's pixels exactly at every step.
    test("wheel and drag: the pixels stay exact and the point under the pointer stays", async () => {
        const { page } = await openPage(fileUrl(), { viewport: { width: 1280, height: 1000 } });
        await pickFiles(page, "testcard.bmp");
        await waitForCommand(page, "dithra testcard.bmp");
        const pcx = nativePcx(["testcard.bmp"], ["testcard.bmp"]);
        const frame = (await measure(page)).frame;
        const pointer = { x: frame.left + frame.width / 2 + 37, y: frame.top + frame.height / 2 - 11 };
        // The palmtop column and row under the pointer.
        const under = (placed) => [
            ((pointer.x - frame.left) - placed.left) * 640 / placed.width,
            ((pointer.y - frame.top) - placed.top) * 200 / placed.height,
        ];
        await page.mouse.move(pointer.x, pointer.y);
        let placed = await screenPlacement(page);
        const first = under(placed);
        for (let notch = 1; notch <= 4; notch++) {
            await page.mouse.wheel({ deltaY: -100 });
            await page.waitForFunction((scale) => window.dithraPage.screen().scale > scale, {}, placed.scale);
            placed = await screenPlacement(page);
            const now = under(placed);
            assert.ok(Math.abs(now[0] - first[0]) < 1 && Math.abs(now[1] - first[1]) < 1,
                `notch ${notch}: palmtop (${now}) under the pointer, was (${first})`);
            await checkScreenPixels(page, pcx);
        }
        assert.equal(placed.mode, "free");
        assert.ok(placed.width > placed.frameWidth, "zoomed past the frame");

        await page.mouse.down();
        await page.mouse.move(pointer.x - 120, pointer.y - 30, { steps: 4 });
        await page.mouse.up();
        const dragged = await screenPlacement(page);
        const where = `from ${JSON.stringify(placed)} to ${JSON.stringify(dragged)}`;
        assert.equal(dragged.left, Math.max(placed.left - 120, dragged.frameWidth - dragged.width), "moved left with the pointer " + where);
        assert.equal(dragged.top, Math.max(placed.top - 30, Math.min(0, dragged.frameHeight - dragged.height)), "and up " + where);
        await checkScreenPixels(page, pcx);

        await page.click("#zoom-one");
        await page.waitForFunction(() => window.dithraPage.screen().mode === "one");
        const { box } = await checkScreenPixels(page, pcx);
        assert.equal(box.width, 640);
        await page.close();
    });

    // Two fingers apart on a phone's screen: the picture grows about
    // their middle.
    test("pinch on a touch screen", async () => {
        const { page } = await openPage(fileUrl(), { viewport: LAYOUTS[2].viewport });
        await pickFiles(page, "testcard.bmp");
        await waitForCommand(page, "dithra testcard.bmp");
        const frame = (await measure(page)).frame;
        const before = await screenPlacement(page);
        const y = frame.top + frame.height / 2;
        const x = frame.left + frame.width / 2;
        const a = await page.touchscreen.touchStart(x - 30, y);
        const b = await page.touchscreen.touchStart(x + 30, y);
        for (let step = 1; step <= 6; step++) {
            await a.move(x - 30 - 10 * step, y);
            await b.move(x + 30 + 10 * step, y);
        }
        await a.end();
        await b.end();
        const after = await screenPlacement(page);
        assert.equal(after.mode, "free");
        // 60 CSS pixels apart to 180: three times the scale.
        assert.ok(Math.abs(after.scale / before.scale - 3) < 0.2, `scale ${before.scale} to ${after.scale}`);
        await page.close();
    });
});

describe("the source beside the screen", () => {
    // The block picture's navy blocks are solid black in the PCX file and
    // its pale blocks solid white: wherever the PCX is solid, the source
    // drawn under the split must show the block of that colour, so the
    // source stands turned, cropped and placed as the conversion put it.
    const CROPS = [
        { picture: "blocks.bmp", options: [] },
        { picture: "blocks.bmp", options: ["-l"] },
        { picture: "blocks.bmp", options: ["-x400", "-r"] },
        { picture: "blocks.bmp", options: ["-p0.6", "-t"] },
        { picture: "blocks-large.bmp", options: ["-o"] },
        { picture: "blocks-top.bmp", options: ["-o", "-r"] },
    ];
    for (const crop of CROPS) {
        test(`dithra ${[crop.picture, ...crop.options].join(" ")}`, async () => {
            const { page } = await openPage(fileUrl(), { viewport: { width: 1280, height: 1000 } });
            for (const option of crop.options)
                await setOption(page, option);
            await pickFiles(page, crop.picture);
            await waitForCommand(page, ["dithra", crop.picture, ...crop.options].join(" "));
            await page.waitForFunction(() => !document.getElementById("compare").disabled);
            await page.click("#compare");
            await page.waitForFunction(() => !document.getElementById("source-view").hidden);
            // The split to the right end: the source over all of the screen.
            await page.focus("#split");
            await page.keyboard.press("End");
            const pcx = pcxPixels(nativePcx([crop.picture], [crop.picture, ...crop.options]));
            const { box, placed } = await page.evaluate(() => {
                const rect = document.getElementById("preview").getBoundingClientRect();
                return {
                    box: { x: rect.left + scrollX, y: rect.top + scrollY, width: rect.width, height: rect.height },
                    placed: window.dithraPage.screen(),
                };
            });
            const shot = readPng(Buffer.from(await page.screenshot({ clip: box, type: "png", captureBeyondViewport: false })));
            const pcxAt = (column, row) => pcx.rgb[(row * pcx.width + column) * 3];
            const near = (got, want) => want.every((value, c) => Math.abs(got[c] - value) <= 6);
            let navy = 0;
            let pale = 0;
            const wrong = [];
            for (let row = 4; row < pcx.height - 4; row += 3) {
                for (let column = 4; column < pcx.width - 4; column += 3) {
                    // Only where the PCX is solid five pixels around.
                    const value = pcxAt(column, row);
                    let solid = true;
                    for (let dy = -4; dy <= 4 && solid; dy++) {
                        for (let dx = -4; dx <= 4 && solid; dx++)
                            solid = pcxAt(column + dx, row + dy) === value;
                    }
                    if (!solid)
                        continue;
                    const x = Math.floor((column + 0.5) * placed.width / pcx.width) + placed.left - placed.shown.left;
                    const y = Math.floor((row + 0.5) * placed.height / pcx.height) + placed.top - placed.shown.top;
                    const at = (y * shot.width + x) * 4;
                    const got = Array.from(shot.rgba.subarray(at, at + 3));
                    if (value === 0 && near(got, [0, 0, 64]))
                        navy++;
                    else if (value !== 0 && near(got, [255, 255, 160]))
                        pale++;
                    else if (!(value !== 0 && near(got, [255, 255, 255])))
                        wrong.push(`palmtop (${column}, ${row}) is ${value === 0 ? "black" : "white"}, the source there ${got}`);
                }
            }
            assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} places where the source is not what was converted`);
            assert.ok(navy > 50 && pale > 50, `the source shown: ${navy} navy and ${pale} pale places`);

            // Split to the left end: the screen alone again.
            await page.keyboard.press("Home");
            assert.equal(await page.$eval("#split", (split) => split.getAttribute("aria-valuenow")), "0");
            await checkScreenPixels(page, nativePcx([crop.picture], [crop.picture, ...crop.options]));
            await page.close();
        });
    }

    test("a picture the browser cannot show gets a note", async () => {
        const { page } = await openPage(fileUrl());
        await pickFiles(page, "CARD.Q0", "card.fal");
        await waitForCommand(page, "dithra CARD.Q0");
        await page.waitForFunction(() => !document.getElementById("compare").disabled);
        await page.click("#compare");
        await page.waitForFunction(() => !document.getElementById("source-note").hidden);
        assert.match(await page.$eval("#source-note", (note) => note.textContent), /cannot show CARD\.Q0/);
        assert.ok(await page.$eval("#split", (split) => split.hidden), "no split without a source");
        await page.close();
    });
});

describe("only the newest run is shown", () => {
    // A new picture and, at once, a burst of slider values: the new
    // picture's first run decodes it (a slider step after it replays the
    // lines kept) and is usually in the worker when the values arrive, so
    // its result is superseded and must never reach the screen; every
    // frame the canvas is given once the burst has begun shows either the
    // picture before or the last value's, and the busy sign shows
    // meanwhile, then goes. On a slow machine the new picture's first run
    // may end before the burst begins: it is then drawn, rightly, before.
    test("a superseded run's result never drawn, the busy sign while it works", async () => {
        const { page } = await openPage(fileUrl(), { viewport: { width: 1280, height: 1000 } });
        assert.equal(await page.evaluate(() => document.body.dataset.runner), "worker", "the conversion in a worker");
        await pickFiles(page, "grain.png");
        await waitForCommand(page, "dithra grain.png");
        await page.evaluate(() => {
            window.frames = [];
            window.busySeen = false;
            window.burstBegun = false;
            document.getElementById("opt-g-range").addEventListener("input", () => { window.burstBegun = true; });
            new MutationObserver(() => {
                if (!document.getElementById("busy").hidden)
                    window.busySeen = true;
            }).observe(document.getElementById("busy"), { attributes: true });
            const original = CanvasRenderingContext2D.prototype.putImageData;
            // Each frame drawn on the screen, one bit per pixel (dark or not).
            CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
                if (this.canvas.id === "preview") {
                    const bits = new Uint8Array(Math.ceil(image.width * image.height / 8));
                    for (let i = 0; i < image.width * image.height; i++) {
                        if (image.data[i * 4] < 128)
                            bits[i >> 3] |= 128 >> (i & 7);
                    }
                    window.frames.push([image.width, image.height, btoa(String.fromCharCode(...bits)), window.burstBegun]);
                }
                return original.call(this, image, ...rest);
            };
        });
        const values = ["0.3", "0.6", "1.6", "2.4", "3.2"];
        await pickFiles(page, "grain-large.png");
        await page.evaluate((wanted) => {
            const range = document.getElementById("opt-g-range");
            for (const value of wanted) {
                range.value = value;
                range.dispatchEvent(new Event("input", { bubbles: true }));
            }
        }, values);
        await waitForCommand(page, "dithra grain-large.png -g3.2", 60000);
        await nextFrame(page);
        const { frames, busySeen, runner, busyNow } = await page.evaluate(() => ({
            frames: window.frames, busySeen: window.busySeen, runner: window.dithraPage.runner(),
            busyNow: !document.getElementById("busy").hidden,
        }));
        assert.ok(runner.superseded >= 1, "a run was superseded");
        assert.ok(busySeen, "the busy sign showed");
        assert.ok(!busyNow, "and went");

        // The screen at 1:1 as each PCX file would be drawn: one bit per
        // canvas pixel, dark where the palmtop pixel under its centre is.
        const drawn = (pcx) => {
            const pixels = pcxPixels(pcx);
            const height = Math.round(pixels.height * 1.2);
            const bits = new Uint8Array(Math.ceil(pixels.width * height / 8));
            for (let y = 0; y < height; y++) {
                const row = Math.floor((y + 0.5) * pixels.height / height);
                for (let x = 0; x < pixels.width; x++) {
                    const i = y * pixels.width + x;
                    if (pixels.rgb[(row * pixels.width + x) * 3] < 128)
                        bits[i >> 3] |= 128 >> (i & 7);
                }
            }
            return Buffer.from(bits).toString("base64");
        };
        const expected = new Map([
            ["the picture before", drawn(nativePcx(["grain.png"], ["grain.png"]))],
            ["the new picture's first run", drawn(nativePcx(["grain-large.png"], ["grain-large.png"]))],
        ]);
        for (const value of values)
            expected.set(`-g${value}`, drawn(nativePcx(["grain-large.png"], ["grain-large.png", "-g" + value])));
        const shown = frames.map(([width, height, bits, burstBegun]) => {
            assert.deepEqual([width, height], [640, 240], "drawn at 1:1");
            return [[...expected].find(([, want]) => want === bits)?.[0] ?? "a picture of no run", burstBegun];
        });
        assert.ok(shown.length > 0, "the last value drawn");
        assert.equal(shown[shown.length - 1][0], "-g3.2");
        assert.deepEqual(shown.filter(([name, burstBegun]) => burstBegun
            ? name !== "the picture before" && name !== "-g3.2"
            : name !== "the picture before" && name !== "the new picture's first run"), [],
            "frames of superseded runs");
        await page.close();
    });
});

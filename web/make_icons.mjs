// The page's icons: a palmtop drawn in 16 × 16 pixels, its screen showing
// a black hill and a pale sun in a dithered sky, each pixel scaled up as a square so the
// icon stays as crisp as the palmtop's screen.
//
//   node web/make_icons.mjs OUTDIR    (writes favicon.png, icon-192.png, icon-512.png)
import fs from "node:fs";
import path from "node:path";

import { encodePng } from "./png_file.mjs";

const GRID = 16;
const SIZES = [["favicon.png", 32], ["icon-192.png", 192], ["icon-512.png", 512]];

const CLEAR = [0, 0, 0, 0];
const CASE = [52, 55, 60, 255];
const KEY = [150, 154, 160, 255];
const LCD = [214, 220, 200, 255];
const INK = [28, 30, 26, 255];

// A 2 × 2 ordered dither: ink at (x, y) when its entry is below the tone (0 to 4).
const BAYER = [[0, 2], [3, 1]];

function pixelAt(x, y) {
    const corner = (x === 0 || x === GRID - 1) && (y === 0 || y === GRID - 1);
    if (corner)
        return CLEAR;
    const inScreen = x >= 2 && x <= 13 && y >= 2 && y <= 10;
    if (inScreen) {
        const hill = y >= 9 - Math.round(Math.sin((x - 1) / 2));
        if (hill)
            return INK;
        const sun = (x - 10) ** 2 + (y - 5) ** 2 <= 3;
        if (sun)
            return LCD;
        // The sky darkens towards the top: a quarter of ink above the
        // hill, half of it in the top rows.
        const tone = y <= 4 ? 2 : 1;
        return BAYER[y & 1][x & 1] < tone ? INK : LCD;
    }
    const inKeys = y >= 12 && y <= 13 && x >= 2 && x <= 13;
    if (inKeys && (x + y) % 2 === 0)
        return KEY;
    return CASE;
}

function drawIcon(size) {
    const scale = size / GRID;
    const pixels = new Uint8Array(size * size * 4);
    for (let y = 0; y < size; y++) {
        for (let x = 0; x < size; x++)
            pixels.set(pixelAt(Math.floor(x / scale), Math.floor(y / scale)), (y * size + x) * 4);
    }
    return encodePng(size, size, 4, pixels);
}

const out = process.argv[2];
if (!out) {
    console.error("usage: make_icons.mjs OUTDIR");
    process.exit(1);
}
fs.mkdirSync(out, { recursive: true });
for (const [name, size] of SIZES)
    fs.writeFileSync(path.join(out, name), drawIcon(size));

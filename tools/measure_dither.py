#!/usr/bin/env python3
"""Measures what each dithering method does to tone and texture, by
converting pictures with the real dithra program and reading back its PCX
files.

    tools/measure_dither.py DITHRA MAKE_PHOTO [--doc docs/dithering.md]

DITHRA is the program, MAKE_PHOTO the generator of the synthetic photograph
(tools/make_photo.cpp). The figures are printed; with --doc they also
replace the part of that file between the two "measured" markers.

Tone: a flat 128 x 128 patch of every gray level 0 to 255, converted at its
own size (-o), and the share of its pixels that come out black. A level's
exact share of black is (255 - level) / 255; "within 2 %" means
|black share - (255 - level) / 255| <= 0.02 (two hundredths of the patch,
not two percent of the share). With -linear the exact share is
1 - (linear intensity of the level), the sRGB curve. The methods are those
the program's --help lists, each that spreads an error also with -linear.
For every method but classic and atkinson, which lose error by design (their
clipping is measured, not judged), the run fails unless every level from 4
to 251 is neither solid black nor solid white and within 2 %. The -linear
diffusions are held to the same 2 %, and to no solid level where their
exact share of the rarer colour is 1 % or more: below that (levels 4 to 13
in linear light ask for 0.1 % to 0.4 % white, 20 to 65 pixels of the patch)
the error that leaves the patch at its edges can keep it black.

Ramp: a 640 x 64 picture whose columns run from black to white; the share
of the width that is solid black on the left and solid white on the right.

Texture: the radially averaged power spectrum of a flat level-128 patch
(half gray) and of a level-64 one, each 256 x 256, from its centre 128 x 128 (a Hann window, mean taken out),
normalised so that white noise of the same share gives 1 in every band;
bands in cycles per pixel.

Size: the PCX file of the synthetic photograph (640 x 480, 24 bits) and of
samples/testcard.bmp in the default 640 x 200 frame.

Python's standard library only.
"""
import argparse
import cmath
import concurrent.futures
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

# The -d spellings measured, read from the program (methods_of); and of
# them those held to the tone rule: all but the methods that lose error by
# design.
METHODS = []
TONE_CHECKED = []
LOSE_ERROR = ["classic", "atkinson"]
# A method's line in --help: "   -dNAME", and ", -dNAME-linear" when it
# spreads an error, then blanks and its title.
HELP_METHOD_LINE = re.compile(r"^   -d([a-z0-9-]+)(, -d\1-linear)?  +\S")
TONE_TOLERANCE = 0.02
FIRST_CHECKED_LEVEL, LAST_CHECKED_LEVEL = 4, 251
LINEAR_MINORITY = 0.01
PATCH = 128
# Half gray, as asked of a texture measure, and a quarter, where the
# diffusions' structure (worms, grids) shows instead of a checkerboard.
SPECTRUM_LEVELS = [128, 64]
SPECTRUM_PATCH = 256
WINDOW = 128
BANDS = [(0.0, 0.0625), (0.0625, 0.125), (0.125, 0.25), (0.25, 0.375), (0.375, 0.75)]
BEGIN_MARK = "<!-- measured: begin (tools/measure_dither.py) -->"
END_MARK = "<!-- measured: end -->"


def methods_of(dithra):
    """The methods of dithra's --help, in its order, then in the same order
    those that spread an error with -linear."""
    help_text = subprocess.run([dithra, "--help"], check=True, capture_output=True, text=True).stdout
    names, spreading = [], []
    for line in help_text.splitlines():
        match = HELP_METHOD_LINE.match(line)
        if match:
            names.append(match.group(1))
            if match.group(2):
                spreading.append(match.group(1) + "-linear")
    if not names:
        sys.exit(f"{dithra} --help lists no dithering method")
    return names + spreading


def gray_bmp(path, width, height, level_at):
    """An 8-bit BMP with the 256 grays as palette, top row given first."""
    stride = (width + 3) // 4 * 4
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    data = bytearray()
    for y in range(height - 1, -1, -1):
        data += bytes(level_at(x, y) for x in range(width)) + bytes(stride - width)
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 0, 0, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + data)


def decode_pcx(path):
    """Width, height, bytes per line and the decoded rows of a one-bit PCX file."""
    with open(path, "rb") as f:
        data = f.read()
    x0, y0, x1, y1 = struct.unpack("<HHHH", data[4:12])
    bytes_per_line = struct.unpack("<H", data[66:68])[0]
    width, height = x1 - x0 + 1, y1 - y0 + 1
    decoded = bytearray()
    at = 128
    while len(decoded) < bytes_per_line * height:
        b = data[at]
        at += 1
        if b >= 0xC0:
            decoded += bytes([data[at]]) * (b & 0x3F)
            at += 1
        else:
            decoded.append(b)
    return width, height, bytes_per_line, decoded


def read_pcx(path):
    """Rows of 0 (white) and 1 (black) from a one-bit PCX file."""
    width, height, bytes_per_line, decoded = decode_pcx(path)
    rows = []
    for y in range(height):
        line = decoded[y * bytes_per_line:(y + 1) * bytes_per_line]
        rows.append([(line[x >> 3] >> (7 - (x & 7))) & 1 for x in range(width)])
    return rows


def convert(dithra, source, target, options):
    subprocess.run([dithra, source, target] + options, check=True, stdout=subprocess.DEVNULL)
    return read_pcx(target)


def linear(level):
    c = level / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def exact_black(method, level):
    return 1 - linear(level) if method.endswith("-linear") else (255 - level) / 255


def black_share(dithra, source, target, method):
    """The patch's share of black; its width is a whole number of bytes, and
    dithra clears the bits past the frame, so the set bits are its black
    pixels."""
    subprocess.run([dithra, source, target, "-o", "-d" + method], check=True, stdout=subprocess.DEVNULL)
    width, height, _, decoded = decode_pcx(target)
    return sum(bin(b).count("1") for b in decoded) / (width * height)


def measure_tone(dithra, work):
    """black[method][level]: the share of black pixels of a flat patch."""
    sources = []
    for level in range(256):
        sources.append(os.path.join(work, f"flat{level}.bmp"))
        gray_bmp(sources[-1], PATCH, PATCH, lambda x, y: level)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        futures = {m: [pool.submit(black_share, dithra, sources[v], os.path.join(work, f"flat{v}-{m}.pcx"), m)
                       for v in range(256)] for m in METHODS}
        return {m: [f.result() for f in futures[m]] for m in METHODS}


def measure_ramp(dithra, work):
    """Shares of the width solid black at the left and solid white at the right."""
    width, height = 640, 64
    source = os.path.join(work, "ramp.bmp")
    gray_bmp(source, width, height, lambda x, y: x * 255 // (width - 1))
    bands = {}
    for method in METHODS:
        rows = convert(dithra, source, os.path.join(work, "ramp.pcx"), ["-o", "-d" + method])
        column = [sum(row[x] for row in rows) for x in range(width)]
        left = next(x for x in range(width) if column[x] != height)
        right = next(x for x in range(width) if column[width - 1 - x] != 0)
        bands[method] = (left / width, right / width)
    return bands


def fft(values):
    n = len(values)
    if n == 1:
        return values
    even, odd = fft(values[0::2]), fft(values[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def radial_bands(pattern):
    """Mean normalised power in each band of radial frequency."""
    n = len(pattern)
    mean = sum(map(sum, pattern)) / (n * n)
    variance = mean * (1 - mean)
    if variance == 0:  # all one colour: no texture at all
        return [0.0] * len(BANDS)
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * (i + 0.5) / n) for i in range(n)]
    rows = [fft([complex((pattern[y][x] - mean) * hann[x] * hann[y]) for x in range(n)]) for y in range(n)]
    columns = [fft([rows[y][x] for y in range(n)]) for x in range(n)]
    weight = sum(w * w for w in hann) ** 2
    sums, counts = [0.0] * len(BANDS), [0] * len(BANDS)
    for u in range(n):
        for v in range(n):
            if u == 0 and v == 0:
                continue
            fu, fv = min(u, n - u) / n, min(v, n - v) / n
            radius = math.hypot(fu, fv)
            for b, (low, high) in enumerate(BANDS):
                if low <= radius < high:
                    sums[b] += abs(columns[u][v]) ** 2 / (weight * variance)
                    counts[b] += 1
    return [s / c for s, c in zip(sums, counts)]


def measure_spectrum(dithra, work, level):
    source = os.path.join(work, "spectrum.bmp")
    gray_bmp(source, SPECTRUM_PATCH, SPECTRUM_PATCH, lambda x, y: level)
    start = (SPECTRUM_PATCH - WINDOW) // 2
    spectra = {}
    for method in METHODS:
        rows = convert(dithra, source, os.path.join(work, "spectrum.pcx"), ["-o", "-d" + method])
        window = [row[start:start + WINDOW] for row in rows[start:start + WINDOW]]
        spectra[method] = radial_bands(window)
    return spectra


def measure_sizes(dithra, make_photo, work, testcard):
    photo = os.path.join(work, "photo.bmp")
    subprocess.run([make_photo, photo], check=True)
    sizes = {}
    for method in METHODS:
        out = os.path.join(work, "size.pcx")
        convert(dithra, photo, out, ["-d" + method])
        photo_size = os.path.getsize(out)
        convert(dithra, testcard, out, ["-d" + method])
        sizes[method] = (photo_size, os.path.getsize(out))
    return sizes


def tone_summary(method, shares):
    deviations = [shares[v] - exact_black(method, v) for v in range(256)]
    checked = range(FIRST_CHECKED_LEVEL, LAST_CHECKED_LEVEL + 1)
    solid = [v for v in checked if shares[v] in (0.0, 1.0)]
    judged = solid
    # In linear light the darkest levels ask for fewer white dots than a
    # patch has room to show: held only where the minority is 1 % or more.
    if method.endswith("-linear"):
        minority = lambda v: min(exact_black(method, v), 1 - exact_black(method, v))
        judged = [v for v in solid if minority(v) >= LINEAR_MINORITY]
    black_to = max([v for v in range(256) if all(shares[u] == 1.0 for u in range(v + 1))], default=-1)
    white_from = min([v for v in range(256) if all(shares[u] == 0.0 for u in range(v, 256))], default=256)
    worst = max((abs(deviations[v]), v) for v in checked)
    return {"solid": solid, "judged": judged, "black_to": black_to, "white_from": white_from,
            "worst": worst[0], "worst_level": worst[1],
            "mean": sum(abs(deviations[v]) for v in checked) / len(checked)}


def make_table(tone, ramp, spectra, sizes):
    lines = ["| method | solid black up to | solid white from | solid levels in 4..251 "
             "| largest \\|error\\| in 4..251 (at level) | mean \\|error\\| | ramp: black band, white band "
             "| photo PCX | testcard PCX |",
             "|---|---|---|---|---|---|---|---|---|"]
    for method in METHODS:
        t = tone[method]
        left, right = ramp[method]
        lines.append(f"| `-d{method}` | {t['black_to']} | {t['white_from']} | {len(t['solid'])} "
                     f"| {t['worst']:.4f} ({t['worst_level']}) | {t['mean']:.4f} "
                     f"| {100 * left:.1f} %, {100 * right:.1f} % | {sizes[method][0]} | {sizes[method][1]} |")
    for level in SPECTRUM_LEVELS:
        lines += ["", f"Power of a flat level-{level} patch by band of radial frequency (cycles per pixel), "
                  "1.00 = white noise:", "",
                  "| method | " + " | ".join(f"{low:g}-{high:g}" for low, high in BANDS) + " |",
                  "|---|" + "---|" * len(BANDS)]
        for method in METHODS:
            lines.append(f"| `-d{method}` | " + " | ".join(f"{p:.2f}" for p in spectra[level][method]) + " |")
    return "\n".join(lines)


def replace_section(path, table):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    begin, end = text.index(BEGIN_MARK) + len(BEGIN_MARK), text.index(END_MARK)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:begin] + "\n" + table + "\n" + text[end:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dithra")
    parser.add_argument("make_photo")
    parser.add_argument("--doc", help="Markdown file whose measured section is replaced")
    args = parser.parse_args()
    METHODS[:] = methods_of(args.dithra)
    TONE_CHECKED[:] = [m for m in METHODS if m.removesuffix("-linear") not in LOSE_ERROR]
    testcard = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "testcard.bmp")
    with tempfile.TemporaryDirectory() as work:
        black = measure_tone(args.dithra, work)
        ramp = measure_ramp(args.dithra, work)
        spectra = {level: measure_spectrum(args.dithra, work, level) for level in SPECTRUM_LEVELS}
        sizes = measure_sizes(args.dithra, args.make_photo, work, testcard)
    tone = {m: tone_summary(m, black[m]) for m in METHODS}
    table = make_table(tone, ramp, spectra, sizes)
    print(table)
    if args.doc:
        replace_section(args.doc, table)
    failures = []
    for method in TONE_CHECKED:
        t = tone[method]
        if t["judged"]:
            failures.append(f"-d{method}: solid levels {t['judged']}")
        if t["worst"] > TONE_TOLERANCE:
            failures.append(f"-d{method}: level {t['worst_level']} is {t['worst']:.4f} off its share of black")
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

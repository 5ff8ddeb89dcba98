#!/usr/bin/env python3
"""dithra against files that other programs write and read.

    interop_test.py GROUP --dithra PATH --make-testcard PATH --convert PATH \
                    --netpbm-dir DIR --work DIR

GROUP is one of:
  inputs    BMP files saved by ImageMagick, netpbm and PIL from pictures made
            only of colours their bit depth holds exactly: each must convert
            to the very PCX file that dithra makes from our own test card.
  formats   files saved the usual ways (the tools' default BMP headers, RLE,
            bit fields, 32-bit alpha, OS/2, top-down, PNG of each mode, JPEG):
            each must convert to the PCX file of the plain BMP (or Q0) of
            the same pixels.
  readers   PCX files that dithra writes, decoded by netpbm, ImageMagick and
            PIL: every pixel of the frame must be the bit dithra packed, in
            the colour that reader is known to show it.
  colours   PNG and JPEG files with profiles (Display P3, Adobe RGB, ProPhoto,
            a press CMYK one) and a PNG of gAMA 1.0: the mean gray of
            dithra's picture within one level of that of the pixels Little
            CMS gives through Pillow's ImageCms.
  small     ICO/CUR, TGA, QOI and PCX files written by ImageMagick, netpbm,
            PIL and qoiconv: each must convert to the PCX file of the Q0
            picture (or BMP, for lines stored bottom first) of its pixels.

Runs under an interpreter that has PIL (Debian's python3-pil). Prints one line
per case and exits with 1 when any case fails.
"""

import argparse
import io
import os
import struct
import subprocess
import sys

from PIL import Image

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


class Checker:
    def __init__(self):
        self.failures = 0
        self.cases = 0

    def case(self, name, problems):
        self.cases += 1
        if problems:
            self.failures += 1
            print(f"FAIL {name}")
            for problem in problems:
                print(f"     {problem}")
        else:
            print(f"ok   {name}")


def run(argv, stdin=None):
    result = subprocess.run(argv, input=stdin, capture_output=True, check=False)
    return result.returncode, result.stdout, result.stderr


def must_run(argv, stdin=None):
    code, out, err = run(argv, stdin)
    if code != 0:
        raise RuntimeError(f"{' '.join(argv)} failed ({code}): {err.decode(errors='replace')}")
    return out


class Tools:
    def __init__(self, args):
        self.dithra = args.dithra
        self.make_testcard = args.make_testcard
        self.convert = args.convert
        self.netpbm = args.netpbm_dir
        self.work = args.work
        self.qoiconv = args.qoiconv

    def path(self, name):
        return os.path.join(self.work, name)

    def pbm(self, program):
        return os.path.join(self.netpbm, program)


# --- BMP header fields, read by hand so that the tests see what the tools wrote


def bmp_fields(name):
    with open(name, "rb") as file:
        data = file.read()
    header_size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    entries = (1 << bits) if bits <= 8 else 0
    palette = [tuple(data[54 + 4 * i: 57 + 4 * i]) for i in range(entries)] if header_size == 40 else []
    return {"signature": data[:2], "headerSize": header_size, "width": width, "height": height,
            "bits": bits, "compression": compression, "palette": palette, "data": data}


def header_problems(fields, bits, width, height):
    problems = []
    expected = {"signature": b"BM", "headerSize": 40, "width": width, "height": height,
                "bits": bits, "compression": 0}
    for key, value in expected.items():
        if fields[key] != value:
            problems.append(f"{key} is {fields[key]!r}, expected {value!r}")
    return problems


# --- Our own fixtures: make_testcard writes 1- and 4-bit cards of 2 and 16
# evenly spread grays, 8-bit cards of the 256 grays and 24-bit colour cards.

CARD_SIZES = [(301, 217), (640, 480)]


def make_card(tools, bits, width, height):
    """Our BMP, and the same picture as PNM and PNG for the other tools."""
    stem = tools.path(f"card{bits}_{width}x{height}")
    must_run([tools.make_testcard, str(width), str(height), str(bits), stem + ".bmp"])
    pnm = must_run([tools.pbm("bmptopnm"), stem + ".bmp"])
    with open(stem + ".pnm", "wb") as file:
        file.write(pnm)
    with open(stem + ".png", "wb") as file:
        file.write(must_run([tools.pbm("pnmtopng")], pnm))
    return stem


def colour_count(name):
    with Image.open(name) as picture:
        colours = picture.convert("RGB").getcolors(1 << 24)
    return len(colours)


def convert_to_pcx(tools, source, options, out):
    code, console, _ = run([tools.dithra, source, out] + options)
    return code, console


def input_cases(stem):
    """(tool, bits the file must have, argv writing OUT, the card it must equal)."""
    s = {bits: f"{stem(bits)}" for bits in (1, 4, 8, 24)}
    im = "convert"
    cases = [
        ("ImageMagick -type bilevel", 1, [im, s[1] + ".png", "-type", "bilevel", "-compress", "none", "BMP3:OUT"], 1),
        ("ImageMagick -type palette -colors 2", 1,
         [im, s[1] + ".png", "-type", "palette", "-colors", "2", "-compress", "none", "BMP3:OUT"], 1),
        ("ImageMagick -type palette -colors 16", 4,
         [im, s[4] + ".png", "-type", "palette", "-colors", "16", "-compress", "none", "BMP3:OUT"], 4),
        ("ImageMagick -type palette -colors 16 -depth 4", 4,
         [im, s[4] + ".png", "-type", "palette", "-colors", "16", "-depth", "4", "-compress", "none", "BMP3:OUT"], 4),
        # A gray PNG keeps its 256 levels as an 8-bit palette when no colour
        # reduction is asked for (see refusals for what -type palette does).
        ("ImageMagick gray PNG", 8, [im, s[8] + ".png", "-compress", "none", "BMP3:OUT"], 8),
        ("ImageMagick palette BMP -type palette -depth 8", 8,
         [im, s[8] + ".bmp", "-type", "palette", "-depth", "8", "-compress", "none", "BMP3:OUT"], 8),
        ("ImageMagick -type truecolor", 24, [im, s[24] + ".png", "-type", "truecolor", "-compress", "none", "BMP3:OUT"], 24),
        ("ImageMagick 256 grays -type truecolor", 24,
         [im, s[8] + ".png", "-type", "truecolor", "-compress", "none", "BMP3:OUT"], 8),
        ("ImageMagick 16 grays -type truecolor", 24,
         [im, s[4] + ".png", "-type", "truecolor", "-compress", "none", "BMP3:OUT"], 4),
    ]
    # ppmtobmp takes any depth that holds the picture's colours; without -bpp
    # it chooses the smallest.
    for card, depths in ((1, (1, 4, 8, 24)), (4, (4, 8, 24)), (8, (8, 24)), (24, (24,))):
        cases.append((f"netpbm ppmtobmp from {card}-bit card", card, ["ppmtobmp", s[card] + ".pnm", ">OUT"], card))
        for bits in depths:
            cases.append((f"netpbm ppmtobmp -bpp {bits} from {card}-bit card", bits,
                          ["ppmtobmp", "-bpp", str(bits), s[card] + ".pnm", ">OUT"], card))
    # PIL writes 1-, 8- and 24-bit files; a 16-colour picture goes out as an
    # 8-bit file with a short palette.
    cases += [
        ("PIL mode 1", 1, ["PIL", s[1] + ".png", "1"], 1),
        ("PIL mode P of 16 grays", 8, ["PIL", s[4] + ".png", "P"], 4),
        ("PIL mode L", 8, ["PIL", s[8] + ".png", "L"], 8),
        ("PIL mode P of 256 grays", 8, ["PIL", s[8] + ".png", "P"], 8),
        ("PIL mode RGB of 256 grays", 24, ["PIL", s[8] + ".png", "RGB"], 8),
        ("PIL mode RGB", 24, ["PIL", s[24] + ".png", "RGB"], 24),
    ]
    return cases


def write_with_tool(tools, argv, out):
    program = argv[0]
    if program == "PIL":
        _, source, mode = argv
        with Image.open(source) as picture:
            if mode == "P":
                picture.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=256).save(out, "BMP")
            else:
                picture.convert(mode).save(out, "BMP")
        return
    if program == "convert":
        must_run([tools.convert] + [a.replace("OUT", out) for a in argv[1:]])
        return
    data = must_run([tools.pbm(program)] + [a for a in argv[1:] if a != ">OUT"])
    with open(out, "wb") as file:
        file.write(data)


def test_inputs(tools, checker):
    for width, height in CARD_SIZES:
        stems = {bits: make_card(tools, bits, width, height) for bits in (1, 4, 8, 24)}
        for bits, holds in ((1, 2), (4, 16), (8, 256)):
            count = colour_count(stems[bits] + ".png")
            checker.case(f"{width}x{height} card of {bits} bits holds {holds} colours",
                         [] if count == holds else [f"{count} colours"])
        for options in ([], ["-q", "-s"]):
            label = " ".join(options) or "default"
            references = {}
            for bits, stem in stems.items():
                code, console = convert_to_pcx(tools, stem + ".bmp", options, stem + ".pcx")
                if code != 0:
                    raise RuntimeError(f"dithra {stem}.bmp: exit {code}: {console!r}")
                with open(stem + ".pcx", "rb") as file:
                    references[bits] = file.read()
            for tool, bits, argv, card in input_cases(lambda b: stems[b]):
                out = tools.path("tool.bmp")
                if os.path.exists(out):
                    os.remove(out)
                write_with_tool(tools, argv, out)
                fields = bmp_fields(out)
                problems = header_problems(fields, bits, width, height)
                ours = bmp_fields(stems[card] + ".bmp")["palette"]
                order = ""
                if fields["palette"] and fields["palette"][:len(ours)] != ours:
                    order = ", palette in its own order"
                code, console = convert_to_pcx(tools, out, options, tools.path("tool.pcx"))
                if code != 0:
                    problems.append(f"dithra exit {code}: {console!r}")
                else:
                    with open(tools.path("tool.pcx"), "rb") as file:
                        if file.read() != references[card]:
                            problems.append(f"PCX differs from the one of our {card}-bit card")
                checker.case(f"{width}x{height} {label}: {tool} ({bits}-bit{order})", problems)


# --- Refusals


def banner(tools):
    _, console, _ = run([tools.dithra, "-e"])
    return console.split(b"\r\n", 1)[0] + b"\r\n"


def flip_to_top_down(source, out):
    """The same bitmap stored top line first, as Windows allows with a
    negative height; none of the three tools writes one."""
    fields = bmp_fields(source)
    data = fields["data"]
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, bits = fields["width"], fields["height"], fields["bits"]
    line = (width * bits + 31) // 32 * 4
    lines = [data[offset + i * line: offset + (i + 1) * line] for i in range(height)]
    header = bytearray(data[:offset])
    struct.pack_into("<i", header, 22, -height)
    with open(out, "wb") as file:
        file.write(bytes(header) + b"".join(reversed(lines)))


def over_white(picture):
    """An RGBA picture put over white as dithra does: each channel becomes
    (c * a + 255 * (255 - a) + 127) // 255."""
    rgba = picture.convert("RGBA")
    out = Image.new("RGB", rgba.size)
    out.putdata([tuple((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b))
                 for r, g, b, a in rgba.getdata()])
    return out


def with_alpha(source):
    """The colour card with an alpha ramp from transparent to opaque."""
    with Image.open(source) as picture:
        rgba = picture.convert("RGBA")
    width, height = rgba.size
    alpha = Image.new("L", rgba.size)
    alpha.putdata([(x * 255) // (width - 1) for _ in range(height) for x in range(width)])
    rgba.putalpha(alpha)
    return rgba


def sixteen_bit_gray(source, out):
    """A 16-bit gray PNG whose high bytes are the 8-bit card's levels."""
    with Image.open(source) as picture:
        gray = picture.convert("L")
    data = b"".join(struct.pack("<H", v * 256 + (v & 0x7F)) for v in gray.getdata())
    Image.frombytes("I;16", gray.size, data).save(out, "PNG")
    return gray


def read_565(name):
    """A 16-bit 5-6-5 BMP's pixels, each channel scaled to 8 bits rounded
    to nearest (PIL truncates)."""
    fields = bmp_fields(name)
    data = fields["data"]
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = fields["width"], fields["height"]
    stride = (width * 16 + 31) // 32 * 4
    picture = Image.new("RGB", (width, height))
    pixels = []
    for y in range(height):
        line = offset + (height - 1 - y) * stride
        for x in range(width):
            v = struct.unpack_from("<H", data, line + 2 * x)[0]
            r, g, b = v >> 11, (v >> 5) & 63, v & 31
            pixels.append(((r * 255 + 15) // 31, (g * 255 + 31) // 63, (b * 255 + 15) // 31))
    picture.putdata(pixels)
    return picture


def make_formats(tools, stems):
    """Writes each tool's file and yields (name, the file, the pixels it
    holds as an RGB picture, whether its top line is stored first)."""
    im, gm = tools.convert, "/usr/bin/gm"
    bmp, png = tools.path("tool.bmp"), tools.path("tool.png")
    colour, gray, sixteen = stems[24] + ".png", stems[8] + ".png", stems[4] + ".png"
    writers = [
        ("ImageMagick default BMP of a colour picture (124-byte header)", [im, colour, bmp]),
        ("ImageMagick default BMP of a gray picture (108-byte header)", [im, stems[8] + ".pnm", bmp]),
        ("ImageMagick BMP2: (12-byte OS/2 header)", [im, colour, "BMP2:" + bmp]),
        ("ImageMagick BMP3: of 256 grays (RLE8)", [im, gray, "-type", "palette", "BMP3:" + bmp]),
        ("ImageMagick BMP3: -compress RLE of 16 colours",
         [im, sixteen, "-type", "palette", "-colors", "16", "-compress", "RLE", "BMP3:" + bmp]),
        ("ImageMagick 16-bit 5-6-5 bit fields", [im, colour, "-define", "bmp:subtype=RGB565", bmp]),
        ("GraphicsMagick default BMP", [gm, "convert", colour, bmp]),
        ("netpbm ppmtobmp -os2", [tools.pbm("ppmtobmp"), "-os2", stems[24] + ".pnm", ">"]),
        ("netpbm pnmtopng", [tools.pbm("pnmtopng"), stems[24] + ".pnm", ">"]),
        ("netpbm pnmtopng -interlace", [tools.pbm("pnmtopng"), "-interlace", stems[8] + ".pnm", ">"]),
    ]
    for name, argv in writers:
        out = png if "pnmtopng" in argv[0] else bmp
        if argv[-1] == ">":
            with open(out, "wb") as file:
                file.write(must_run(argv[:-1]))
        else:
            must_run(argv)
        if any("RGB565" in a for a in argv):
            yield name, out, read_565(out), False
            continue
        with Image.open(out) as picture:
            yield name, out, over_white(picture), out == png
    out = png
    for mode in ("1", "L", "P", "RGB", "RGBA", "LA"):
        with Image.open(colour) as picture:
            source = with_alpha(colour) if mode in ("RGBA", "LA") else picture.convert("RGB")
            if mode == "P":
                source.convert("P", palette=Image.ADAPTIVE, colors=200).save(out, "PNG")
            elif mode == "LA":
                source.convert("LA").save(out, "PNG")
            else:
                source.convert(mode).save(out, "PNG")
        with Image.open(out) as picture:
            yield f"PIL PNG mode {mode}", out, over_white(picture), True
    with Image.open(colour) as picture:
        picture.convert("P", palette=Image.ADAPTIVE, colors=16).save(out, "PNG", transparency=3)
    with Image.open(out) as picture:
        yield "PIL PNG palette with a transparent entry", out, over_white(picture), True
    gray16 = sixteen_bit_gray(gray, out)
    yield "PIL PNG 16-bit gray", out, gray16.convert("RGB"), True
    rgba = with_alpha(colour)
    rgba.save(bmp, "BMP")
    yield "PIL RGBA BMP (32 bits)", bmp, over_white(rgba), False
    out = bmp
    with Image.open(gray) as picture:
        picture.convert("L").save(tools.path("bottom-up.bmp"), "BMP")
        pixels = picture.convert("RGB")
    flip_to_top_down(tools.path("bottom-up.bmp"), out)
    yield "top-down bitmap (negative height)", out, pixels, True


def jpeg_scale(width, height, frame=(640, 200), aspect=1.2):
    """The eighths dithra decodes at with its default options: the smallest
    scale whose sides still cover the picture it places."""
    src_ratio = width / (height / aspect)
    out_ratio = frame[0] / frame[1]
    if src_ratio >= out_ratio:
        image = (frame[0], int(frame[0] / src_ratio + 0.5))
    else:
        image = (int(frame[1] * src_ratio + 0.5), frame[1])
    for eighths in range(1, 8):
        if -(-width * eighths // 8) >= image[0] and -(-height * eighths // 8) >= image[1]:
            return eighths
    return 8


def write_q0(picture, stem):
    with open(stem + ".q0", "wb") as file:
        file.write(picture.convert("RGB").tobytes())
    with open(stem + ".fal", "w", encoding="ascii") as file:
        file.write(f"dithra\r\n{picture.width} {picture.height}\r\n")


def test_formats(tools, checker):
    """Files saved the usual ways convert, each to the very PCX file that the
    40-byte BMP (or, for JPEG, the Q0 picture) of the same pixels gives."""
    width, height = 301, 217
    stems = {bits: make_card(tools, bits, width, height) for bits in (4, 8, 24)}
    for options in ([], ["-q", "-l"]):
        label = " ".join(options) or "default"
        for name, out, pixels, top_first in make_formats(tools, stems):
            problems = []
            # The placement samples from the first stored line on: a file
            # stored top line first places as a Q0 picture does.
            if top_first:
                write_q0(pixels, tools.path("reference"))
                reference = tools.path("reference.q0")
            else:
                reference = tools.path("reference.bmp")
                pixels.save(reference, "BMP")
            code, console = convert_to_pcx(tools, reference, options, tools.path("reference.pcx"))
            if code != 0:
                raise RuntimeError(f"dithra {reference}: exit {code}: {console!r}")
            code, console = convert_to_pcx(tools, out, options, tools.path("tool.pcx"))
            if code != 0:
                problems.append(f"dithra exit {code}: {console!r}")
            else:
                with open(tools.path("tool.pcx"), "rb") as ours, open(tools.path("reference.pcx"), "rb") as theirs:
                    if ours.read() != theirs.read():
                        problems.append("PCX differs from the one of the " + ("Q0 picture" if top_first else "40-byte BMP")
                                        + " of its pixels")
            checker.case(f"{label}: {name}", problems)

    # JPEG: the decoder's own pixels at the scale dithra chose, as Q0.
    big = tools.path("photo")
    must_run([tools.make_testcard, "1600", "1200", "24", big + ".bmp"])
    for name, flags in (("cjpeg baseline", []), ("cjpeg -progressive", ["-progressive"]),
                        ("cjpeg -grayscale", ["-grayscale"])):
        jpeg = tools.path("photo.jpg")
        with open(jpeg, "wb") as file:
            file.write(must_run(["/usr/bin/cjpeg", "-quality", "90"] + flags + [big + ".bmp"]))
        eighths = jpeg_scale(1600, 1200)
        decoded = must_run(["/usr/bin/djpeg", "-scale", f"{eighths}/8", "-pnm", jpeg])
        with open(tools.path("decoded.pnm"), "wb") as file:
            file.write(decoded)
        with Image.open(tools.path("decoded.pnm")) as picture:
            write_q0(picture, tools.path("decoded"))
        problems = []
        code, console = convert_to_pcx(tools, tools.path("decoded.q0"), [], tools.path("reference.pcx"))
        if code != 0:
            raise RuntimeError(f"dithra decoded.q0: exit {code}: {console!r}")
        code, console = convert_to_pcx(tools, jpeg, [], tools.path("tool.pcx"))
        if code != 0:
            problems.append(f"dithra exit {code}: {console!r}")
        else:
            with open(tools.path("tool.pcx"), "rb") as ours, open(tools.path("reference.pcx"), "rb") as theirs:
                if ours.read() != theirs.read():
                    problems.append(f"PCX differs from the one of djpeg -scale {eighths}/8 as Q0")
        checker.case(f"{name} at {eighths}/8", problems)


# --- Readers


def decode_pcx(name):
    """The packed rows of a PCX file as dithra wrote them: our own decoder of
    the run-length code, independent of the readers under test."""
    with open(name, "rb") as file:
        data = file.read()
    xmax, ymax = struct.unpack_from("<HH", data, 8)
    width, height = xmax + 1, ymax + 1
    line_bytes = struct.unpack_from("<H", data, 66)[0]
    rows, position = [], 128
    for _ in range(height):
        row = bytearray()
        while len(row) < line_bytes:
            byte = data[position]
            position += 1
            count = 1
            if byte >= 192:
                count = byte - 192
                byte = data[position]
                position += 1
            row += bytes([byte]) * count
        if len(row) != line_bytes:
            raise ValueError(f"{name}: a run crosses the end of a row")
        rows.append(row)
    if position != len(data):
        raise ValueError(f"{name}: {len(data) - position} bytes after the last row")
    bits = [[(row[x >> 3] >> (7 - (x & 7))) & 1 for x in range(width)] for row in rows]
    return width, height, line_bytes, data, bits


def parse_pnm(data):
    """Binary PBM, PGM or PPM to rows of (r, g, b), scaled to 0..255."""
    magic = data[:2]
    fields, position = [], 2
    wanted = 2 if magic == b"P4" else 3
    while len(fields) < wanted:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(int(data[start:position]))
    position += 1
    width, height = fields[0], fields[1]
    maxval = fields[2] if magic != b"P4" else 1
    pixels = []
    if magic == b"P4":
        line = (width + 7) // 8
        for y in range(height):
            row = data[position + y * line: position + (y + 1) * line]
            pixels.append([BLACK if (row[x >> 3] >> (7 - (x & 7))) & 1 else WHITE for x in range(width)])
        return width, height, pixels
    channels = 3 if magic == b"P6" else 1
    if magic not in (b"P5", b"P6") or maxval > 255:
        raise ValueError(f"unexpected PNM {magic!r} maxval {maxval}")
    body = data[position:]
    for y in range(height):
        row = []
        for x in range(width):
            sample = body[(y * width + x) * channels: (y * width + x + 1) * channels]
            rgb = tuple(v * 255 // maxval for v in (sample * 3 if channels == 1 else sample))
            row.append(rgb)
        pixels.append(row)
    return width, height, pixels


def read_netpbm(tools, name):
    return parse_pnm(must_run([tools.pbm("pcxtoppm"), name]))


def read_imagemagick(tools, name):
    return parse_pnm(must_run([tools.convert, name, "-depth", "8", "ppm:-"]))


def read_pil(_, name):
    with Image.open(name) as picture:
        rgb = picture.convert("RGB")
        width, height = rgb.size
        return width, height, [[rgb.getpixel((x, y)) for x in range(width)] for y in range(height)]


# What a set bit (dithra's black) looks like in each reader, as measured on
# Debian 12: netpbm applies the file's colour map (entry 1 black); ImageMagick
# shows a set bit black whatever the map says; PIL ignores the map and shows a
# set bit white, so dithra's pictures come out as negatives there.
READERS = [
    ("netpbm pcxtoppm", read_netpbm, BLACK, WHITE),
    ("ImageMagick", read_imagemagick, BLACK, WHITE),
    ("PIL", read_pil, WHITE, BLACK),
]

FRAME_WIDTHS = [640, 320, 100, 8]
FRAME_HEIGHTS = [200, 480, 37]
VARIANTS = [[], ["-n"], ["-i"]]


def test_readers(tools, checker):
    # A portrait card leaves margins in every frame, so clear bits and set
    # bits both occur and each reader's polarity is seen.
    source = tools.path("portrait.bmp")
    must_run([tools.make_testcard, "300", "400", "24", source])
    for width in FRAME_WIDTHS:
        for height in FRAME_HEIGHTS:
            plain_bits = None
            for variant in VARIANTS:
                name = tools.path(f"frame_{width}x{height}{''.join(variant)}.pcx")
                code, console = convert_to_pcx(tools, source, [f"-x{width}", f"-y{height}"] + variant, name)
                label = f"{width}x{height} {' '.join(variant) or 'plain'}"
                if code != 0:
                    checker.case(f"write {label}", [f"dithra exit {code}: {console!r}"])
                    continue
                file_width, file_height, line_bytes, data, bits = decode_pcx(name)
                problems = []
                if (file_width, file_height) != (width, height):
                    problems.append(f"header frame {file_width}x{file_height}")
                if line_bytes != (width + 7) // 8:
                    problems.append(f"bytes per line {line_bytes}")
                if (data[74:78] == b"PCXX") != ("-i" in variant):
                    problems.append(f"signature bytes {data[74:78]!r}")
                flat = [bit for row in bits for bit in row]
                if not (0 < sum(flat) < len(flat)):
                    problems.append("the picture is of one colour only: polarity cannot be seen")
                if variant == []:
                    plain_bits = bits
                elif plain_bits is not None:
                    invert = variant == ["-n"]
                    same = all((a ^ b) == invert for ra, rb in zip(plain_bits, bits) for a, b in zip(ra, rb))
                    if not same:
                        problems.append("bits are not " + ("the inverse of" if invert else "those of") +
                                        " the plain file")
                checker.case(f"write {label}", problems)
                for reader, read, set_colour, clear_colour in READERS:
                    problems = []
                    try:
                        got_width, got_height, pixels = read(tools, name)
                    except (RuntimeError, OSError, ValueError) as error:
                        checker.case(f"{reader} reads {label}", [str(error)])
                        continue
                    if (got_width, got_height) != (width, height):
                        problems.append(f"size {got_width}x{got_height}")
                    else:
                        wrong = [(x, y, pixels[y][x]) for y in range(height) for x in range(width)
                                 if pixels[y][x] != (set_colour if bits[y][x] else clear_colour)]
                        if wrong:
                            problems.append(f"{len(wrong)} pixels differ, first {wrong[:3]}")
                    checker.case(f"{reader} reads {label}", problems)


# --- Colours as the screen shows them: files with profiles, converted by
# dithra, against Little CMS applied by a second route, Pillow's ImageCms.

GHOSTSCRIPT_PROFILES = "/usr/share/color/icc/ghostscript"


def lcms_profile(primaries, exponent=None):
    """An RGB profile made by Little CMS itself (through ctypes): D65 white,
    the given primaries, sRGB's curve or a plain power."""
    import ctypes
    import ctypes.util

    lcms = ctypes.CDLL(ctypes.util.find_library("lcms2") or "liblcms2.so.2")
    triple = ctypes.c_double * 3
    lcms.cmsBuildGamma.restype = ctypes.c_void_p
    lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
    lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
    lcms.cmsCreateRGBProfile.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lcms.cmsSaveProfileToMem.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]
    if exponent is None:
        params = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
        curve = lcms.cmsBuildParametricToneCurve(None, 4, params)
    else:
        curve = lcms.cmsBuildGamma(None, ctypes.c_double(exponent))
    white = triple(0.3127, 0.3290, 1.0)
    xyy = (ctypes.c_double * 9)(*[v for xy in primaries for v in (xy[0], xy[1], 1.0)])
    curves = (ctypes.c_void_p * 3)(curve, curve, curve)
    profile = lcms.cmsCreateRGBProfile(ctypes.byref(white), ctypes.byref(xyy), curves)
    size = ctypes.c_uint32(0)
    lcms.cmsSaveProfileToMem(profile, None, ctypes.byref(size))
    data = ctypes.create_string_buffer(size.value)
    lcms.cmsSaveProfileToMem(profile, data, ctypes.byref(size))
    lcms.cmsCloseProfile(profile)
    return data.raw[:size.value]


SRGB_PRIMARIES = [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]
P3_PRIMARIES = [(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)]


def colour_photo(width=640, height=480):
    """A photograph-like picture: smooth hues and grays, dark and light."""
    import math
    picture = Image.new("RGB", (width, height))
    pixels = []
    for y in range(height):
        for x in range(width):
            t = x / width
            u = y / height
            pixels.append((int(255 * (0.5 + 0.5 * math.sin(6.3 * t + 1.1 * u)) ** 1.3),
                           int(255 * u ** 0.8 * (0.6 + 0.4 * math.cos(9 * t))),
                           int(255 * (1 - t) * (0.3 + 0.7 * (1 - u)))))
    picture.putdata(pixels)
    return picture


def png_with_chunk(picture, name, chunk_type, data):
    """picture as a PNG with one more chunk before its pixels."""
    import zlib
    buffer = io.BytesIO()
    picture.save(buffer, "PNG")
    png = buffer.getvalue()
    chunk = struct.pack(">I", len(data)) + chunk_type + data
    chunk += struct.pack(">I", zlib.crc32(chunk_type + data) & 0xFFFFFFFF)
    ihdr_end = 8 + 8 + 13 + 4
    with open(name, "wb") as file:
        file.write(png[:ihdr_end] + chunk + png[ihdr_end:])


def gray_of(picture):
    """The mean of dithra's gray, (2 red + 5 green + blue) / 8, of an RGB picture."""
    data = picture.convert("RGB").tobytes()
    total = sum((2 * data[i] + 5 * data[i + 1] + data[i + 2]) >> 3 for i in range(0, len(data), 3))
    return total / (len(data) // 3)


def dithered_mean(tools, source, options, out):
    """The mean gray of the picture dithra makes, -o -t -dfs: Floyd-Steinberg
    keeps the mean of what it is given."""
    code, output, _ = run([tools.dithra, source, out, "-o", "-t", "-dfs"] + options)
    if code != 0:
        raise RuntimeError(f"dithra {source}: exit code {code}: {output.decode(errors='replace')}")
    _, _, _, _, bits = decode_pcx(out)
    flat = [bit for row in bits for bit in row]
    return 255 * (1 - sum(flat) / len(flat))


def test_colours(tools, checker):
    from PIL import ImageCms

    screen = ImageCms.createProfile("sRGB")
    intent = ImageCms.Intent.RELATIVE_COLORIMETRIC if hasattr(ImageCms, "Intent") else ImageCms.INTENT_RELATIVE_COLORIMETRIC
    photo = colour_photo()
    cases = []   # (label, file, the pixels the screen shows)

    for label, profile in [("Display P3", lcms_profile(P3_PRIMARIES)),
                           ("Adobe RGB", open(os.path.join(GHOSTSCRIPT_PROFILES, "a98.icc"), "rb").read()),
                           ("ProPhoto (ROMM) RGB", open(os.path.join(GHOSTSCRIPT_PROFILES, "rommrgb.icc"), "rb").read())]:
        source = ImageCms.ImageCmsProfile(io.BytesIO(profile))
        shown = ImageCms.profileToProfile(photo, source, screen, renderingIntent=intent, outputMode="RGB")
        name = tools.path(label.split()[0].lower() + ".png")
        photo.save(name, "PNG", icc_profile=profile)
        cases.append((f"PNG, {label}", name, shown))
        name = tools.path(label.split()[0].lower() + ".jpg")
        photo.save(name, "JPEG", quality=95, icc_profile=profile)
        with Image.open(name) as decoded:
            decoded.load()
            shown = ImageCms.profileToProfile(decoded, source, screen, renderingIntent=intent, outputMode="RGB")
        cases.append((f"JPEG, {label}", name, shown))

    swop = open(os.path.join(GHOSTSCRIPT_PROFILES, "default_cmyk.icc"), "rb").read()
    press = ImageCms.ImageCmsProfile(io.BytesIO(swop))
    cmyk = ImageCms.profileToProfile(photo, screen, press, renderingIntent=intent, outputMode="CMYK")
    name = tools.path("press.jpg")
    cmyk.save(name, "JPEG", quality=95, icc_profile=swop)
    with Image.open(name) as decoded:
        decoded.load()
        shown = ImageCms.profileToProfile(decoded, press, screen, renderingIntent=intent, outputMode="RGB")
    cases.append(("CMYK JPEG, SWOP press profile", name, shown))

    name = tools.path("linear.png")
    png_with_chunk(photo, name, b"gAMA", struct.pack(">I", 100000))
    linear = ImageCms.ImageCmsProfile(io.BytesIO(lcms_profile(SRGB_PRIMARIES, 1.0)))
    cases.append(("PNG, gAMA 1.0", name, ImageCms.profileToProfile(photo, linear, screen, renderingIntent=intent,
                                                                   outputMode="RGB")))

    for label, name, shown in cases:
        problems = []
        try:
            stem = tools.path("shown")
            write_q0(shown, stem)
            expected = dithered_mean(tools, stem + ".q0", [], tools.path("shown.pcx"))
            ours = dithered_mean(tools, name, [], tools.path("ours.pcx"))
            stored = dithered_mean(tools, name, ["--no-colour-profiles"], tools.path("stored.pcx"))
        except (RuntimeError, OSError, ValueError) as error:
            checker.case(label, [str(error)])
            continue
        print(f"     {label}: mean gray {ours:.1f}, Little CMS through Pillow {expected:.1f} "
              f"(its pixels {gray_of(shown):.1f}), as stored {stored:.1f}")
        if abs(ours - expected) > 1:
            problems.append(f"mean gray {ours:.2f}, expected {expected:.2f}")
        checker.case(f"colours of {label}", problems)


# --- ICO/CUR, TGA, QOI and PCX written by the usual tools


def tga_top_first(name):
    """Whether a TGA file stores its top line first (descriptor bit 5)."""
    with open(name, "rb") as file:
        return bool(file.read(18)[17] & 0x20)


def icon_bitmap_entry(name):
    """Whether the largest entry of an ICO file is a bitmap (stored bottom
    line first) rather than a PNG file."""
    with open(name, "rb") as file:
        data = file.read()
    count = struct.unpack_from("<H", data, 4)[0]
    best = max(range(count), key=lambda i: ((data[6 + 16 * i] or 256) * (data[7 + 16 * i] or 256), -i))
    offset = struct.unpack_from("<I", data, 6 + 16 * best + 12)[0]
    return data[offset:offset + 8] != b"\x89PNG\r\n\x1a\n"


def icon_sources(tools, stems):
    """48 x 48 pictures for the icon writers: the colour card's corner with
    an alpha ramp, the same opaque, and 16 of its grays."""
    with Image.open(stems[24] + ".png") as picture:
        corner = picture.convert("RGB").crop((100, 60, 148, 108))
    rgba = corner.convert("RGBA")
    alpha = Image.new("L", rgba.size)
    alpha.putdata([(x * 255) // 47 for _ in range(48) for x in range(48)])
    rgba.putalpha(alpha)
    paths = {"rgba": tools.path("icon-rgba.png"), "rgb": tools.path("icon-rgb.png")}
    rgba.save(paths["rgba"])
    corner.save(paths["rgb"])
    with Image.open(paths["rgba"]) as written:
        written.load()
        sources = {"rgba": written.copy()}
    sources["rgb"] = corner
    return paths, sources


def small_writers(tools, stems):
    """(name, extension, argv writing OUT, the source picture its pixels
    are, how the file is known to store its lines: "tga", "icon", or
    "top")."""
    im = tools.convert
    colour, gray, sixteen, mono = (stems[b] + ".png" for b in (24, 8, 4, 1))
    rgba = tools.path("card-rgba.png")
    with_alpha(colour).save(rgba)
    gifs = {}
    for bits in (1, 4, 8):
        gifs[bits] = tools.path(f"card{bits}.gif")
        with Image.open(stems[bits] + ".png") as picture:
            picture.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=1 << bits).save(gifs[bits])
    icons, _ = icon_sources(tools, stems)
    pnm = {b: stems[b] + ".pnm" for b in (1, 4, 8, 24)}
    pbm = tools.pbm
    return [
        ("ImageMagick TGA", ".tga", [im, colour, "tga:OUT"], ("on its head", colour), "tga"),
        ("ImageMagick TGA -compress RLE", ".tga", [im, colour, "-compress", "RLE", "tga:OUT"], ("on its head", colour), "tga"),
        ("ImageMagick TGA of grays", ".tga", [im, gray, "-type", "grayscale", "tga:OUT"], ("on its head", gray), "tga"),
        ("ImageMagick TGA -type palette", ".tga", [im, sixteen, "-type", "palette", "tga:OUT"], ("on its head", sixteen), "tga"),
        ("ImageMagick TGA with alpha", ".tga", [im, rgba, "tga:OUT"], ("on its head", rgba), "tga"),
        ("netpbm ppmtotga -rgb", ".tga", [pbm("ppmtotga"), "-rgb", pnm[24], ">OUT"], colour, "tga"),
        ("netpbm ppmtotga -rgb -norle", ".tga", [pbm("ppmtotga"), "-rgb", "-norle", pnm[24], ">OUT"], colour, "tga"),
        ("netpbm ppmtotga -cmap", ".tga", [pbm("ppmtotga"), "-cmap", pnm[4], ">OUT"], sixteen, "tga"),
        ("netpbm ppmtotga -mono", ".tga", [pbm("ppmtotga"), "-mono", pnm[8], ">OUT"], gray, "tga"),
        ("PIL TGA mode RGB", ".tga", ["PIL", colour, "RGB", "TGA", {}], colour, "tga"),
        ("PIL TGA mode RGB, rle", ".tga", ["PIL", colour, "RGB", "TGA", {"rle": True}], colour, "tga"),
        ("PIL TGA mode RGBA, rle", ".tga", ["PIL", rgba, "RGBA", "TGA", {"rle": True}], rgba, "tga"),
        ("PIL TGA mode L", ".tga", ["PIL", gray, "L", "TGA", {}], gray, "tga"),
        ("PIL TGA mode LA", ".tga", ["PIL", rgba, "LA", "TGA", {}], "LA", "tga"),
        ("PIL TGA mode P", ".tga", ["PIL", gifs[8], "P", "TGA", {}], gifs[8], "tga"),
        ("PIL TGA mode 1", ".tga", ["PIL", mono, "1", "TGA", {}], mono, "tga"),
        ("ImageMagick PCX", ".pcx", [im, colour, "pcx:OUT"], colour, "top"),
        ("ImageMagick PCX with alpha", ".pcx", [im, rgba, "pcx:OUT"], rgba, "top"),
        ("ImageMagick PCX of 16 colours", ".pcx", [im, gifs[4], "pcx:OUT"], sixteen, "top"),
        ("ImageMagick PCX of 256 grays", ".pcx", [im, gifs[8], "pcx:OUT"], gray, "top"),
        ("ImageMagick PCX of one bit", ".pcx", [im, gifs[1], "pcx:OUT"], "netpbm", "top"),
        ("netpbm ppmtopcx", ".pcx", [pbm("ppmtopcx"), pnm[24], ">OUT"], colour, "top"),
        ("netpbm ppmtopcx of 16 grays", ".pcx", [pbm("ppmtopcx"), pnm[4], ">OUT"], sixteen, "top"),
        ("netpbm ppmtopcx -packed", ".pcx", [pbm("ppmtopcx"), "-packed", pnm[4], ">OUT"], sixteen, "top"),
        ("netpbm ppmtopcx -8bit", ".pcx", [pbm("ppmtopcx"), "-8bit", pnm[8], ">OUT"], gray, "top"),
        ("netpbm ppmtopcx of one bit", ".pcx", [pbm("ppmtopcx"), pnm[1], ">OUT"], mono, "top"),
        ("PIL PCX mode 1", ".pcx", ["PIL", mono, "1", "PCX", {}], mono, "top"),
        ("PIL PCX mode L", ".pcx", ["PIL", gray, "L", "PCX", {}], gray, "top"),
        ("PIL PCX mode P", ".pcx", ["PIL", gifs[4], "P", "PCX", {}], gifs[4], "top"),
        ("PIL PCX mode RGB", ".pcx", ["PIL", colour, "RGB", "PCX", {}], colour, "top"),
        ("ImageMagick ICO", ".ico", [im, icons["rgba"], "ico:OUT"], icons["rgba"], "icon"),
        ("ImageMagick ICO, opaque", ".ico", [im, icons["rgb"], "ico:OUT"], icons["rgb"], "icon"),
        ("netpbm pamtowinicon", ".ico", ["pamtowinicon", icons["rgba"], ">OUT"], icons["rgba"], "icon"),
        ("PIL ICO (PNG entries)", ".ico", ["PIL", icons["rgba"], "RGBA", "ICO", {}], icons["rgba"], "icon"),
        ("PIL ICO, bitmap entries", ".ico", ["PIL", icons["rgba"], "RGBA", "ICO", {"bitmap_format": "bmp"}],
         icons["rgba"], "icon"),
        ("qoiconv of a colour picture", ".qoi", ["qoiconv", colour, "OUT"], colour, "top"),
        ("qoiconv with alpha", ".qoi", ["qoiconv", rgba, "OUT"], rgba, "top"),
    ]


def write_small(tools, argv, out):
    program = argv[0]
    if program == "PIL":
        _, source, mode, kind, options = argv
        with Image.open(source) as picture:
            picture.convert(mode).save(out, kind, **options)
        return
    if program == "pamtowinicon":
        with Image.open(argv[1]) as picture:
            rgba = picture.convert("RGBA")
        width, height = rgba.size
        pam = (f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
               .encode() + rgba.tobytes())
        with open(out, "wb") as file:
            file.write(must_run([tools.pbm("pamtowinicon")], pam))
        return
    if program == "qoiconv":
        must_run([tools.qoiconv, argv[1], out])
        return
    if argv[-1] == ">OUT":
        with open(out, "wb") as file:
            file.write(must_run(argv[:-1]))
        return
    must_run([a.replace("OUT", out) for a in argv])


def shown_pixels(tools, source, out):
    """The pixels a lossless file of the source holds, as RGB over white."""
    if isinstance(source, tuple):
        # ImageMagick 6 writes a TGA file's lines top first under a header
        # that says bottom first (and reads them back alike): as netpbm and
        # Pillow read the file, the picture stands on its head.
        with open(tools.path("netpbm.ppm"), "wb") as file:
            file.write(must_run([tools.pbm("tgatoppm"), out]))
        with Image.open(tools.path("netpbm.ppm")) as picture, Image.open(source[1]) as original:
            upside_down = original.convert("RGB").transpose(Image.FLIP_TOP_BOTTOM)
            if list(picture.convert("RGB").getdata()) != list(upside_down.getdata()) and original.mode != "RGBA":
                raise RuntimeError(f"netpbm does not read {out} as the source on its head")
            return over_white(original).transpose(Image.FLIP_TOP_BOTTOM)
    if source == "netpbm":
        # ImageMagick marks dark pixels with set bits under a colour map
        # whose entry 1 is white: netpbm (and Pillow, and dithra) follow
        # the map, so the file shows the negative ImageMagick meant.
        with open(tools.path("netpbm.ppm"), "wb") as file:
            file.write(must_run([tools.pbm("pcxtoppm"), out]))
        with Image.open(tools.path("netpbm.ppm")) as picture:
            return picture.convert("RGB")
    if source == "LA":
        with Image.open(tools.path("card-rgba.png")) as picture:
            return over_white(picture.convert("LA"))
    with Image.open(source) as picture:
        return over_white(picture)


def test_small(tools, checker):
    """ICO/CUR, TGA, QOI and PCX files written by the usual tools convert
    each to the very PCX file of the canonical picture of the same pixels:
    the Q0 picture for files stored top line first, the 40-byte BMP for
    those stored bottom line first."""
    width, height = 301, 217
    stems = {bits: make_card(tools, bits, width, height) for bits in (1, 4, 8, 24)}
    for options in ([], ["-q", "-l"]):
        label = " ".join(options) or "default"
        for name, extension, argv, source, order in small_writers(tools, stems):
            out = tools.path("small" + extension)
            if os.path.exists(out):
                os.remove(out)
            write_small(tools, argv, out)
            pixels = shown_pixels(tools, source, out)
            bottom_first = (order == "tga" and not tga_top_first(out)) or (order == "icon" and icon_bitmap_entry(out))
            if bottom_first:
                reference = tools.path("reference.bmp")
                pixels.save(reference, "BMP")
            else:
                write_q0(pixels, tools.path("reference"))
                reference = tools.path("reference.q0")
            problems = []
            code, console = convert_to_pcx(tools, reference, options, tools.path("reference.pcx"))
            if code != 0:
                raise RuntimeError(f"dithra {reference}: exit {code}: {console!r}")
            code, console = convert_to_pcx(tools, out, options, tools.path("converted.pcx"))
            if code != 0:
                problems.append(f"dithra exit {code}: {console!r}")
            else:
                with open(tools.path("converted.pcx"), "rb") as ours, open(tools.path("reference.pcx"), "rb") as theirs:
                    if ours.read() != theirs.read():
                        problems.append("PCX differs from the one of the " + ("BMP" if bottom_first else "Q0 picture")
                                        + " of its pixels")
            checker.case(f"{label}: {name}", problems)


GROUPS = {"inputs": test_inputs, "formats": test_formats, "readers": test_readers, "colours": test_colours,
          "small": test_small}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--dithra", required=True)
    parser.add_argument("--make-testcard", required=True)
    parser.add_argument("--convert", required=True)
    parser.add_argument("--netpbm-dir", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--qoiconv", default="qoiconv")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    tools = Tools(args)
    checker = Checker()
    GROUPS[args.group](tools, checker)
    print(f"{checker.cases - checker.failures} of {checker.cases} cases passed")
    return 1 if checker.failures or checker.cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

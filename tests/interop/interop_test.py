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
  tiff      TIFF files written by libtiff's tools (tiffcp, tiffcrop,
            raw2tiff), netpbm's pnmtotiff, ImageMagick and PIL in each
            compression, layout and colour kind they offer: each must
            convert to the PCX file of the Q0 picture of its pixels (for
            JPEG, of PIL's decoding of the same file).
  pnm       netpbm files written by netpbm (raw, plain, PAM, 16 bits,
            alpha), ImageMagick, PIL and as a scanner writes them: each must
            convert to the PCX file of the Q0 picture of its pixels.
  colours   PNG and JPEG files with profiles (Display P3, Adobe RGB, ProPhoto,
            a press CMYK one), TIFF files with Adobe RGB and the press CMYK
            one (where dithra reads TIFF) and a PNG of gAMA 1.0: the mean gray of
            dithra's picture within one level of that of the pixels Little
            CMS gives through Pillow's ImageCms.
  small     ICO/CUR, TGA, QOI and PCX files written by ImageMagick, netpbm,
            PIL and qoiconv: each must convert to the PCX file of the Q0
            picture (or BMP, for lines stored bottom first) of its pixels.
  heif      HEIC and AVIF files from libheif's heif-enc and libavif's
            avifenc (when it is installed): each converts to the PCX file
            of the Q0 picture of the pixels encoded (lossless files) or of
            those heif-convert decodes (lossy ones), over white.
  jxl       JPEG XL files from libjxl's cjxl, likewise: lossless ones
            against the pixels encoded, the others against djxl's.
  webp      WebP files written by cwebp, img2webp, gif2webp, webpmux,
            ImageMagick and PIL: a lossless one converts to the PCX file of
            the Q0 picture of its pixels over white, a lossy one to that of
            dwebp's pixels (at the size dithra decodes it at), an animation
            to that of its first frame as PIL composes it.
  gif       GIF files written by ImageMagick, PIL, gifsicle and giflib's
            gifbuild: each converts to the PCX file of the Q0 picture of its
            first frame flattened over white on its logical screen, as
            ImageMagick decodes it.
  colours   PNG, JPEG and lossless WebP files with profiles (Display P3,
            Adobe RGB, ProPhoto, a press CMYK JPEG) and a PNG of gAMA 1.0:
            the mean gray of dithra's picture within one level of that of
            the pixels Little CMS gives through Pillow's ImageCms.

Runs under an interpreter that has PIL (Debian's python3-pil). Prints one line
per case and exits with 1 when any case fails.
"""

import argparse
import io
import os
import shutil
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

    @staticmethod
    def has(program):
        return shutil.which(program) is not None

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


# --- WebP and GIF: the pixels other programs decode, as Q0 pictures


def pixels_converted_alike(tools, picture_file, reference, options):
    """Problems when dithra's PCX of the file is not that of the Q0 picture
    of the reference pixels (a PIL picture)."""
    write_q0(reference, tools.path("reference"))
    code, console = convert_to_pcx(tools, tools.path("reference.q0"), options, tools.path("reference.pcx"))
    if code != 0:
        raise RuntimeError(f"dithra reference.q0: exit {code}: {console!r}")
    code, console = convert_to_pcx(tools, picture_file, options, tools.path("tool.pcx"))
    if code != 0:
        return [f"dithra exit {code}: {console!r}"]
    with open(tools.path("tool.pcx"), "rb") as ours, open(tools.path("reference.pcx"), "rb") as theirs:
        if ours.read() != theirs.read():
            return ["PCX differs from the one of the Q0 picture of the reference pixels"]
    return []


def decoded_by(argv, out):
    """The picture a decoder writes to out (PPM or PAM), over white."""
    must_run(argv)
    with open(out, "rb") as file:
        data = file.read()
    if data.startswith(b"P7"):
        header, _, raster = data.partition(b"ENDHDR\n")
        fields = dict(line.split(b" ", 1) for line in header.split(b"\n")[1:] if b" " in line)
        size = (int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]))
        return over_white(Image.frombytes("RGBA", size, raster))
    with Image.open(out) as picture:
        return over_white(picture)


def webp_scale(width, height, options, frame=(640, 200), aspect=1.2):
    """The size dithra decodes a lossy WebP at in the default frame: the
    smallest, of the picture's shape, that still covers the picture it
    places (turned by -l or -r, its lines run down the frame)."""
    turned = "-l" in options or "-r" in options
    shown = (height, width) if turned else (width, height)
    src_ratio = shown[0] / (shown[1] / aspect)
    if src_ratio >= frame[0] / frame[1]:
        image = (frame[0], int(frame[0] / src_ratio + 0.5))
    else:
        image = (int(frame[1] * src_ratio + 0.5), frame[1])
    if turned:
        image = (image[1], image[0])
    if image[0] * height >= image[1] * width:
        scaled = (image[0], -(-height * image[0] // width))
    else:
        scaled = (-(-width * image[1] // height), image[1])
    return scaled if scaled[0] < width and scaled[1] < height else (width, height)


def test_webp(tools, checker):
    """WebP files written the usual ways convert as the pixels they hold."""
    card = make_card(tools, 24, 301, 217)
    colour = card + ".png"
    alpha = tools.path("alpha.png")
    with_alpha(colour).save(alpha, "PNG")
    out = tools.path("tool.webp")
    dwebp_out = tools.path("dwebp.pam")
    with Image.open(colour) as picture:
        card_pixels = picture.convert("RGB")
    with Image.open(alpha) as picture:
        alpha_pixels = over_white(picture)

    def dwebp(*flags):
        return lambda: decoded_by(["/usr/bin/dwebp", *flags, out, "-pam", "-o", dwebp_out], dwebp_out)

    def dwebp_at_dithra_scale(options):
        # A lossy picture is decoded at the size the placement needs.
        def decode():
            with Image.open(out) as picture:
                size = picture.size
            scaled = webp_scale(size[0], size[1], options)
            return dwebp("-scale", str(scaled[0]), str(scaled[1]))() if scaled != size else dwebp()()
        return decode

    def pil_first_frame():
        with Image.open(out) as picture:
            picture.seek(0)
            return over_white(picture)

    def pil_save(source, **options):
        return lambda: Image.open(source).save(out, "WEBP", **options)

    # A first frame of 120 x 80 at (40, 30) on a 301 x 217 screen, a second
    # frame over the whole screen: the animation of gifsicle made WebP.
    frames_gif = tools.path("frames.gif")
    must_run(["/usr/bin/convert", colour, "-crop", "120x80+0+0", "+repage", tools.path("first.gif")])
    must_run(["/usr/bin/convert", colour, tools.path("second.gif")])
    must_run(["/usr/bin/gifsicle", "-S", "301x217", "-p", "40,30", tools.path("first.gif"), "-p", "0,0",
              tools.path("second.gif"), "-o", frames_gif])
    profile = tools.path("profile.icc")
    with open(profile, "wb") as file:
        file.write(bytes(range(256)) * 3)
    # Each case: its name, how the file is written, and the pixels it must
    # give (dwebp: the decoder's own at dithra's scale).
    cases = [
        ("cwebp -lossless", lambda: must_run(["/usr/bin/cwebp", "-quiet", "-lossless", colour, "-o", out]),
         lambda: card_pixels),
        ("cwebp -lossless -exact of RGBA", lambda: must_run(["/usr/bin/cwebp", "-quiet", "-lossless", "-exact", alpha,
                                                              "-o", out]), lambda: alpha_pixels),
        ("cwebp -q 80", lambda: must_run(["/usr/bin/cwebp", "-quiet", "-q", "80", colour, "-o", out]), dwebp),
        ("cwebp -q 80 of RGBA (ALPH)", lambda: must_run(["/usr/bin/cwebp", "-quiet", "-q", "80", alpha, "-o", out]),
         dwebp),
        ("webpmux -set icc", lambda: (must_run(["/usr/bin/cwebp", "-quiet", "-lossless", alpha, "-o", tools.path("plain.webp")]),
                                      must_run(["/usr/bin/webpmux", "-set", "icc", profile, tools.path("plain.webp"),
                                                "-o", out])), lambda: alpha_pixels),
        ("ImageMagick -define webp:lossless=true",
         lambda: must_run([tools.convert, colour, "-define", "webp:lossless=true", out]), lambda: card_pixels),
        ("ImageMagick -quality 90", lambda: must_run([tools.convert, colour, "-quality", "90", out]), dwebp),
        ("PIL lossless RGBA", pil_save(alpha, lossless=True, exact=True), lambda: alpha_pixels),
        ("PIL quality 70", pil_save(colour, quality=70), dwebp),
        ("img2webp -lossless, then a lossy frame",
         lambda: must_run(["/usr/bin/img2webp", "-lossless", alpha, "-lossy", colour, "-o", out]), pil_first_frame),
        ("gif2webp of an animation whose first frame is inside the screen",
         lambda: must_run(["/usr/bin/gif2webp", "-quiet", frames_gif, "-o", out]), pil_first_frame),
    ]
    for options in ([], ["-q", "-l"]):
        label = " ".join(options) or "default"
        for name, write, reference in cases:
            write()
            pixels = dwebp_at_dithra_scale(options)() if reference is dwebp else reference()
            checker.case(f"{label}: {name}", pixels_converted_alike(tools, out, pixels, options))

    # A photo larger than the frame: dwebp's scaler at the size dithra
    # decodes at, or with -o the whole picture.
    big = tools.path("photo")
    must_run([tools.make_testcard, "1600", "1200", "24", big + ".bmp"])
    must_run([tools.convert, big + ".bmp", big + ".png"])
    must_run(["/usr/bin/cwebp", "-quiet", "-q", "85", big + ".png", "-o", out])
    for options in ([], ["-r"], ["-o"]):
        label = " ".join(options) or "default"
        pixels = dwebp()() if "-o" in options else dwebp_at_dithra_scale(options)()
        checker.case(f"{label}: cwebp -q 85 of 1600 x 1200, decoded at {pixels.width} x {pixels.height}",
                     pixels_converted_alike(tools, out, pixels, options))


def test_gif(tools, checker):
    """GIF files written the usual ways convert as ImageMagick shows their
    first frame: flattened over white on the logical screen."""
    card = make_card(tools, 24, 301, 217)
    colour = card + ".png"
    im = tools.convert
    out = tools.path("tool.gif")
    base = tools.path("base.gif")
    must_run([im, colour, "-colors", "256", base])
    first = tools.path("first.gif")
    must_run([im, colour, "-crop", "120x80+10+10", "+repage", "-colors", "64", first])

    def pil_save(**options):
        def write():
            with Image.open(colour) as picture:
                picture.convert("P", palette=Image.ADAPTIVE, colors=200).save(out, "GIF", **options)
        return write

    def gifbuild():
        with open(tools.path("base.txt"), "wb") as file:
            file.write(must_run(["/usr/bin/gifbuild", "-d", base]))
        with open(out, "wb") as file:
            file.write(must_run(["/usr/bin/gifbuild", tools.path("base.txt")]))

    cases = [
        ("ImageMagick 256 colours", lambda: must_run([im, colour, "-colors", "256", out])),
        ("ImageMagick GIF87", lambda: must_run([im, colour, "-colors", "16", "GIF87:" + out])),
        ("ImageMagick -interlace GIF", lambda: must_run([im, colour, "-colors", "100", "-interlace", "GIF", out])),
        ("PIL 200 colours", pil_save()),
        ("PIL with a transparent entry", pil_save(transparency=3)),
        ("PIL interlaced", pil_save(interlace=True)),
        ("gifsicle --interlace", lambda: must_run(["/usr/bin/gifsicle", "--interlace", base, "-o", out])),
        ("gifsicle: a frame inside a larger screen, a transparent colour",
         lambda: must_run(["/usr/bin/gifsicle", "-S", "400x300", "-p", "30,20", "-t", "#000000", first, "-o", out])),
        ("gifsicle: an animation whose first frame is inside the screen",
         lambda: must_run(["/usr/bin/gifsicle", "-S", "301x217", "-p", "40,30", first, "-p", "0,0", base,
                           "-o", out])),
        ("giflib gifbuild", gifbuild),
    ]
    flattened = tools.path("flattened.ppm")
    for options in ([], ["-q", "-l"]):
        label = " ".join(options) or "default"
        for name, write in cases:
            write()
            must_run([im, out + "[0]", "-background", "white", "-flatten", flattened])
            with Image.open(flattened) as picture:
                reference = picture.convert("RGB")
            checker.case(f"{label}: {name}", pixels_converted_alike(tools, out, reference, options))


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


# --- TIFF and netpbm files


def pcx_of(tools, source, options, out):
    code, console = convert_to_pcx(tools, source, options, out)
    if code != 0:
        return None, f"dithra exit {code}: {console!r}"
    with open(out, "rb") as file:
        return file.read(), None


def compare_with_q0(tools, checker, name, path, pixels, option_sets=([], ["-q", "-l"])):
    """The file converts, with each option set, to the PCX file of the Q0
    picture of pixels (an RGB picture, top line first)."""
    write_q0(pixels, tools.path("reference"))
    for options in option_sets:
        label = " ".join(options) or "default"
        reference, problem = pcx_of(tools, tools.path("reference.q0"), options, tools.path("reference.pcx"))
        if problem:
            raise RuntimeError(f"reference of {name}: {problem}")
        ours, problem = pcx_of(tools, path, options, tools.path("tool.pcx"))
        problems = [problem] if problem else []
        if ours is not None and ours != reference:
            problems.append("PCX differs from the one of the Q0 picture of its pixels")
        checker.case(f"{label}: {name}", problems)


def write_output(argv, out):
    """Runs argv; a last argument ">" sends its standard output to out, and
    "<" before a name gives the program that file as its standard input."""
    stdin = None
    if "<" in argv:
        at = argv.index("<")
        with open(argv[at + 1], "rb") as file:
            stdin = file.read()
        argv = argv[:at] + argv[at + 2:]
    if argv[-1] == ">":
        with open(out, "wb") as file:
            file.write(must_run(argv[:-1], stdin))
    else:
        must_run(argv, stdin)


def ink_to_rgb(cmyk):
    """CMYK samples to RGB by the ink rule: what the ink and the black ink
    leave of white, rounded to nearest."""
    out = Image.new("RGB", cmyk.size)
    out.putdata([tuple(((255 - c) * (255 - k) + 127) // 255 for c in (c, m, y))
                 for c, m, y, k in cmyk.getdata()])
    return out


def rgb_of(path):
    with Image.open(path) as picture:
        return picture.convert("RGB")


def test_tiff(tools, checker):
    width, height = 301, 217
    stems = {bits: make_card(tools, bits, width, height) for bits in (1, 8, 24)}
    colour, gray, bilevel = (stems[b] + ".png" for b in (24, 8, 1))
    colour_pnm, gray_pnm, bilevel_pnm = (stems[b] + ".pnm" for b in (24, 8, 1))
    colour_pixels, gray_pixels, bilevel_pixels = rgb_of(colour), rgb_of(gray), rgb_of(bilevel)
    im, pbm = tools.convert, tools.pbm
    out = tools.path("tool.tif")
    base = tools.path("base.tif")
    gray_base = tools.path("gray-base.tif")
    bilevel_base = tools.path("bilevel-base.tif")
    write_output([pbm("pnmtotiff"), colour_pnm, ">"], base)
    write_output([pbm("pnmtotiff"), gray_pnm, ">"], gray_base)
    write_output([pbm("pnmtotiff"), bilevel_pnm, ">"], bilevel_base)

    cases = [("netpbm pnmtotiff", [pbm("pnmtotiff"), colour_pnm, ">"], colour_pixels)]
    for flag in ("-lzw", "-packbits", "-flate", "-adobeflate", "-truecolor"):
        cases.append((f"netpbm pnmtotiff {flag}", [pbm("pnmtotiff"), flag, colour_pnm, ">"], colour_pixels))
    cases.append(("netpbm pnmtotiff -lzw -predictor 2", [pbm("pnmtotiff"), "-lzw", "-predictor", "2", colour_pnm, ">"],
                  colour_pixels))
    for flag in ("-minisblack", "-miniswhite"):
        cases.append((f"netpbm pnmtotiff {flag} of grays", [pbm("pnmtotiff"), flag, gray_pnm, ">"], gray_pixels))
    for flags in (["-g4"], ["-g3"], ["-g3", "-2d"], ["-miniswhite"]):
        cases.append((f"netpbm pnmtotiff {' '.join(flags)} of a bitmap", [pbm("pnmtotiff")] + flags + [bilevel_pnm, ">"],
                      bilevel_pixels))
    for codec in ("none", "lzw", "lzw:2", "zip", "zip:2", "packbits", "lzma", "zstd", "lerc"):
        cases.append((f"tiffcp -c {codec}", ["/usr/bin/tiffcp", "-c", codec, base, out], colour_pixels))
    cases += [
        ("tiffcp -t (tiles)", ["/usr/bin/tiffcp", "-t", "-c", "zip", base, out], colour_pixels),
        ("tiffcp -t -w 64 -l 32 of grays", ["/usr/bin/tiffcp", "-t", "-w", "64", "-l", "32", gray_base, out], gray_pixels),
        ("tiffcp -p separate (planes)", ["/usr/bin/tiffcp", "-p", "separate", "-c", "lzw", base, out], colour_pixels),
        ("tiffcp -p separate -t", ["/usr/bin/tiffcp", "-p", "separate", "-t", base, out], colour_pixels),
        ("tiffcp -B (big-endian)", ["/usr/bin/tiffcp", "-B", "-c", "lzw", base, out], colour_pixels),
        ("tiffcp -8 (BigTIFF)", ["/usr/bin/tiffcp", "-8", base, out], colour_pixels),
        ("tiffcp -r 1 (a strip a row)", ["/usr/bin/tiffcp", "-r", "1", gray_base, out], gray_pixels),
        ("tiffcp -c g4 of a bitmap", ["/usr/bin/tiffcp", "-c", "g4", bilevel_base, out], bilevel_pixels),
        ("tiffcp -c g3:2d of a bitmap", ["/usr/bin/tiffcp", "-c", "g3:2d", bilevel_base, out], bilevel_pixels),
        ("tiffcrop -c lzw", ["/usr/bin/tiffcrop", "-c", "lzw", base, out], colour_pixels),
        ("tiffcrop -R 90", ["/usr/bin/tiffcrop", "-R", "90", base, out], colour_pixels.transpose(Image.Transpose.ROTATE_270)),
        ("ImageMagick -compress None", [im, colour, "-compress", "None", out], colour_pixels),
        ("ImageMagick -compress LZW", [im, colour, "-compress", "LZW", out], colour_pixels),
        ("ImageMagick -compress Zip", [im, colour, "-compress", "Zip", out], colour_pixels),
        ("ImageMagick -compress RLE (PackBits)", [im, colour, "-compress", "RLE", out], colour_pixels),
        ("ImageMagick -compress Group4", [im, bilevel, "-compress", "Group4", out], bilevel_pixels),
        ("ImageMagick -compress Fax", [im, bilevel, "-compress", "Fax", out], bilevel_pixels),
        ("ImageMagick -depth 16", [im, colour, "-depth", "16", out], colour_pixels),
        ("ImageMagick -depth 16 of grays", [im, gray, "-depth", "16", out], gray_pixels),
        ("ImageMagick -type Palette", [im, colour, "-type", "Palette", out], None),
        ("ImageMagick tiles of 64 x 64", [im, colour, "-define", "tiff:tile-geometry=64x64", out], colour_pixels),
        ("ImageMagick big-endian", [im, colour, "-define", "tiff:endian=msb", out], colour_pixels),
        # The bits least significant first: PIL's decoding of them.
        ("netpbm pnmtotiff -g4 -lsb2msb of a bitmap", [pbm("pnmtotiff"), "-g4", "-lsb2msb", bilevel_pnm, ">"], None),
    ]
    for name, argv, pixels in cases:
        if os.path.exists(out):
            os.remove(out)
        write_output(argv, out)
        # None: the pixels the tool made of the card (fewer colours), as PIL reads them.
        compare_with_q0(tools, checker, name, out, rgb_of(out) if pixels is None else pixels)

    # The Orientation tag, placed one pixel for one (-o): resampled, a
    # turned picture samples other pixels than the turned samples.
    for name, orient, turn in (("ImageMagick -orient RightTop (tag 6)", "RightTop", Image.Transpose.ROTATE_270),
                               ("ImageMagick -orient BottomRight (tag 3)", "BottomRight", Image.Transpose.ROTATE_180),
                               ("ImageMagick -orient LeftBottom (tag 8)", "LeftBottom", Image.Transpose.ROTATE_90)):
        must_run([im, colour, "-orient", orient, out])
        compare_with_q0(tools, checker, name, out, colour_pixels.transpose(turn), (["-o"], ["-o", "-r"]))

    # raw2tiff: the card's bare samples.
    for name, source, bands, photometric in (("raw2tiff -p rgb", colour_pixels, 3, "rgb"),
                                             ("raw2tiff -p minisblack", gray_pixels.convert("L"), 1, "minisblack")):
        raw = tools.path("card.raw")
        with open(raw, "wb") as file:
            file.write(source.tobytes())
        must_run(["/usr/bin/raw2tiff", "-w", str(width), "-l", str(height), "-b", str(bands), "-d", "byte",
                  "-p", photometric, "-c", "lzw", raw, out])
        compare_with_q0(tools, checker, name, out, source.convert("RGB"))

    # ImageMagick's CMYK and alpha: the ink rule on the stored inks, alpha
    # over white.
    must_run([im, colour, "-colorspace", "CMYK", out])
    with Image.open(out) as picture:
        inks = ink_to_rgb(picture.convert("CMYK"))
    compare_with_q0(tools, checker, "ImageMagick -colorspace CMYK", out, inks)
    rgba = with_alpha(colour)
    rgba.save(tools.path("alpha.png"), "PNG")
    must_run([im, tools.path("alpha.png"), "-compress", "LZW", out])
    compare_with_q0(tools, checker, "ImageMagick RGBA (alpha over white)", out, over_white(rgba))

    # PIL, through libtiff.
    with Image.open(colour) as picture:
        source = picture.convert("RGB")
    pil_cases = [
        ("PIL RGB", source, {}),
        ("PIL RGB tiff_lzw", source, {"compression": "tiff_lzw"}),
        ("PIL RGB tiff_adobe_deflate", source, {"compression": "tiff_adobe_deflate"}),
        ("PIL RGB packbits", source, {"compression": "packbits"}),
        ("PIL L", source.convert("L"), {}),
        ("PIL P", source.convert("P", palette=Image.ADAPTIVE, colors=200), {}),
        ("PIL 1 group4", source.convert("1"), {"compression": "group4"}),
        ("PIL RGBA", rgba, {"compression": "tiff_lzw"}),
    ]
    for name, picture, settings in pil_cases:
        picture.save(out, "TIFF", **settings)
        with Image.open(out) as written:
            pixels = over_white(written) if written.mode == "RGBA" else written.convert("RGB")
        compare_with_q0(tools, checker, name, out, pixels)
    source.convert("CMYK").save(out, "TIFF")
    with Image.open(out) as written:
        inks = ink_to_rgb(written)
    compare_with_q0(tools, checker, "PIL CMYK", out, inks)

    # Lossy JPEG strips: the PCX of PIL's own decoding of the file (libtiff
    # with libjpeg's colour conversion, as dithra reads them).
    for name, argv in (("tiffcp -c jpeg", ["/usr/bin/tiffcp", "-c", "jpeg", "-r", "16", base, out]),
                       ("ImageMagick -compress JPEG", [im, colour, "-compress", "JPEG", out]),
                       ("ImageMagick -compress JPEG of grays", [im, gray, "-compress", "JPEG", out])):
        write_output(argv, out)
        compare_with_q0(tools, checker, name, out, rgb_of(out))
    source.save(out, "TIFF", compression="jpeg")
    compare_with_q0(tools, checker, "PIL RGB jpeg", out, rgb_of(out))


def scanner_pnm(picture, maxval, comment=b"# SANE data follows\n"):
    """A PNM file as scanimage writes one: a comment line in the header,
    16-bit samples most significant byte first."""
    kind = {"RGB": b"P6", "L": b"P5"}[picture.mode]
    header = kind + b"\n" + comment + f"{picture.width} {picture.height}\n{maxval}\n".encode()
    data = picture.tobytes()
    if maxval > 255:
        data = b"".join(struct.pack(">H", v * 257) for v in data)
    return header + data


def test_pnm(tools, checker):
    width, height = 301, 217
    stems = {bits: make_card(tools, bits, width, height) for bits in (1, 8, 24)}
    colour, gray, bilevel = (stems[b] + ".png" for b in (24, 8, 1))
    colour_pnm, gray_pnm, bilevel_pnm = (stems[b] + ".pnm" for b in (24, 8, 1))
    colour_pixels, gray_pixels, bilevel_pixels = rgb_of(colour), rgb_of(gray), rgb_of(bilevel)
    im, pbm = tools.convert, tools.pbm
    out = tools.path("tool.pnm")

    cases = [
        ("netpbm P6", ["cp", colour_pnm, out], colour_pixels),
        ("netpbm P5", ["cp", gray_pnm, out], gray_pixels),
        ("netpbm P4", ["cp", bilevel_pnm, out], bilevel_pixels),
        ("netpbm pnmtoplainpnm P3", [pbm("pnmtoplainpnm"), colour_pnm, ">"], colour_pixels),
        ("netpbm pnmtoplainpnm P2", [pbm("pnmtoplainpnm"), gray_pnm, ">"], gray_pixels),
        ("netpbm pnmtoplainpnm P1", [pbm("pnmtoplainpnm"), bilevel_pnm, ">"], bilevel_pixels),
        ("netpbm pamtopam RGB", [pbm("pamtopam"), "<", colour_pnm, ">"], colour_pixels),
        ("netpbm pamtopam GRAYSCALE", [pbm("pamtopam"), "<", gray_pnm, ">"], gray_pixels),
        ("netpbm pamtopam BLACKANDWHITE", [pbm("pamtopam"), "<", bilevel_pnm, ">"], bilevel_pixels),
        ("netpbm pnmdepth 65535", [pbm("pnmdepth"), "65535", colour_pnm, ">"], colour_pixels),
        ("netpbm pnmdepth 1000 of grays", [pbm("pnmdepth"), "1000", gray_pnm, ">"], gray_pixels),
        ("ImageMagick ppm:", [im, colour, "ppm:" + out], colour_pixels),
        ("ImageMagick pgm:", [im, gray, "pgm:" + out], gray_pixels),
        ("ImageMagick pbm:", [im, bilevel, "pbm:" + out], bilevel_pixels),
        ("ImageMagick -compress none ppm:", [im, colour, "-compress", "none", "ppm:" + out], colour_pixels),
        ("ImageMagick -depth 16 ppm:", [im, colour, "-depth", "16", "ppm:" + out], colour_pixels),
        ("ImageMagick pam:", [im, colour, "pam:" + out], colour_pixels),
    ]
    for name, argv, pixels in cases:
        if os.path.exists(out):
            os.remove(out)
        write_output(argv, out)
        compare_with_q0(tools, checker, name, out, pixels)

    # Fewer levels than a byte holds: netpbm's own rescaling to 255 of the
    # same file gives the pixels.
    for maxval, source in ((100, gray_pnm), (15, colour_pnm)):
        write_output([pbm("pnmdepth"), str(maxval), source, ">"], out)
        write_output([pbm("pnmdepth"), "255", out, ">"], tools.path("back.pnm"))
        compare_with_q0(tools, checker, f"netpbm pnmdepth {maxval}", out, rgb_of(tools.path("back.pnm")))

    # Alpha: RGB_ALPHA and GRAYSCALE_ALPHA tuples, over white.
    rgba = with_alpha(colour)
    rgba.save(tools.path("alpha.png"), "PNG")
    write_output([pbm("pngtopam"), "-alphapam", tools.path("alpha.png"), ">"], out)
    compare_with_q0(tools, checker, "netpbm pngtopam -alphapam (RGB_ALPHA)", out, over_white(rgba))
    gray_alpha = rgba.convert("LA")
    gray_alpha.save(tools.path("gray-alpha.png"), "PNG")
    write_output([pbm("pngtopam"), "-alphapam", tools.path("gray-alpha.png"), ">"], out)
    compare_with_q0(tools, checker, "netpbm pngtopam -alphapam (GRAYSCALE_ALPHA)", out, over_white(gray_alpha))
    must_run([im, tools.path("alpha.png"), "pam:" + out])
    compare_with_q0(tools, checker, "ImageMagick pam: of RGBA", out, over_white(rgba))

    # PIL's writers.
    with Image.open(colour) as picture:
        source = picture.convert("RGB")
    for name, picture, kind in (("PIL PPM", source, "PPM"), ("PIL PGM", source.convert("L"), "PPM"),
                                ("PIL PBM", source.convert("1"), "PPM")):
        picture.save(out, kind)
        compare_with_q0(tools, checker, name, out, picture.convert("RGB"))

    # As a scanner writes them.
    for name, picture, maxval in (("scanimage colour", source, 255), ("scanimage gray", source.convert("L"), 255),
                                  ("scanimage colour of 16 bits", source, 65535)):
        with open(out, "wb") as file:
            file.write(scanner_pnm(picture, maxval))
        compare_with_q0(tools, checker, name, out, picture.convert("RGB"))
    # Through a pipe, as scanimage | dithra /dev/stdin.
    with open(out, "wb") as file:
        file.write(scanner_pnm(source, 255))
    code, console, _ = run(["sh", "-c", f"cat '{out}' | '{tools.dithra}' /dev/stdin '{tools.path('piped.pcx')}'"])
    reference, _ = pcx_of(tools, out, [], tools.path("file.pcx"))
    problems = [] if code == 0 else [f"dithra exit {code}: {console!r}"]
    if code == 0:
        with open(tools.path("piped.pcx"), "rb") as file:
            if file.read() != reference:
                problems.append("the pipe gives another PCX file than the file")
    checker.case("scanimage colour through a pipe", problems)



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
    # WebP files when both this dithra and PIL read them.
    probe = tools.path("probe.webp")
    photo.crop((0, 0, 16, 16)).save(probe, "WEBP", lossless=True)
    webp_read = convert_to_pcx(tools, probe, [], tools.path("probe.pcx"))[0] == 0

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
        # A lossless WebP keeps the pixels: the profile alone decides.
        if webp_read:
            name = tools.path(label.split()[0].lower() + ".webp")
            photo.save(name, "WEBP", lossless=True, icc_profile=profile)
            cases.append((f"WebP, {label}", name, ImageCms.profileToProfile(photo, source, screen,
                                                                            renderingIntent=intent, outputMode="RGB")))

    swop = open(os.path.join(GHOSTSCRIPT_PROFILES, "default_cmyk.icc"), "rb").read()
    press = ImageCms.ImageCmsProfile(io.BytesIO(swop))
    cmyk = ImageCms.profileToProfile(photo, screen, press, renderingIntent=intent, outputMode="CMYK")
    name = tools.path("press.jpg")
    cmyk.save(name, "JPEG", quality=95, icc_profile=swop)
    with Image.open(name) as decoded:
        decoded.load()
        shown = ImageCms.profileToProfile(decoded, press, screen, renderingIntent=intent, outputMode="RGB")
    cases.append(("CMYK JPEG, SWOP press profile", name, shown))

    # TIFF's profile tag, where this dithra reads TIFF: RGB and press CMYK.
    probe = tools.path("probe.tif")
    Image.new("RGB", (8, 8)).save(probe, "TIFF")
    if run([tools.dithra, probe, tools.path("probe.pcx")])[0] == 0:
        adobe = open(os.path.join(GHOSTSCRIPT_PROFILES, "a98.icc"), "rb").read()
        name = tools.path("adobe.tif")
        photo.save(name, "TIFF", compression="tiff_lzw", icc_profile=adobe)
        source = ImageCms.ImageCmsProfile(io.BytesIO(adobe))
        cases.append(("TIFF, Adobe RGB", name, ImageCms.profileToProfile(photo, source, screen, renderingIntent=intent,
                                                                        outputMode="RGB")))
        name = tools.path("press.tif")
        cmyk.save(name, "TIFF", icc_profile=swop)
        cases.append(("CMYK TIFF, SWOP press profile", name,
                      ImageCms.profileToProfile(cmyk, press, screen, renderingIntent=intent, outputMode="RGB")))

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


# --- HEIF, AVIF and JPEG XL through the tools of their libraries


def read_png_8bit(name):
    """A PNG of 8 or 16 bits a sample as an RGB or RGBA picture of 8 bits:
    16-bit samples keep their high byte, as the libraries' own 8-bit output
    keeps the high bits."""
    with Image.open(name) as picture:
        picture.load()
        if picture.mode in ("I;16", "I;16B", "I"):
            return picture.point(lambda v: v >> 8).convert("L").convert("RGB")
        if picture.mode in ("RGB", "RGBA", "L", "LA"):
            return picture.convert("RGBA" if "A" in picture.mode else "RGB")
        return picture.convert("RGBA")


def sixteen_bit_png(tools, stem, out):
    """The colour card as a 16-bit RGB PNG (netpbm: each 8-bit value v
    becomes v * 257)."""
    pnm = must_run([tools.pbm("pnmdepth"), "65535", stem + ".pnm"])
    with open(out, "wb") as file:
        file.write(must_run([tools.pbm("pnmtopng")], pnm))


def compare_with_pixels(tools, checker, name, encoded, pixels, options_sets=([], ["-q", "-l"])):
    """The encoded file converts, under each option set, to the PCX file of
    the Q0 picture of pixels (RGB or RGBA, put over white)."""
    shown = over_white(pixels) if pixels.mode == "RGBA" else pixels.convert("RGB")
    write_q0(shown, tools.path("reference"))
    for options in options_sets:
        problems = []
        code, console = convert_to_pcx(tools, tools.path("reference.q0"), options, tools.path("reference.pcx"))
        if code != 0:
            raise RuntimeError(f"dithra reference.q0: exit {code}: {console!r}")
        code, console = convert_to_pcx(tools, encoded, options, tools.path("tool.pcx"))
        if code != 0:
            problems.append(f"dithra exit {code}: {console!r}")
        else:
            with open(tools.path("tool.pcx"), "rb") as ours, open(tools.path("reference.pcx"), "rb") as theirs:
                if ours.read() != theirs.read():
                    problems.append("PCX differs from the one of the Q0 picture of its pixels")
        checker.case(f"{' '.join(options) or 'default'}: {name}", problems)


def heif_cases(tools, stems):
    """(name, the file written, the pixels to compare with) for libheif's
    heif-enc and libavif's avifenc; lossy files against the pixels the
    library's own tool decodes."""
    colour = stems[24] + ".png"
    alpha = tools.path("alpha.png")
    with_alpha(colour).save(alpha, "PNG")
    deep = tools.path("deep.png")
    sixteen_bit_png(tools, stems[24], deep)
    decoded = tools.path("decoded.png")
    writers = [
        ("heif-enc HEIC", ["heif-enc", "-q", "70", "-o", "OUT.heic", colour]),
        ("heif-enc HEIC with alpha", ["heif-enc", "-q", "70", "-o", "OUT.heic", alpha]),
        ("heif-enc -b 10 HEIC", ["heif-enc", "-q", "70", "-b", "10", "-o", "OUT.heic", deep]),
        ("heif-enc -p chroma=444 HEIC", ["heif-enc", "-q", "90", "-p", "chroma=444", "-o", "OUT.heic", colour]),
        ("heif-enc -A AVIF", ["heif-enc", "-A", "-q", "60", "-o", "OUT.avif", colour]),
        ("heif-enc -A AVIF with alpha", ["heif-enc", "-A", "-q", "60", "-o", "OUT.avif", alpha]),
    ]
    for name, argv in writers:
        out = tools.path(argv[argv.index("-o") + 1])
        argv = [a if a not in ("OUT.heic", "OUT.avif") else out for a in argv]
        must_run(argv)
        must_run(["heif-convert", "--quiet", out, decoded])
        yield name, out, read_png_8bit(decoded)
    if tools.has("avifenc"):
        out = tools.path("avifenc.avif")
        for name, flags, source in (("avifenc lossless", ["-l"], colour),
                                    ("avifenc lossless with alpha", ["-l"], alpha)):
            must_run(["avifenc", "-j", "1"] + flags + [source, out])
            with Image.open(source) as picture:
                yield name, out, picture.convert("RGBA" if "alpha" in name else "RGB")
        for name, flags, source in (("avifenc 10-bit 4:2:0", ["-d", "10", "-y", "420", "--min", "20", "--max", "30"], deep),
                                    ("avifenc 12-bit 4:4:4 with alpha", ["-d", "12", "-y", "444"], alpha)):
            must_run(["avifenc", "-j", "1"] + flags + [source, out])
            must_run(["heif-convert", "--quiet", out, decoded])
            yield name, out, read_png_8bit(decoded)


def float_pfm(source, out):
    """The colour card as a PFM file: 32-bit floats, the lines bottom first."""
    with Image.open(source) as picture:
        rgb = picture.convert("RGB")
    width, height = rgb.size
    pixels = list(rgb.getdata())
    with open(out, "wb") as file:
        file.write(f"PF\n{width} {height}\n-1.0\n".encode("ascii"))
        for y in reversed(range(height)):
            row = pixels[y * width:(y + 1) * width]
            file.write(struct.pack(f"<{3 * width}f", *(c / 255.0 for pixel in row for c in pixel)))


def jxl_cases(tools, stems):
    """(name, the file written, the pixels to compare with) for libjxl's
    cjxl; lossy files against djxl's pixels."""
    colour, gray = stems[24] + ".png", stems[8] + ".png"
    alpha = tools.path("alpha.png")
    with_alpha(colour).save(alpha, "PNG")
    deep = tools.path("deep.png")
    sixteen_bit_png(tools, stems[24], deep)
    floating = tools.path("float.pfm")
    float_pfm(colour, floating)
    out, decoded = tools.path("tool.jxl"), tools.path("decoded.png")
    # (name, cjxl's flags, the file it encodes, the picture of its pixels)
    lossless = [
        ("cjxl -d 0", ["-d", "0"], colour, colour),
        ("cjxl -d 0 gray", ["-d", "0"], gray, gray),
        ("cjxl -d 0 with alpha", ["-d", "0"], alpha, alpha),
        ("cjxl -d 0 --container=1", ["-d", "0", "--container=1"], colour, colour),
        ("cjxl -d 0 -e 1", ["-d", "0", "-e", "1"], colour, colour),
        # Floats of the 8-bit levels come back as those levels in libjxl's
        # 8-bit output (djxl 0.7's 8-bit PNG of such a file differs from
        # them in three samples of four, by up to 128).
        ("cjxl -d 0 of floating-point samples", ["-d", "0"], floating, colour),
    ]
    for name, flags, source, pixels in lossless:
        must_run(["cjxl", "--quiet", source, out] + flags)
        with Image.open(pixels) as picture:
            yield name, out, picture.convert("RGBA" if "alpha" in name else "RGB")
    jpeg = tools.path("photo.jpg")
    with open(jpeg, "wb") as file:
        file.write(must_run(["/usr/bin/cjpeg", "-quality", "85", stems[24] + ".bmp"]))
    lossy = [
        ("cjxl -d 1", ["-d", "1"], colour),
        ("cjxl -d 2 -p (progressive)", ["-d", "2", "-p"], colour),
        ("cjxl -d 1 with alpha", ["-d", "1"], alpha),
        ("cjxl -d 1 gray", ["-d", "1"], gray),
        ("cjxl --modular=1 -d 1", ["--modular=1", "-d", "1"], colour),
        ("cjxl -d 0 --premultiply=1", ["-d", "0", "--premultiply=1"], alpha),
        ("cjxl -d 0 of 16-bit samples", ["-d", "0"], deep),
        ("cjxl of a JPEG (its coefficients kept)", [], jpeg),
    ]
    for name, flags, source in lossy:
        must_run(["cjxl", "--quiet", source, out] + flags)
        must_run(["djxl", out, decoded, "--bits_per_sample=8", "--quiet"])
        yield name, out, read_png_8bit(decoded)


def test_heif(tools, checker):
    stems = {bits: make_card(tools, bits, 301, 217) for bits in (8, 24)}
    for name, encoded, pixels in heif_cases(tools, stems):
        compare_with_pixels(tools, checker, name, encoded, pixels)


def test_jxl(tools, checker):
    stems = {bits: make_card(tools, bits, 301, 217) for bits in (8, 24)}
    for name, encoded, pixels in jxl_cases(tools, stems):
        compare_with_pixels(tools, checker, name, encoded, pixels)


GROUPS = {"inputs": test_inputs, "formats": test_formats, "readers": test_readers, "colours": test_colours,
          "small": test_small, "heif": test_heif, "jxl": test_jxl, "tiff": test_tiff, "pnm": test_pnm,
          "webp": test_webp, "gif": test_gif}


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

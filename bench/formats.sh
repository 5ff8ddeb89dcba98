#!/usr/bin/env bash
# The benchmark of today's formats, in one command: bench/formats.sh
#
#   JPEG  a 4000 x 3000 baseline photo-sized file (quality 90) to PCX,
#         against libjpeg's own djpeg at the scale dithra decodes at, and
#         against the peers on the same job: Pillow with draft(),
#         ImageMagick with -define jpeg:size=, vipsthumbnail.
#   PNG   a 4000 x 3000 RGB file to PCX, against decoding its rows with
#         libspng alone (bench/floor_png.cpp); the same file with an Adobe
#         RGB profile (the colour stage, a call of Little CMS per line);
#         a valid 1-bit 65535 x 65535 file against inflating its data
#         with zlib alone (bench/floor_inflate.cpp).
#         libspng alone (bench/floor_png.cpp).
#   QOI   the photo as QOI to PCX, against libqoi alone (bench/floor_qoi.cpp)
#         and the peers that read QOI.
#   TGA, PCX, ICO  the photo as TGA (raw and run-length) and PCX (24 and 8
#         bits), a 256 x 256 icon: dithra against reading the file and the
#         peers on the same job.
#   RSS   peak resident memory of dithra on every streamed input: the JPEG,
#         the PNG, a 2048 x 32000 BMP and an 8000 x 6000 BMP that is
#         reduced on the way, the TGA and PCX files; the QOI file, held
#         whole, against libqoi alone.
#
# Builds a dynamic Release dithra into build/bench-formats (the decoders
# have no static archives on every system), makes the pictures with the
# project's test-card generator and Debian's cjpeg and pnmtopng, times the
# commands alternating round by round with hyperfine, and writes medians
# and the ratios into build/bench/formats.md. Every ratio comes from one
# run on one machine. It never fails: what it cannot do, it says.
#
# Environment: ROUNDS (default 5) rounds; RUNS (default 5) runs a round.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SCRATCH=$ROOT/build/bench
BUILD=$ROOT/build/bench-formats
WORK=$SCRATCH/formats
ROUNDS=${ROUNDS:-5}
RUNS=${RUNS:-5}
PY=/usr/bin/python3   # Debian's, where python3-pil lives

note() { echo "bench: $*" >&2; }
for tool in hyperfine cjpeg djpeg pnmtopng bmptopnm; do
    command -v "$tool" >/dev/null || { note "$tool is missing: nothing timed"; exit 0; }
done

note "building Release into $BUILD"
mkdir -p "$WORK"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DDITHRA_BUILD_BENCH=ON >"$WORK/build.log" 2>&1 &&
    cmake --build "$BUILD" >>"$WORK/build.log" 2>&1 || { note "the build failed, see $WORK/build.log"; exit 0; }
DITHRA=$BUILD/dithra
FLOOR_PNG=$BUILD/bench/floor_png
FLOOR_INFLATE=$BUILD/bench/floor_inflate
MAKE_TESTCARD=$BUILD/tools/make_testcard
[ -x "$FLOOR_PNG" ] || { note "built without libspng: no PNG floor"; }

note "making the pictures in $WORK"
[ -s "$WORK/card4000x3000.bmp" ] || "$MAKE_TESTCARD" 4000 3000 24 "$WORK/card4000x3000.bmp"
[ -s "$WORK/photo.jpg" ] || cjpeg -quality 90 "$WORK/card4000x3000.bmp" >"$WORK/photo.jpg"
[ -s "$WORK/photo.png" ] || bmptopnm "$WORK/card4000x3000.bmp" 2>/dev/null | pnmtopng >"$WORK/photo.png"
# The photo again with a profile; a bilevel picture of 65535 x 65535 of
# white rows and a few marks, 1 bit a pixel, written row by row.
ADOBE_RGB=/usr/share/color/icc/ghostscript/a98.icc
[ -s "$WORK/photo-adobe.png" ] || [ ! -s "$ADOBE_RGB" ] ||
    "$PY" -c "from PIL import Image; Image.open('$WORK/photo.png').save('$WORK/photo-adobe.png', icc_profile=open('$ADOBE_RGB', 'rb').read())"
[ -s "$WORK/bilevel.png" ] || "$PY" - "$WORK/bilevel.png" 65535 <<'PYEOF'
import struct, sys, zlib
side = int(sys.argv[2])
out = open(sys.argv[1], "wb")
def chunk(kind, data):
    out.write(struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
out.write(b"\x89PNG\r\n\x1a\n")
chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
row_bytes = (side + 7) // 8
packer = zlib.compressobj(9)
data = bytearray()
white = b"\x00" + b"\xff" * row_bytes
for y in range(side):
    row = white
    if y % 512 < 8:
        marked = bytearray(white)
        marked[1 + (y * 37 % row_bytes)] = 0x0F
        row = bytes(marked)
    data += packer.compress(row)
    if len(data) > 1 << 20:
        chunk(b"IDAT", bytes(data))
        data = bytearray()
data += packer.flush()
chunk(b"IDAT", bytes(data))
chunk(b"IEND", b"")
PYEOF
[ -s "$WORK/card2048x32000.bmp" ] || "$MAKE_TESTCARD" 2048 32000 24 "$WORK/card2048x32000.bmp"
[ -s "$WORK/card8000x6000.bmp" ] || "$MAKE_TESTCARD" 8000 6000 24 "$WORK/card8000x6000.bmp"
# The same photo as QOI (qoiconv), TGA raw and run-length, PCX of 24 and 8
# bits (Pillow writes them: ImageMagick 6 stores a TGA's lines upside
# down), and an icon of 256 x 256, its 32-bit bitmap entry made by Pillow.
FLOOR_QOI=$BUILD/bench/floor_qoi
if [ ! -s "$WORK/photo.qoi" ] && command -v qoiconv >/dev/null; then
    qoiconv "$WORK/photo.png" "$WORK/photo.qoi" >/dev/null
fi
"$PY" - "$WORK" <<'PYEOF' || note "Pillow could not write the TGA, PCX and ICO pictures"
import os, sys
from PIL import Image
work = sys.argv[1]
photo = None
def make(name, save):
    global photo
    path = os.path.join(work, name)
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    if photo is None:
        photo = Image.open(os.path.join(work, "photo.png")).convert("RGB")
    save(photo, path)
make("photo.tga", lambda im, path: im.save(path, "TGA"))
make("photo-rle.tga", lambda im, path: im.save(path, "TGA", rle=True))
make("photo.pcx", lambda im, path: im.save(path, "PCX"))
make("photo8.pcx", lambda im, path: im.quantize(256).save(path, "PCX"))
make("icon.ico", lambda im, path: im.resize((256, 256)).convert("RGBA").save(path, "ICO", sizes=[(256, 256)],
                                                                                 bitmap_format="bmp"))
PYEOF

# The scale dithra decodes at with its default options: the smallest
# eighths whose sides still cover the 320 x 200 it places (see
# chooseSourceScale in src/app/run.cpp); 4000 x 3000 gives 1/8.
EIGHTHS=$("$PY" -c '
w, h = 4000, 3000
ratio = w / (h / 1.2)
iw, ih = (640, int(640 / ratio + 0.5)) if ratio >= 3.2 else (int(200 * ratio + 0.5), 200)
print(next((m for m in range(1, 8) if -(-w * m // 8) >= iw and -(-h * m // 8) >= ih), 8))')
note "dithra decodes the JPEG at $EIGHTHS/8"

OUT=$WORK/out
mkdir -p "$OUT"
JPEG_COMMANDS=(
    "dithra|$DITHRA $WORK/photo.jpg $OUT/jpeg.pcx"
    "djpeg -scale $EIGHTHS/8|djpeg -scale $EIGHTHS/8 -outfile $OUT/djpeg.ppm $WORK/photo.jpg"
)
if "$PY" -c "import PIL" 2>/dev/null; then
    JPEG_COMMANDS+=("Pillow draft()|$PY -c \"from PIL import Image; im = Image.open('$WORK/photo.jpg'); im.draft('L', (320, 240)); im.convert('L').resize((320, 200)).convert('1').save('$OUT/pil.pcx')\"")
fi
if command -v convert >/dev/null; then
    JPEG_COMMANDS+=("ImageMagick -define jpeg:size=|convert -define jpeg:size=640x480 $WORK/photo.jpg -resize 320x200! -monochrome $OUT/magick.pcx")
fi
if command -v vipsthumbnail >/dev/null; then
    JPEG_COMMANDS+=("vipsthumbnail|vipsthumbnail $WORK/photo.jpg --size 320x200 -o $OUT/vips.png")
fi
PNG_COMMANDS=("dithra|$DITHRA $WORK/photo.png $OUT/png.pcx")
[ -x "$FLOOR_PNG" ] && PNG_COMMANDS+=("libspng alone|$FLOOR_PNG $WORK/photo.png")
[ -s "$WORK/photo-adobe.png" ] && PNG_COMMANDS+=("dithra, Adobe RGB profile|$DITHRA $WORK/photo-adobe.png $OUT/png-adobe.pcx")
BILEVEL_COMMANDS=("dithra|$DITHRA $WORK/bilevel.png $OUT/bilevel.pcx")
[ -x "$FLOOR_INFLATE" ] && BILEVEL_COMMANDS+=("zlib alone|$FLOOR_INFLATE $WORK/bilevel.png")

# The peers on the job dithra does, each where it reads the file: a gray
# picture of the frame's size, made one bit, written.
add_peers() {  # the array to add to, the picture, a tag for the outputs
    local -n commands=$1
    local picture=$2 tag=$3
    if "$PY" -c "from PIL import Image; Image.open('$picture').load()" 2>/dev/null; then
        commands+=("Pillow|$PY -c \"from PIL import Image; Image.open('$picture').convert('L').resize((320, 200)).convert('1').save('$OUT/pil-$tag.pcx')\"")
    fi
    if convert "$picture" -resize 320x200! -monochrome "$OUT/magick-$tag.pcx" 2>/dev/null; then
        commands+=("ImageMagick|convert $picture -resize 320x200! -monochrome $OUT/magick-$tag.pcx")
    fi
    if command -v vipsthumbnail >/dev/null && vipsthumbnail "$picture" --size 320x200 -o "$OUT/vips-$tag.png" 2>/dev/null; then
        commands+=("vipsthumbnail|vipsthumbnail $picture --size 320x200 -o $OUT/vips-$tag.png")
    fi
}
QOI_COMMANDS=()
if [ -s "$WORK/photo.qoi" ]; then
    QOI_COMMANDS=("dithra|$DITHRA $WORK/photo.qoi $OUT/qoi.pcx")
    [ -x "$FLOOR_QOI" ] && QOI_COMMANDS+=("libqoi alone|$FLOOR_QOI $WORK/photo.qoi")
    add_peers QOI_COMMANDS "$WORK/photo.qoi" qoi
fi
declare -A SMALL_PICTURES=([tga]=photo.tga [tgarle]=photo-rle.tga [pcx]=photo.pcx [pcx8]=photo8.pcx [ico]=icon.ico)
declare -A SMALL_COMMANDS
for group in "${!SMALL_PICTURES[@]}"; do
    picture=$WORK/${SMALL_PICTURES[$group]}
    [ -s "$picture" ] || continue
    commands=("dithra|$DITHRA $picture $OUT/$group.pcx" "reading the file|$BUILD/bench/floor_read $picture --sum")
    add_peers commands "$picture" "$group"
    SMALL_COMMANDS[$group]=$(printf '%s\n' "${commands[@]}")
done

TIMES=$WORK/times
rm -rf "$TIMES" && mkdir -p "$TIMES"
time_group() {  # group, then "name|command" pairs
    local group=$1 round args=() entry
    shift
    for entry in "$@"; do args+=(-n "${entry%%|*}" "${entry#*|}"); done
    for round in $(seq 1 "$ROUNDS"); do
        hyperfine --style none --warmup 1 --runs "$RUNS" --ignore-failure \
            --export-json "$TIMES/$group.$round.json" "${args[@]}" >/dev/null 2>&1 ||
            note "hyperfine failed on $group, round $round"
    done
}
note "timing the JPEG ($ROUNDS rounds of $RUNS runs)"
time_group jpeg "${JPEG_COMMANDS[@]}"
note "timing the PNG"
time_group png "${PNG_COMMANDS[@]}"
note "timing the bilevel PNG"
ROUNDS_SAVED=$ROUNDS RUNS_SAVED=$RUNS
ROUNDS=2 RUNS=2
time_group bilevel "${BILEVEL_COMMANDS[@]}"
ROUNDS=$ROUNDS_SAVED RUNS=$RUNS_SAVED
if [ "${#QOI_COMMANDS[@]}" -gt 0 ]; then
    note "timing the QOI"
    time_group qoi "${QOI_COMMANDS[@]}"
fi
for group in "${!SMALL_COMMANDS[@]}"; do
    note "timing the ${SMALL_PICTURES[$group]}"
    mapfile -t commands <<<"${SMALL_COMMANDS[$group]}"
    time_group "$group" "${commands[@]}"
done

RSS=$WORK/rss.txt
: >"$RSS"
for picture in photo.jpg photo.png bilevel.png card2048x32000.bmp card8000x6000.bmp photo.tga photo-rle.tga photo.pcx photo8.pcx; do
    [ -s "$WORK/$picture" ] || continue
    /usr/bin/time -f "%M" -o "$WORK/rss.one" "$DITHRA" "$WORK/$picture" "$OUT/rss.pcx" >/dev/null 2>&1
    echo "$picture $(cat "$WORK/rss.one")" >>"$RSS"
done
# A picture held whole against the library's own least: the largest of
# three runs of each.
HELD=$WORK/rss-held.txt
: >"$HELD"
largest_rss() {
    local most=0 run kib
    for run in 1 2 3; do
        /usr/bin/time -f "%M" -o "$WORK/rss.one" "$@" >/dev/null 2>&1
        kib=$(cat "$WORK/rss.one")
        [ "$kib" -gt "$most" ] && most=$kib
    done
    echo "$most"
}
if [ -s "$WORK/photo.qoi" ] && [ -x "$FLOOR_QOI" ]; then
    echo "photo.qoi $(largest_rss "$DITHRA" "$WORK/photo.qoi" "$OUT/rss.pcx") $(largest_rss "$FLOOR_QOI" "$WORK/photo.qoi") libqoi" >>"$HELD"
fi

"$PY" - "$TIMES" "$RSS" "$WORK/formats.md" "$EIGHTHS" "$HELD" <<'PYEOF'
import glob, json, os, statistics, sys
times, rss_file, out, eighths, held_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
runs = {}
for name in glob.glob(os.path.join(times, "*.json")):
    group = os.path.basename(name).split(".")[0]
    with open(name) as f:
        for result in json.load(f)["results"]:
            runs.setdefault((group, result["command"]), []).extend(result["times"])
median = {key: statistics.median(ts) * 1000 for key, ts in runs.items()}
lines = ["| input | command | median ms | min-max ms | runs |", "|---|---|---|---|---|"]
for (group, command), ts in sorted(runs.items()):
    lines.append(f"| {group} | {command} | {median[(group, command)]:.1f} | "
                 f"{min(ts) * 1000:.1f}-{max(ts) * 1000:.1f} | {len(ts)} |")
lines += ["", "| target | ratio | limit | result |", "|---|---|---|---|"]
def target(label, a, b, limit):
    if a not in median or b not in median:
        lines.append(f"| {label} | - | {limit} | not measured |")
        return
    r = median[a] / median[b]
    lines.append(f"| {label} | {r:.2f} | {limit} | {'met' if r <= limit else 'MISSED'} |")
d = ("jpeg", "dithra")
target(f"JPEG: dithra / djpeg -scale {eighths}/8", d, ("jpeg", f"djpeg -scale {eighths}/8"), 1.5)
for peer in ("Pillow draft()", "ImageMagick -define jpeg:size=", "vipsthumbnail"):
    target(f"JPEG: dithra / {peer}", d, ("jpeg", peer), 1.0)
target("PNG: dithra / libspng alone", ("png", "dithra"), ("png", "libspng alone"), 1.3)
# The colour stage is measured, not held to a ratio: its cost is Little
# CMS's per pixel, a call per line.
if ("png", "dithra, Adobe RGB profile") in median and ("png", "dithra") in median:
    with_profile, without = median[("png", "dithra, Adobe RGB profile")], median[("png", "dithra")]
    lines.append(f"| PNG: the colour stage, dithra with a profile / without | {with_profile / without:.2f} | - | measured |")
    lines.append(f"| the colour stage per line of 4000 pixels | {(with_profile - without) / 3000 * 1000:.1f} us | - | measured |")
target("bilevel 65535 x 65535 PNG: dithra / zlib alone", ("bilevel", "dithra"), ("bilevel", "zlib alone"), 3.0)
target("QOI: dithra / libqoi alone", ("qoi", "dithra"), ("qoi", "libqoi alone"), 1.3)
for group, label in (("qoi", "QOI"), ("tga", "TGA"), ("tgarle", "TGA run-length"), ("pcx", "PCX 24-bit"),
                     ("pcx8", "PCX 8-bit"), ("ico", "ICO 256 x 256")):
    for peer in ("Pillow", "ImageMagick", "vipsthumbnail"):
        if (group, peer) in median:
            target(f"{label}: dithra / {peer}", (group, "dithra"), (group, peer), 1.0)
lines += ["", "| streamed input | peak RSS MiB | limit | result |", "|---|---|---|---|"]
with open(rss_file) as f:
    for line in f:
        name, kib = line.split()
        mib = int(kib) / 1024
        lines.append(f"| {name} | {mib:.1f} | 8 | {'met' if mib <= 8 else 'MISSED'} |")
lines += ["", "| held whole | dithra peak RSS MiB | library alone MiB | ratio | limit | result |",
          "|---|---|---|---|---|---|"]
with open(held_file) as f:
    for line in f:
        name, ours, theirs, library = line.split()
        r = int(ours) / int(theirs)
        lines.append(f"| {name} ({library}) | {int(ours) / 1024:.1f} | {int(theirs) / 1024:.1f} | {r:.2f} | 1.3 | "
                     f"{'met' if r <= 1.3 else 'MISSED'} |")
text = "\n".join(lines) + "\n"
with open(out, "w") as f:
    f.write(text)
print(text)
PYEOF
note "table in $WORK/formats.md"

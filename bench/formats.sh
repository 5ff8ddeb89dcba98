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
#   WEBP  a 4000 x 3000 lossy file (cwebp -q 80) to PCX, against libwebp
#         alone decoding it incrementally at the size dithra decodes it at
#         (bench/floor_webp.cpp), and against Pillow, ImageMagick and
#         vipsthumbnail on the same job; a lossless one (cwebp -lossless)
#         against libwebp alone at its full size.
#   GIF   a 4000 x 3000 file of 256 colours (ImageMagick) to PCX, against
#         giflib alone decoding its lines (bench/floor_gif.cpp), and against
#         the peers; the same file interlaced (gifsicle).
#   RSS   peak resident memory of dithra on every streamed input: the JPEG,
#         the PNG, a 2048 x 32000 BMP and an 8000 x 6000 BMP that is
#         reduced on the way, the lossy WebP and the GIF, and both again at
#         8000 x 6000; and of the inputs held whole (the lossless WebP, the
#         interlaced GIF) against the library's own minimum.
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
for tool in hyperfine cjpeg djpeg pnmtopng bmptopnm cwebp gifsicle convert; do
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
FLOOR_WEBP=$BUILD/bench/floor_webp
FLOOR_GIF=$BUILD/bench/floor_gif
[ -x "$FLOOR_WEBP" ] || { note "built without libwebp: no WebP floor"; }
[ -x "$FLOOR_GIF" ] || { note "built without giflib: no GIF floor"; }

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
[ -s "$WORK/card4000x3000.png" ] || convert "$WORK/card4000x3000.bmp" "$WORK/card4000x3000.png"
[ -s "$WORK/card8000x6000.png" ] || convert "$WORK/card8000x6000.bmp" "$WORK/card8000x6000.png"
[ -s "$WORK/photo.webp" ] || cwebp -quiet -q 80 "$WORK/card4000x3000.png" -o "$WORK/photo.webp"
[ -s "$WORK/photo-lossless.webp" ] || cwebp -quiet -lossless "$WORK/card4000x3000.png" -o "$WORK/photo-lossless.webp"
[ -s "$WORK/large.webp" ] || cwebp -quiet -q 80 "$WORK/card8000x6000.png" -o "$WORK/large.webp"
[ -s "$WORK/photo.gif" ] || convert "$WORK/card4000x3000.png" -colors 256 "$WORK/photo.gif"
[ -s "$WORK/photo-interlaced.gif" ] || gifsicle --interlace "$WORK/photo.gif" -o "$WORK/photo-interlaced.gif"
[ -s "$WORK/large.gif" ] || convert "$WORK/card8000x6000.png" -colors 64 "$WORK/large.gif"

# The scale dithra decodes at with its default options: the smallest
# eighths whose sides still cover the 320 x 200 it places (see
# chooseSourceScale in src/app/run.cpp); 4000 x 3000 gives 1/8.
EIGHTHS=$("$PY" -c '
w, h = 4000, 3000
ratio = w / (h / 1.2)
iw, ih = (640, int(640 / ratio + 0.5)) if ratio >= 3.2 else (int(200 * ratio + 0.5), 200)
print(next((m for m in range(1, 8) if -(-w * m // 8) >= iw and -(-h * m // 8) >= ih), 8))')
note "dithra decodes the JPEG at $EIGHTHS/8"
# The size dithra decodes a lossy 4000 x 3000 WebP at: the smallest of its
# shape that covers the 320 x 200 it places (chooseWebpScale in
# src/input/webp_source.cpp): 320 x 240.
WEBP_SCALED="320 240"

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

# The peers on a WebP or GIF: the same job, a 320 x 200 one-bit picture.
peers_of() {  # file, output stem
    local file=$1 stem=$2
    if "$PY" -c "import PIL" 2>/dev/null; then
        echo "Pillow|$PY -c \"from PIL import Image; im = Image.open('$file'); im.convert('L').resize((320, 200)).convert('1').save('$OUT/$stem-pil.pcx')\""
    fi
    echo "ImageMagick|convert $file[0] -resize 320x200! -monochrome $OUT/$stem-magick.pcx"
    if command -v vipsthumbnail >/dev/null; then
        echo "vipsthumbnail|vipsthumbnail $file --size 320x200 -o $OUT/$stem-vips.png"
    fi
}
WEBP_COMMANDS=("dithra|$DITHRA $WORK/photo.webp $OUT/webp.pcx")
[ -x "$FLOOR_WEBP" ] && WEBP_COMMANDS+=("libwebp alone|$FLOOR_WEBP $WORK/photo.webp $WEBP_SCALED")
mapfile -t peers < <(peers_of "$WORK/photo.webp" webp)
WEBP_COMMANDS+=("${peers[@]}")
LOSSLESS_COMMANDS=("dithra|$DITHRA $WORK/photo-lossless.webp $OUT/lossless.pcx")
[ -x "$FLOOR_WEBP" ] && LOSSLESS_COMMANDS+=("libwebp alone|$FLOOR_WEBP $WORK/photo-lossless.webp")
GIF_COMMANDS=("dithra|$DITHRA $WORK/photo.gif $OUT/gif.pcx")
[ -x "$FLOOR_GIF" ] && GIF_COMMANDS+=("giflib alone|$FLOOR_GIF $WORK/photo.gif")
mapfile -t peers < <(peers_of "$WORK/photo.gif" gif)
GIF_COMMANDS+=("${peers[@]}")
INTERLACED_COMMANDS=("dithra|$DITHRA $WORK/photo-interlaced.gif $OUT/interlaced.pcx")
[ -x "$FLOOR_GIF" ] && INTERLACED_COMMANDS+=("giflib alone|$FLOOR_GIF $WORK/photo-interlaced.gif")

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
note "timing the WebP files"
time_group webp "${WEBP_COMMANDS[@]}"
time_group lossless "${LOSSLESS_COMMANDS[@]}"
note "timing the GIF files"
time_group gif "${GIF_COMMANDS[@]}"
time_group interlaced "${INTERLACED_COMMANDS[@]}"
note "timing the bilevel PNG"
ROUNDS_SAVED=$ROUNDS RUNS_SAVED=$RUNS
ROUNDS=2 RUNS=2
time_group bilevel "${BILEVEL_COMMANDS[@]}"
ROUNDS=$ROUNDS_SAVED RUNS=$RUNS_SAVED

# Peak RSS, the largest of three runs.
peak_rss() {  # command...
    local best=0 run kib
    for run in 1 2 3; do
        /usr/bin/time -f "%M" -o "$WORK/rss.one" "$@" >/dev/null 2>&1
        kib=$(cat "$WORK/rss.one")
        [ "$kib" -gt "$best" ] && best=$kib
    done
    echo "$best"
}
RSS=$WORK/rss.txt
: >"$RSS"
for picture in photo.jpg photo.png bilevel.png card2048x32000.bmp card8000x6000.bmp photo.webp large.webp photo.gif \
    large.gif; do
    echo "$picture $(peak_rss "$DITHRA" "$WORK/$picture" "$OUT/rss.pcx")" >>"$RSS"
done
# Held whole: dithra against the library's own minimum for the same decode
# (for the interlaced GIF, giflib's lines and the frame's indices in display
# order, one byte a pixel, which giflib alone does not keep).
WHOLE=$WORK/whole.txt
: >"$WHOLE"
if [ -x "$FLOOR_WEBP" ]; then
    echo "photo-lossless.webp $(peak_rss "$DITHRA" "$WORK/photo-lossless.webp" "$OUT/rss.pcx")" \
        "$(peak_rss "$FLOOR_WEBP" "$WORK/photo-lossless.webp") 0" >>"$WHOLE"
fi
if [ -x "$FLOOR_GIF" ]; then
    echo "photo-interlaced.gif $(peak_rss "$DITHRA" "$WORK/photo-interlaced.gif" "$OUT/rss.pcx")" \
        "$(peak_rss "$FLOOR_GIF" "$WORK/photo-interlaced.gif") $((4000 * 3000 / 1024))" >>"$WHOLE"
fi

"$PY" - "$TIMES" "$RSS" "$WORK/formats.md" "$EIGHTHS" "$WHOLE" <<'PYEOF'
import glob, json, os, statistics, sys
times, rss_file, out, eighths, whole_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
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
target("WEBP lossy: dithra / libwebp alone at 320 x 240", ("webp", "dithra"), ("webp", "libwebp alone"), 1.3)
target("WEBP lossless: dithra / libwebp alone", ("lossless", "dithra"), ("lossless", "libwebp alone"), 1.3)
target("GIF: dithra / giflib alone", ("gif", "dithra"), ("gif", "giflib alone"), 1.3)
target("GIF interlaced: dithra / giflib alone", ("interlaced", "dithra"), ("interlaced", "giflib alone"), 1.3)
for group, label in (("webp", "WEBP lossy"), ("gif", "GIF")):
    for peer in ("Pillow", "ImageMagick", "vipsthumbnail"):
        target(f"{label}: dithra / {peer}", (group, "dithra"), (group, peer), 1.0)
# The colour stage is measured, not held to a ratio: its cost is Little
# CMS's per pixel, a call per line.
if ("png", "dithra, Adobe RGB profile") in median and ("png", "dithra") in median:
    with_profile, without = median[("png", "dithra, Adobe RGB profile")], median[("png", "dithra")]
    lines.append(f"| PNG: the colour stage, dithra with a profile / without | {with_profile / without:.2f} | - | measured |")
    lines.append(f"| the colour stage per line of 4000 pixels | {(with_profile - without) / 3000 * 1000:.1f} us | - | measured |")
target("bilevel 65535 x 65535 PNG: dithra / zlib alone", ("bilevel", "dithra"), ("bilevel", "zlib alone"), 3.0)
lines += ["", "| streamed input | peak RSS MiB | limit | result |", "|---|---|---|---|"]
with open(rss_file) as f:
    for line in f:
        name, kib = line.split()
        mib = int(kib) / 1024
        lines.append(f"| {name} | {mib:.1f} | 8 | {'met' if mib <= 8 else 'MISSED'} |")
lines += ["", "| input held whole | dithra peak RSS MiB | library's minimum MiB | ratio | limit | result |",
          "|---|---|---|---|---|---|"]
with open(whole_file) as f:
    for line in f:
        name, ours, floor, extra = line.split()
        minimum = (int(floor) + int(extra)) / 1024
        ratio = int(ours) / 1024 / minimum
        lines.append(f"| {name} | {int(ours) / 1024:.1f} | {minimum:.1f} | {ratio:.2f} | 1.3 | "
                     f"{'met' if ratio <= 1.3 else 'MISSED'} |")
text = "\n".join(lines) + "\n"
with open(out, "w") as f:
    f.write(text)
print(text)
PYEOF
note "table in $WORK/formats.md"

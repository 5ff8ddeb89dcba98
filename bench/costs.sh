#!/usr/bin/env bash
# What a file costs, against what it holds: small files that declare huge
# pictures, each timed against the conversion of a plain picture the size
# the placement works on (640 x 480 by default; with -q the 2048 x 2048 a
# huge picture is reduced to, which the area placement reads whole), and
# large files of which the frame needs little, against reading them with
# cat; in one run on one machine.
#
#   bench/costs.sh        table into build/bench/costs.md
#
# Builds a Release dithra into build/bench-costs; the pictures are written
# here, field by field, or by the project's test-card generator. Every
# case must stay within the limit of its row; the script says so, and
# never fails a build. Environment: RUNS (default 5) runs per command.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/bench-costs
WORK=$ROOT/build/bench/costs
RUNS=${RUNS:-5}
note() { echo "bench: $*" >&2; }
command -v hyperfine >/dev/null || { note "hyperfine is missing: nothing timed"; exit 0; }

mkdir -p "$WORK"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$WORK/build.log" 2>&1 &&
    cmake --build "$BUILD" --target dithra make_testcard >>"$WORK/build.log" 2>&1 ||
    { note "the build failed, see $WORK/build.log"; exit 0; }
DITHRA=$BUILD/dithra
cd "$WORK"

# The small files: run-length bitmaps declaring 131,072 x 131,072 pixels,
# a GIF screen and a WebP canvas of 4 gigapixels (Debian's python3, whose
# PIL writes the WebP frame).
/usr/bin/python3 - <<'PY'
import struct
def bmp(name, header, width, height, bits, compression, data, entries):
    palette = b''.join(bytes([v, v, v, 0]) for v in ([255] + [0] * (entries - 1)))
    info = struct.pack('<IiiHHIIiiII', header, width, height, 1, bits, compression, len(data), 0, 0, entries, 0)
    info += bytes(header - 40)
    offset = 14 + header + len(palette)
    with open(name, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset) + info + palette + data)
bmp('rle8-end.bmp', 124, 131072, 131072, 8, 1, b'\0\1', 2)
bmp('rle4-end.bmp', 108, 131072, 131072, 4, 2, b'\0\1', 16)
bmp('rle8-lines.bmp', 56, 131072, 131072, 8, 1, b'\0\0' * 131071 + b'\0\1', 2)
bmp('rle8-classic.bmp', 40, 65600, 40000, 8, 1, b'\0\1', 2)

# A GIF of a 65535 x 65535 screen with one transparent pixel as its frame:
# the codes clear, 0, end at three bits each.
screen = struct.pack('<HHBBB', 65535, 65535, 0x80, 0, 0) + bytes([255] * 6)
control = bytes([0x21, 0xF9, 4, 1, 0, 0, 0, 0])
frame = bytes([0x2C]) + struct.pack('<HHHHB', 30000, 40000, 1, 1, 0) + bytes([2, 2, 0x44, 0x01, 0])
with open('gif-vast.gif', 'wb') as f:
    f.write(b'GIF89a' + screen + control + frame + b';')

# A WebP animation on a 65536 x 65535 canvas (the demuxer's largest) whose
# only frame is a transparent 4 x 3 lossless picture.
def chunk(name, payload):
    return name + struct.pack('<I', len(payload)) + payload + bytes(len(payload) % 2)
try:
    import io
    from PIL import Image
    still = io.BytesIO()
    Image.new('RGBA', (4, 3), (0, 0, 0, 0)).save(still, 'WEBP', lossless=True)
    data = still.getvalue()
    at, image = 12, b''
    while at + 8 <= len(data):
        size = struct.unpack_from('<I', data, at + 4)[0]
        if data[at:at + 4] == b'VP8L':
            image = data[at:at + 8 + size + size % 2]
        at += 8 + size + size % 2
    def le24(v):
        return struct.pack('<I', v)[:3]
    anmf = le24(20000) + le24(25000) + le24(3) + le24(2) + le24(100) + bytes([0]) + image
    body = (chunk(b'VP8X', struct.pack('<I', 0x12) + le24(65535) + le24(65534)) +
            chunk(b'ANIM', bytes(6)) + chunk(b'ANMF', anmf))
    with open('webp-vast.webp', 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WEBP' + body)
except ImportError:
    pass
PY
[ -s card640x480.bmp ] || "$BUILD/tools/make_testcard" 640 480 8 card640x480.bmp >/dev/null
# JPEG files that cost without a limit: an arithmetic-coded one that
# declares 65,500 x 65,500 pixels and is cut to a third (libjpeg pads such
# data after a marker without a word), a progressive one with a scan
# repeated 500 times (and one whose repeats libjpeg's own check of the
# progression lets pass), and one with 4,000 APP1 segments of 64 KiB before its
# picture (read through a pipe, where nothing is skipped by seeking).
if command -v cjpeg >/dev/null; then
    [ -s card64.bmp ] || "$BUILD/tools/make_testcard" 64 64 24 card64.bmp >/dev/null
    [ -s card2000.bmp ] || "$BUILD/tools/make_testcard" 2000 2000 24 card2000.bmp >/dev/null
    [ -s arithmetic.jpg ] || cjpeg -arithmetic card64.bmp >arithmetic.jpg
    [ -s progressive.jpg ] || cjpeg -progressive card2000.bmp >progressive.jpg
    [ -s plain.jpg ] || cjpeg card2000.bmp >plain.jpg
    # Scans that code their coefficients to the last bit, the last one of
    # coefficient 63 alone (a few hundred bytes of zeros).
    printf '0: 0 0 0 0;\n0: 1 62 0 0;\n0: 63 63 0 0;\n' >fulldepth.scans
    [ -s fulldepth.jpg ] || cjpeg -grayscale -scans fulldepth.scans card2000.bmp >fulldepth.jpg
    python3 - <<'PY'
data = bytearray(open('arithmetic.jpg', 'rb').read())
frame = data.find(b'\xff\xc9')
data[frame + 5:frame + 9] = (65500).to_bytes(2, 'big') * 2
scan = data.find(b'\xff\xda')
open('arithmetic-cut.jpg', 'wb').write(bytes(data[:scan + (len(data) - scan) // 3]) + b'\xff\xd9')
data = open('progressive.jpg', 'rb').read()
starts = [i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] == 0xDA] + [len(data) - 2]
smallest = min((data[a:b] for a, b in zip(starts, starts[1:])), key=len)  # a scan, its header and data
open('rescanned.jpg', 'wb').write(data[:-2] + smallest * 500 + b'\xff\xd9')
data = open('fulldepth.jpg', 'rb').read()
last = data[data.rfind(b'\xff\xda'):-2]
open('fulldepth-repeated.jpg', 'wb').write(data[:-2] + last * 90 + b'\xff\xd9')
plain = open('plain.jpg', 'rb').read()
segment = b'\xff\xe1' + (65535).to_bytes(2, 'big') + b'Exif\0\0' + bytes(65527)
open('segments.jpg', 'wb').write(plain[:2] + segment * 4000 + plain[2:])
PY
fi
[ -s card2048x2048.bmp ] || "$BUILD/tools/make_testcard" 2048 2048 8 card2048x2048.bmp >/dev/null
[ -s card2048x2730.bmp ] || "$BUILD/tools/make_testcard" 2048 2730 24 card2048x2730.bmp >/dev/null
[ -s card2048x32000.bmp ] || "$BUILD/tools/make_testcard" 2048 32000 24 card2048x32000.bmp >/dev/null

# name | command | what it is compared with | limit
CASES=(
    "RLE8 131072^2, end of picture (148 B)|$DITHRA rle8-end.bmp o.pcx|plain|2"
    "the same, -q|$DITHRA rle8-end.bmp o.pcx -q|reduced|3"
    "RLE4 131072^2, end of picture, -q -l|$DITHRA rle4-end.bmp o.pcx -q -l|reduced|3"
    "RLE8 131072^2, an end of line per line (256 KiB), -q|$DITHRA rle8-lines.bmp o.pcx -q|reduced|3"
    "RLE8 65600 x 40000, 40-byte header|$DITHRA rle8-classic.bmp o.pcx|plain|2"
    "GIF 65535^2 screen, a 1 x 1 frame (43 B)|$DITHRA gif-vast.gif o.pcx|plain|2"
    "the same, -q|$DITHRA gif-vast.gif o.pcx -q|reduced|3"
    "WebP 65536 x 65535 canvas, a 4 x 3 frame, -q|$DITHRA webp-vast.webp o.pcx -q|reduced|3"
    "JPEG 65500^2 arithmetic, cut (620 B)|$DITHRA arithmetic-cut.jpg o.pcx|jpeg|1.5"
    "progressive JPEG 2000^2, its smallest scan (a refinement) repeated 500 times, refused at the first repeat|$DITHRA rescanned.jpg o.pcx|$DITHRA progressive.jpg o.pcx|1.5"
    "progressive JPEG 2000^2 of full-depth scans, its last repeated 90 times, refused at the first repeat|$DITHRA fulldepth-repeated.jpg o.pcx|$DITHRA fulldepth.jpg o.pcx|1.5"
    "BMP 2048 x 2730, 16.8 MB|$DITHRA card2048x2730.bmp o.pcx|cat card2048x2730.bmp|1.5"
    "BMP 2048 x 32000, 197 MB|$DITHRA card2048x32000.bmp o.pcx|cat card2048x32000.bmp|1.5"
)
PLAIN="$DITHRA card640x480.bmp o.pcx"
REDUCED="$DITHRA card2048x2048.bmp o.pcx -q"

median() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"; }
time_of() {
    # -i: the refusals of damaged files end with exit code 2, and are timed too.
    hyperfine -N -i --warmup 2 --runs "$RUNS" --export-json t.json "$1" >/dev/null 2>&1 || { echo nan; return; }
    median t.json
}
out=$ROOT/build/bench/costs.md
plain=$(time_of "$PLAIN")
reduced=$(time_of "$REDUCED")
{
    echo "| case | dithra ms | against | its ms | ratio | limit |"
    echo "|---|---|---|---|---|---|"
    for row in "${CASES[@]}"; do
        IFS='|' read -r name command against limit <<<"$row"
        mine=$(time_of "$command")
        case $against in
        plain) other=$plain; against="640 x 480 BMP" ;;
        reduced) other=$reduced; against="2048 x 2048 BMP -q" ;;
        jpeg) other=$(time_of "$DITHRA plain.jpg o.pcx"); against="2000 x 2000 baseline JPEG" ;;
        *) other=$(time_of "$against"); against=${against/#"$DITHRA "/dithra } ;;
        esac
        python3 - "$name" "$mine" "$against" "$other" "$limit" <<'PY'
import sys
name, mine, against, other, limit = sys.argv[1], float(sys.argv[2]), sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
ratio = mine / other
print(f"| {name} | {mine*1000:.1f} | {against} | {other*1000:.1f} | {ratio:.2f}{'' if ratio <= limit else ' (over)'} | {limit:g} |")
PY
    done
    # The APP1 segments through a pipe: peak memory against the same
    # picture without them.
    if [ -s segments.jpg ]; then
        /usr/bin/time -f "%M" -o rss.plain "$DITHRA" /dev/stdin o.pcx <plain.jpg >/dev/null 2>&1
        /usr/bin/time -f "%M" -o rss.segments sh -c "cat segments.jpg | $DITHRA /dev/stdin o.pcx" >/dev/null 2>&1
        echo
        echo "Peak RSS through a pipe: $(cat rss.segments) KiB with 4,000 APP1 segments of 64 KiB (262 MB),"
        echo "$(cat rss.plain) KiB without them (limit: within 2 MiB of it)."
    fi
} | tee "$out"
note "table in $out"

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

# The small files: run-length bitmaps declaring 131,072 x 131,072 pixels.
python3 - <<'PY'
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
PY
[ -s card640x480.bmp ] || "$BUILD/tools/make_testcard" 640 480 8 card640x480.bmp >/dev/null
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
    "BMP 2048 x 2730, 16.8 MB|$DITHRA card2048x2730.bmp o.pcx|cat card2048x2730.bmp|1.5"
    "BMP 2048 x 32000, 197 MB|$DITHRA card2048x32000.bmp o.pcx|cat card2048x32000.bmp|1.5"
)
PLAIN="$DITHRA card640x480.bmp o.pcx"
REDUCED="$DITHRA card2048x2048.bmp o.pcx -q"

median() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"; }
time_of() {
    hyperfine -N --warmup 2 --runs "$RUNS" --export-json t.json "$1" >/dev/null 2>&1 || { echo nan; return; }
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
        *) other=$(time_of "$against") ;;
        esac
        python3 - "$name" "$mine" "$against" "$other" "$limit" <<'PY'
import sys
name, mine, against, other, limit = sys.argv[1], float(sys.argv[2]), sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
ratio = mine / other
print(f"| {name} | {mine*1000:.1f} | {against} | {other*1000:.1f} | {ratio:.2f}{'' if ratio <= limit else ' (over)'} | {limit:g} |")
PY
    done
} | tee "$out"
note "table in $out"

#!/usr/bin/env bash
# The batch benchmark, in one command: bench/batch.sh
#
# A camera roll: 200 photo-like 4000 x 3000 JPEG files (tools/make_photo
# drawn at that size with ten grains, then cjpeg at quality 90), and a
# folder of 200 mixed BMP, PNG and JPEG files. Times, in one run, with the
# commands alternating round by round:
#
#   the decode floor      xargs -P CORES djpeg -scale 1/8 -outfile /dev/null
#   dithra's batch        dithra photos/ out/
#   one dithra per file   xargs -P CORES dithra (into out/)
#   Pillow                multiprocessing.Pool(CORES): draft, resize, 1 bit, PCX
#
# and reports files per second, the cores used (user and system time over
# the wall time), the ratios against the targets and the peak RSS of the
# batch against CORES times a single run's. It never fails: what it cannot
# do, it says. Tables in build/bench/batch/batch.md.
#
# Environment: ROUNDS (default 3) rounds; RUNS (default 3) runs of each
# command per round; PHOTOS (default 200) files in each folder; CORES
# (default: nproc) workers for every side; NO_INSTALL=1 skips apt-get.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/bench-batch
WORK=$ROOT/build/bench/batch
ROUNDS=${ROUNDS:-3}
RUNS=${RUNS:-3}
PHOTOS=${PHOTOS:-200}
CORES=${CORES:-$(nproc)}
PY=/usr/bin/python3   # Debian's, where python3-pil lives

note() { echo "bench: $*" >&2; }

install_missing() {
    [ "${NO_INSTALL:-0}" = 1 ] && return 0
    local wanted=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || wanted+=("$package")
    done
    [ "${#wanted[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" = 0 ]; then
        note "installing ${wanted[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${wanted[@]}" >/dev/null 2>&1 ||
            note "could not install ${wanted[*]}"
    else
        note "not root: cannot install ${wanted[*]}"
    fi
}
install_missing hyperfine time libjpeg-turbo-progs netpbm python3-pil
for tool in hyperfine cjpeg djpeg; do
    command -v $tool >/dev/null || { note "$tool is missing: nothing timed"; exit 0; }
done

# --- build -------------------------------------------------------------
mkdir -p "$WORK"
note "building Release into $BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$WORK/build.log" 2>&1 &&
    cmake --build "$BUILD" --target dithra make_photo make_testcard >>"$WORK/build.log" 2>&1; }; then
    note "the build failed, see $WORK/build.log"
    exit 0
fi
DITHRA=$BUILD/dithra

# --- pictures ----------------------------------------------------------
PHOTO_DIR=$WORK/photos
MIXED_DIR=$WORK/mixed
KINDS=10
make_pictures() {
    mkdir -p "$PHOTO_DIR" "$MIXED_DIR" "$WORK/sources"
    local i kind source
    for kind in $(seq 1 $KINDS); do
        source=$WORK/sources/photo$kind.jpg
        [ -s "$source" ] && continue
        "$BUILD/tools/make_photo" "$WORK/sources/photo.bmp" 4000 3000 "$kind" &&
            cjpeg -quality 90 "$WORK/sources/photo.bmp" >"$source" || return 1
    done
    rm -f "$WORK/sources/photo.bmp"
    for i in $(seq -w 1 "$PHOTOS"); do
        [ -s "$PHOTO_DIR/IMG_$i.jpg" ] || cp "$WORK/sources/photo$(((10#$i % KINDS) + 1)).jpg" "$PHOTO_DIR/IMG_$i.jpg"
    done
    # The mixed folder: a third camera photos, a third 2-megapixel PNG
    # files, a third 640 x 480 and 2-megapixel BMP files.
    [ -s "$WORK/sources/card.png" ] || {
        "$BUILD/tools/make_testcard" 1632 1224 24 "$WORK/sources/card.bmp" &&
            bmptopnm "$WORK/sources/card.bmp" 2>/dev/null | pnmtopng >"$WORK/sources/card.png"
    } || return 1
    [ -s "$WORK/sources/small.bmp" ] || "$BUILD/tools/make_photo" "$WORK/sources/small.bmp" || return 1
    for i in $(seq -w 1 "$PHOTOS"); do
        case $((10#$i % 3)) in
        0) [ -s "$MIXED_DIR/pic$i.jpg" ] || cp "$WORK/sources/photo$(((10#$i % KINDS) + 1)).jpg" "$MIXED_DIR/pic$i.jpg" ;;
        1) [ -s "$MIXED_DIR/pic$i.png" ] || cp "$WORK/sources/card.png" "$MIXED_DIR/pic$i.png" ;;
        2) if [ $((10#$i % 2)) = 0 ]; then src=small.bmp; else src=card.bmp; fi
           [ -s "$MIXED_DIR/pic$i.bmp" ] || cp "$WORK/sources/$src" "$MIXED_DIR/pic$i.bmp" ;;
        esac
    done
}
note "making the pictures in $WORK"
make_pictures || { note "could not make the pictures"; exit 0; }

# --- commands ----------------------------------------------------------
have_pil=0
[ -x "$PY" ] && "$PY" -c "import PIL" 2>/dev/null && have_pil=1
[ $have_pil = 1 ] || note "PIL missing: not timed"
PILLOW_POOL=$WORK/pillow_pool.py
cat >"$PILLOW_POOL" <<'EOF'
# Each picture of a folder to a one-bit PCX of the frame dithra fills, in
# a process pool: the way a Python user converts a camera roll.
import multiprocessing, os, sys
from PIL import Image

def convert(job):
    source, target = job
    with Image.open(source) as im:
        im.draft("L", (320, 240))
        im.convert("L").resize((320, 200)).convert("1").save(target)

if __name__ == "__main__":
    folder, out, cores = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    jobs = [(os.path.join(folder, name), os.path.join(out, os.path.splitext(name)[0] + ".pcx"))
            for name in sorted(os.listdir(folder))]
    with multiprocessing.Pool(cores) as pool:
        pool.map(convert, jobs, chunksize=1)
EOF

OUT=$WORK/out
TIMES=$WORK/times
mkdir -p "$TIMES"
rm -f "$TIMES"/*.json
# label|command|prepare
time_group() {
    local group=$1 folder=$2
    shift 2
    local args=() entry label command
    for entry in "$@"; do
        IFS='|' read -r label command <<<"$entry"
        args+=(--prepare "rm -rf $OUT && mkdir -p $OUT")
    done
    for entry in "$@"; do
        IFS='|' read -r label command <<<"$entry"
        args+=(--command-name "$label" "$command")
    done
    note "timing $group: $# commands, $ROUNDS rounds of $RUNS runs"
    for round in $(seq "$ROUNDS"); do
        hyperfine --shell=bash --style none --warmup 1 --runs "$RUNS" --ignore-failure \
            --export-json "$TIMES/$group.$round.json" "${args[@]}" >/dev/null 2>&1 ||
            note "hyperfine failed on $group, round $round"
    done
}

JPEG_LIST="ls $PHOTO_DIR/*.jpg"
photo_commands=(
    "floor: xargs -P $CORES djpeg -scale 1/8|$JPEG_LIST | xargs -P $CORES -n 1 djpeg -scale 1/8 -outfile /dev/null"
    "dithra batch|$DITHRA --jobs=$CORES $PHOTO_DIR $OUT/ >/dev/null"
    "xargs -P $CORES dithra|$JPEG_LIST | xargs -P $CORES -I{} $DITHRA {} $OUT/ >/dev/null"
)
[ $have_pil = 1 ] && photo_commands+=("Pillow Pool($CORES)|$PY $PILLOW_POOL $PHOTO_DIR $OUT $CORES")
time_group photos "$PHOTO_DIR" "${photo_commands[@]}"

MIXED_LIST="ls $MIXED_DIR/*"
mixed_commands=(
    "dithra batch|$DITHRA --jobs=$CORES $MIXED_DIR $OUT/ >/dev/null"
    "xargs -P $CORES dithra|$MIXED_LIST | xargs -P $CORES -I{} $DITHRA {} $OUT/ >/dev/null"
)
[ $have_pil = 1 ] && mixed_commands+=("Pillow Pool($CORES)|$PY $PILLOW_POOL $MIXED_DIR $OUT $CORES")
time_group mixed "$MIXED_DIR" "${mixed_commands[@]}"

# --- memory ------------------------------------------------------------
peak_rss() {  # the largest of three runs of a command, in KiB
    local best=0 i kib
    for i in 1 2 3; do
        rm -rf "$OUT" && mkdir -p "$OUT"
        /usr/bin/time -f %M -o "$WORK/rss.one" bash -c "$1" >/dev/null 2>&1 </dev/null
        kib=$(tail -n 1 "$WORK/rss.one" 2>/dev/null)
        [[ $kib =~ ^[0-9]+$ ]] && [ "$kib" -gt "$best" ] && best=$kib
    done
    echo "$best"
}
note "peak RSS"
SINGLE_RSS=$(peak_rss "$DITHRA $PHOTO_DIR/IMG_$(printf '%0*d' ${#PHOTOS} 1).jpg $OUT/")
BATCH_RSS=$(peak_rss "$DITHRA --jobs=$CORES $PHOTO_DIR $OUT/")
MIXED_SINGLE_RSS=0
for picture in "$MIXED_DIR"/pic*1.*; do
    rss=$(peak_rss "$DITHRA $picture $OUT/")
    [ "$rss" -gt "$MIXED_SINGLE_RSS" ] && MIXED_SINGLE_RSS=$rss
done
MIXED_BATCH_RSS=$(peak_rss "$DITHRA --jobs=$CORES $MIXED_DIR $OUT/")

# --- report ------------------------------------------------------------
"$PY" - "$TIMES" "$WORK/batch.md" "$PHOTOS" "$CORES" "$ROUNDS" "$SINGLE_RSS" "$BATCH_RSS" \
    "$MIXED_SINGLE_RSS" "$MIXED_BATCH_RSS" <<'EOF'
import glob, json, os, statistics, sys
times_dir, out_file = sys.argv[1:3]
files, cores, rounds = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
single, batch, mixed_single, mixed_batch = (int(v) for v in sys.argv[6:10])

def load(group):
    runs = {}
    for path in sorted(glob.glob(os.path.join(times_dir, group + ".*.json"))):
        for r in json.load(open(path))["results"]:
            entry = runs.setdefault(r["command"], {"times": [], "cpu": []})
            entry["times"].extend(r["times"])
            entry["cpu"].append(r["user"] + r["system"])  # the round's means
    return runs

lines = [f"{files} files a folder, {cores} workers on every side, {rounds} rounds of alternating commands; "
         "medians.", "",
         "| folder | command | median s | files/s | cores used | runs |", "|---|---|---:|---:|---:|---|"]
median = {}
for group, title in (("photos", f"{files} JPEG 4000x3000"), ("mixed", f"{files} mixed BMP/PNG/JPEG")):
    for label, entry in load(group).items():
        if not entry["times"]:
            continue
        wall = statistics.median(entry["times"])
        cpu = statistics.median(entry["cpu"])
        median[(group, label)] = wall
        lines.append(f"| {title} | {label} | {wall:.2f} | {files / wall:.0f} | {cpu / wall:.1f} | {len(entry['times'])} |")

targets = ["", "| target | measured | limit | result |", "|---|---:|---:|---|"]
def target(text, value, limit):
    if value is None:
        targets.append(f"| {text} | n/a | {limit} | not measured |")
    else:
        targets.append(f"| {text} | {value:.2f} | {limit} | {'met' if value <= limit else 'MISSED'} |")
def ratio(group, a, b):
    a, b = (group, a), (group, b)
    return median[a] / median[b] if a in median and b in median else None

floor = next((label for (g, label) in median if g == "photos" and label.startswith("floor")), None)
target("photos: dithra batch / decode floor", ratio("photos", "dithra batch", floor) if floor else None, 1.1)
for group in ("photos", "mixed"):
    for (g, label) in list(median):
        if g == group and label.startswith(("xargs", "Pillow")):
            target(f"{group}: dithra batch / {label}", ratio(group, "dithra batch", label), 1.0)
def rss_target(text, batch_kib, single_kib):
    if batch_kib <= 0 or single_kib <= 0:
        target(text, None, 1.0)
        return
    targets.append(f"| {text}: {batch_kib / 1024:.1f} MiB against {cores} x {single_kib / 1024:.1f} MiB | "
                   f"{batch_kib / (cores * single_kib):.2f} | 1.0 | "
                   f"{'met' if batch_kib <= cores * single_kib else 'MISSED'} |")
rss_target("photos: peak RSS of the batch / workers x a single run's", batch, single)
rss_target("mixed: peak RSS of the batch / workers x the largest single run's", mixed_batch, mixed_single)

report = "\n".join(lines + targets) + "\n"
open(out_file, "w").write(report)
print(report)
EOF
note "table in $WORK/batch.md"
exit 0

#!/usr/bin/env bash
# The speed benchmark, in one command: bench/run.sh
#
# Builds a Release dithra with the floor programs and the microbenchmarks,
# makes the pictures with the project's own test-card generator, and times
# dithra against the floors (an empty C++ main; 6,144-byte freads of the
# same file, with and without summing every byte) and against the peers
# from Debian (netpbm, PIL, ImageMagick), alternating the commands round
# by round. It reports medians, min-max, peak RSS and the target ratios
# into build/bench/results.md. It never fails: what it cannot do, it says.
#
# Environment: ROUNDS (default 10) rounds of hyperfine per picture; RUNS_SMALL,
# RUNS_MEDIUM, RUNS_LARGE runs of each command per round; NO_INSTALL=1 skips
# apt-get; MICRO=1 also runs the microbenchmarks.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SCRATCH=$ROOT/build/bench
BUILD=$ROOT/build/release
INPUT_DIR=$SCRATCH/inputs
OUT_DIR=$SCRATCH/out
TIMES=$SCRATCH/times
ROUNDS=${ROUNDS:-10}
RUNS_SMALL=${RUNS_SMALL:-10}
RUNS_MEDIUM=${RUNS_MEDIUM:-4}
RUNS_LARGE=${RUNS_LARGE:-2}
PY=/usr/bin/python3   # Debian's, where python3-pil lives

note() { echo "bench: $*" >&2; }

# --- tools -------------------------------------------------------------
install_missing() {
    [ "${NO_INSTALL:-0}" = 1 ] && return 0
    local wanted=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || wanted+=("$package")
    done
    [ "${#wanted[@]}" -eq 0 ] && return 0
    note "installing ${wanted[*]}"
    if [ "$(id -u)" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null 2>&1
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${wanted[@]}" >/dev/null 2>&1 ||
            note "could not install ${wanted[*]}"
    else
        note "not root: cannot install ${wanted[*]}"
    fi
}
install_missing hyperfine time netpbm python3-pil imagemagick libbenchmark-dev
command -v hyperfine >/dev/null || { note "hyperfine is missing: nothing timed"; exit 0; }

# --- build -------------------------------------------------------------
note "building Release into $BUILD"
mkdir -p "$SCRATCH"
build() {  # static program first (it starts in about half the time), else dynamic
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DDITHRA_BUILD_BENCH=ON -DDITHRA_STATIC="$1" >>"$SCRATCH/build.log" 2>&1 &&
        cmake --build "$BUILD" >>"$SCRATCH/build.log" 2>&1
}
# What the program is, read from the file rather than from the option asked
# for: a program without an ELF interpreter (the dynamic loader) is static.
linkage() {
    local headers
    headers=$(readelf -l "$1" 2>/dev/null) || { echo "unknown (readelf cannot read it)"; return; }
    if grep -q "program interpreter" <<<"$headers"; then echo dynamic; else echo static; fi
}
: >"$SCRATCH/build.log"
STATIC_FAILED=""
if ! build ON; then
    note "the static build failed (see $SCRATCH/build.log); building a dynamic program"
    STATIC_FAILED=" (the static build failed)"
    build OFF || { note "the build failed, see $SCRATCH/build.log"; exit 0; }
fi
mkdir -p "$SCRATCH" "$OUT_DIR" "$TIMES"
DITHRA=$BUILD/dithra
LINKED="$(linkage "$DITHRA")$STATIC_FAILED"
note "dithra is linked $LINKED"
MAKE_TESTCARD=$BUILD/tools/make_testcard
FLOOR_EMPTY=$BUILD/bench/floor_empty
FLOOR_READ=$BUILD/bench/floor_read

# --- pictures ----------------------------------------------------------
source "$ROOT/bench/inputs.sh"
note "making the pictures in $INPUT_DIR"
make_inputs "${BENCH_INPUTS[@]}" || { note "could not make the pictures"; exit 0; }

# --- peers -------------------------------------------------------------
have_netpbm=0; have_pil=0; have_magick=0
command -v bmptopnm >/dev/null && command -v pamscale >/dev/null && command -v pamditherbw >/dev/null &&
    command -v ppmtopcx >/dev/null && have_netpbm=1
[ -x "$PY" ] && "$PY" -c "import PIL" 2>/dev/null && have_pil=1
# /usr/bin/convert explicitly: another "convert" may come first on PATH.
/usr/bin/convert -version 2>/dev/null | grep -q ImageMagick && have_magick=1
[ $have_netpbm = 1 ] || note "netpbm missing: not timed"
[ $have_pil = 1 ] || note "PIL missing: not timed"
[ $have_magick = 1 ] || note "ImageMagick missing: not timed"

# ImageMagick's default policy refuses pictures taller than 16K pixels; the
# relaxed policy is used only where the default one refuses.
RELAXED=$SCRATCH/magick-relaxed
mkdir -p "$RELAXED"
cat >"$RELAXED/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="disk" value="8GiB"/>
</policymap>
EOF

# The size dithra places the picture at: the frame trimmed to it (-t).
placed_size() {
    local out=$OUT_DIR/size.pcx
    "$DITHRA" "$1" "$out" -t >/dev/null 2>&1 || return 1
    od -An -tu2 -j8 -N4 "$out" | awk '{print $1 + 1 "x" $2 + 1}'
}

# --- timing ------------------------------------------------------------
RSS_FILE=$SCRATCH/rss.tsv
: >"$RSS_FILE"
GROUPS_FILE=$SCRATCH/groups.tsv
: >"$GROUPS_FILE"
rm -f "$TIMES"/*.json

peak_rss() {  # label, command string; the largest of three runs, in KiB
    local label=$1 command=$2 best=0 i kib
    for i in 1 2 3; do
        eval "/usr/bin/time -f %M -o '$SCRATCH/rss.one' $command" >/dev/null 2>&1 </dev/null
        kib=$(tail -n 1 "$SCRATCH/rss.one" 2>/dev/null)
        [[ $kib =~ ^[0-9]+$ ]] || continue
        [ "$kib" -gt "$best" ] && best=$kib
    done
    printf '%s\t%s\t%s\n' "$group" "$label" "$best" >>"$RSS_FILE"
}

for name in "${BENCH_INPUTS[@]}"; do
    picture=$(input_path "$name")
    size=$(placed_size "$picture") || { note "dithra cannot convert $picture"; continue; }
    group="${name#card} ($size)"
    # Every command that writes a picture writes a new file, as converting a
    # folder does: overwriting one costs a truncation (and, on a file system
    # mounted with discard, a wait for the device) that is no part of a
    # conversion.
    labels=(); commands=(); outputs=()
    add() { labels+=("$1"); commands+=("$2"); outputs+=("${3:-}"); }
    add "dithra" "$DITHRA $picture $OUT_DIR/$name.pcx" "$OUT_DIR/$name.pcx"
    case $name in
    card640x480_*)
        add "floor: empty main" "$FLOOR_EMPTY"
        runs=$RUNS_SMALL ;;
    card2048x32000_*)
        add "dithra -q" "$DITHRA $picture $OUT_DIR/$name-q.pcx -q" "$OUT_DIR/$name-q.pcx"
        add "floor: 6 KB freads" "$FLOOR_READ $picture"
        add "floor: freads + sum" "$FLOOR_READ $picture --sum"
        runs=$RUNS_LARGE ;;
    *) runs=$RUNS_MEDIUM ;;
    esac
    width=${size%x*}; height=${size#*x}
    [ $have_netpbm = 1 ] && add "netpbm" "bash -c 'bmptopnm $picture 2>/dev/null | pamscale -nomix -xsize $width -ysize $height | ppmtopgm | pamditherbw -fs | ppmtopcx >$OUT_DIR/$name-netpbm.pcx 2>/dev/null'" "$OUT_DIR/$name-netpbm.pcx"
    [ $have_pil = 1 ] && add "PIL" "$PY -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).resize(($width, $height), Image.NEAREST).convert(\"1\").save(sys.argv[2])' $picture $OUT_DIR/$name-pil.pcx" "$OUT_DIR/$name-pil.pcx"
    if [ $have_magick = 1 ]; then
        magick="/usr/bin/convert $picture -sample ${size}! -colorspace Gray -dither FloydSteinberg -monochrome -set colorspace sRGB $OUT_DIR/$name-magick.pcx"
        if $magick >/dev/null 2>&1; then
            add "ImageMagick" "$magick" "$OUT_DIR/$name-magick.pcx"
        else
            note "ImageMagick refuses $name under its default policy; timed with a relaxed one"
            add "ImageMagick (relaxed policy)" "env MAGICK_CONFIGURE_PATH=$RELAXED $magick" "$OUT_DIR/$name-magick.pcx"
        fi
    fi

    note "timing $group: ${#labels[@]} commands, $ROUNDS rounds of $runs runs"
    args=()
    for i in "${!labels[@]}"; do
        if [ -n "${outputs[$i]}" ]; then
            args+=(--prepare "rm -f ${outputs[$i]}")
        else
            args+=(--prepare "true")
        fi
    done
    for i in "${!labels[@]}"; do args+=(--command-name "${labels[$i]}" "${commands[$i]}"); done
    for round in $(seq "$ROUNDS"); do
        hyperfine -N --style none --warmup 1 --runs "$runs" --ignore-failure \
            --export-json "$TIMES/$name.$round.json" "${args[@]}" >/dev/null 2>&1 ||
            note "hyperfine failed on $group, round $round"
    done
    for i in "${!labels[@]}"; do
        [ -n "${outputs[$i]}" ] && rm -f "${outputs[$i]}"
        peak_rss "${labels[$i]}" "${commands[$i]}"
    done
    printf '%s\t%s\n' "$name" "$group" >>"$GROUPS_FILE"
done

# --- the small pictures without the peers ------------------------------
# The peers leave caches and clocks disturbed for whatever runs next, which
# weighs on a run of a millisecond; the 640 x 480 pictures are timed once
# more against the empty main alone.
solo_prepare=(--prepare "true")
solo_commands=(--command-name "floor: empty main" "$FLOOR_EMPTY")
for name in "${BENCH_INPUTS[@]}"; do
    case $name in card640x480_*) ;; *) continue ;; esac
    solo_prepare+=(--prepare "rm -f $OUT_DIR/$name-solo.pcx")
    solo_commands+=(--command-name "dithra ${name#card}" "$DITHRA $(input_path "$name") $OUT_DIR/$name-solo.pcx")
done
solo_args=("${solo_prepare[@]}" "${solo_commands[@]}")
note "timing the 640x480 pictures against the empty main alone: $ROUNDS rounds of $((RUNS_SMALL * 3)) runs"
rm -f "$TIMES"/solo.*.json
for round in $(seq "$ROUNDS"); do
    hyperfine -N --style none --warmup 3 --runs "$((RUNS_SMALL * 3))" --ignore-failure \
        --export-json "$TIMES/solo.$round.json" "${solo_args[@]}" >/dev/null 2>&1 ||
        note "hyperfine failed on the small pictures alone, round $round"
done

# --- report ------------------------------------------------------------
"$PY" - "$TIMES" "$RSS_FILE" "$GROUPS_FILE" "$SCRATCH/results.md" "$LINKED" "$ROUNDS" <<'EOF'
import glob, json, os, statistics, sys
times_dir, rss_file, groups_file, out_file, linked, rounds = sys.argv[1:]
groups = [line.rstrip("\n").split("\t") for line in open(groups_file) if line.strip()]
rss = {}
for line in open(rss_file):
    g, label, kib = line.rstrip("\n").split("\t")
    rss[(g, label)] = int(kib)

def load(name):
    runs = {}
    for path in sorted(glob.glob(os.path.join(times_dir, name + ".*.json"))):
        for result in json.load(open(path))["results"]:
            runs.setdefault(result["command"], []).extend(result["times"])
    return {label: [t * 1000 for t in ts] for label, ts in runs.items()}

stats = {}
lines = ["| picture (placed size) | command | median ms | min-max ms | runs | peak RSS MiB |",
         "|---|---|---:|---:|---:|---:|"]
for name, group in groups:
    for label, ts in load(name).items():
        med = statistics.median(ts)
        stats[(name, label)] = med
        kib = rss.get((group, label), 0)
        d = 2 if med < 10 else 1
        lines.append(f"| {group} | {label} | {med:.{d}f} | {min(ts):.{d}f}-{max(ts):.{d}f} | {len(ts)} | {kib / 1024:.1f} |")

def ratio(a, b):
    return stats[a] / stats[b] if a in stats and b in stats and stats[b] > 0 else None

peers = ("netpbm", "PIL", "ImageMagick", "ImageMagick (relaxed policy)")
targets = ["", "| target | measured | limit | result |", "|---|---:|---:|---|"]
def target(text, value, limit, higher_is_better=False):
    if value is None:
        targets.append(f"| {text} | n/a | {limit} | not measured |")
        return
    ok = value >= limit if higher_is_better else value <= limit
    targets.append(f"| {text} | {value:.2f} | {limit} | {'met' if ok else 'MISSED'} |")

big = "card2048x32000_24"
target("2048x32000 default / 6 KB-fread floor", ratio((big, "dithra"), (big, "floor: 6 KB freads")), 1.3)
target("2048x32000 -q / read-and-sum floor", ratio((big, "dithra -q"), (big, "floor: freads + sum")), 2.0)
for name, group in groups:
    if name.startswith("card640x480_"):
        target(f"{name[4:]} default / empty main", ratio((name, "dithra"), (name, "floor: empty main")), 2.5)
for name, group in groups:
    present = [p for p in peers if (name, p) in stats]
    if not present:
        continue
    fastest = min(present, key=lambda p: stats[(name, p)])
    limit = 5.0 if name == big else 1.0
    target(f"{name[4:]}: fastest peer ({fastest}) / dithra",
           ratio((name, fastest), (name, "dithra")), limit, higher_is_better=True)
worst = max((kib for (g, label), kib in rss.items() if label.startswith("dithra")), default=None)
target("dithra peak RSS, largest over all pictures (MiB)", None if worst is None else worst / 1024, 4.0)

solo = load("solo")
if solo and "floor: empty main" in solo:
    floor = statistics.median(solo["floor: empty main"])
    targets += ["", "The 640x480 pictures once more, against the empty main alone (no peers between):", "",
                "| command | median ms | min-max ms | runs | ratio to the empty main | result (limit 2.5) |",
                "|---|---:|---:|---:|---:|---|"]
    for label, ts in solo.items():
        med = statistics.median(ts)
        verdict = "" if label.startswith("floor") else ("met" if med / floor <= 2.5 else "MISSED")
        targets.append(f"| {label} | {med:.2f} | {min(ts):.2f}-{max(ts):.2f} | {len(ts)} | {med / floor:.2f} | {verdict} |")

heading = [f"dithra linked {linked}; {rounds} rounds of alternating commands per picture; "
           "every picture-writing command writes a new file.", ""]
report = "\n".join(heading + lines + targets) + "\n"
open(out_file, "w").write(report)
print(report)
EOF
[ "${MICRO:-0}" = 1 ] && [ -x "$BUILD/bench/dithra_micro" ] && "$BUILD/bench/dithra_micro"
note "table in $SCRATCH/results.md"
exit 0

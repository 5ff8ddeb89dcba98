#!/usr/bin/env bash
# Byte-for-byte guard for speed work: runs a dithra binary over every
# benchmark picture (and a few odd sizes, a Q0 picture and a cut file)
# under a set of options and keeps, per case, the PCX file, the console
# bytes and the exit code.
#
#   bench/compare_outputs.sh record [BINARY]   keep the results as the reference
#   bench/compare_outputs.sh check  [BINARY]   compare with the reference
#   bench/compare_outputs.sh baseline REV      build REV from git and record with it
#
# BINARY defaults to build/release/dithra. Results live in build/bench/.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SCRATCH=$ROOT/build/bench
INPUT_DIR=$SCRATCH/inputs
MAKE_TESTCARD=${MAKE_TESTCARD:-$ROOT/build/release/tools/make_testcard}
source "$ROOT/bench/inputs.sh"

OPTION_SETS=(
    "" "-q" "-s" "-b" "-n" "-i" "-l" "-r" "-o" "-t"
    "-q -l" "-q -r -s" "-q -o" "-q -t -n" "-x320 -y480 -q" "-x100 -y50 -r -i"
    "-g2 -t -l" "-x640 -y480 -o -l" "-x17 -y480 -p0.5 -q -r" "-g0.5 -b -s -x600 -y300"
)

mode=${1:-check}
binary=${2:-$ROOT/build/release/dithra}

if [ "$mode" = baseline ]; then
    rev=${2:?a git revision}
    src=$SCRATCH/baseline-src
    rm -rf "$src" && mkdir -p "$src"
    git archive "$rev" | tar -x -C "$src"
    # RelWithDebInfo: older trees do not build at -O3 with g++ 12 (-Wrestrict).
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDITHRA_BUILD_TESTS=OFF >/dev/null &&
        cmake --build "$src/build" --target dithra make_testcard >/dev/null || exit 1
    MAKE_TESTCARD=$src/build/tools/make_testcard
    binary=$src/build/dithra
    mode=record
fi

[ -x "$binary" ] || { echo "no binary at $binary"; exit 1; }
binary=$(realpath "$binary")
MAKE_TESTCARD=$(realpath "$MAKE_TESTCARD")
[ -x "$MAKE_TESTCARD" ] || { echo "no make_testcard at $MAKE_TESTCARD"; exit 1; }
make_inputs "${BENCH_INPUTS[@]}" "${EXTRA_INPUTS[@]}" || exit 1

case $mode in
record) results=$SCRATCH/reference ;;
check) results=$SCRATCH/candidate ;;
*) echo "usage: $0 record|check [BINARY] | baseline REV"; exit 1 ;;
esac
rm -rf "$results" && mkdir -p "$results"
work=$SCRATCH/compare-run
mkdir -p "$work"

pictures=()
for name in "${BENCH_INPUTS[@]}" "${EXTRA_INPUTS[@]}"; do pictures+=("$(input_path "$name")"); done
pictures+=("$INPUT_DIR/card640x480.q0" "$INPUT_DIR/card333x500.q0" "$INPUT_DIR/cut2048x1536_24.bmp")

cases=0
for picture in "${pictures[@]}"; do
    base=$(basename "$picture")
    for index in "${!OPTION_SETS[@]}"; do
        key=$base.$index
        rm -f "$work/out.pcx"
        # shellcheck disable=SC2086
        (cd "$work" && "$binary" "$picture" out.pcx ${OPTION_SETS[$index]} >"$results/$key.console" </dev/null)
        echo "exit $?" >>"$results/$key.console"
        [ -f "$work/out.pcx" ] && mv "$work/out.pcx" "$results/$key.pcx"
        cases=$((cases + 1))
    done
done

if [ "$mode" = record ]; then
    echo "recorded $cases cases into $results"
    exit 0
fi
reference=$SCRATCH/reference
[ -d "$reference" ] || { echo "no reference: run '$0 record' (or baseline REV) first"; exit 1; }
if diff -r -q "$reference" "$results"; then
    echo "identical: $cases cases (PCX bytes, console bytes, exit codes)"
    exit 0
fi
echo "DIFFERENT: see the list above"
exit 1

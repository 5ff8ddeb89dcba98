#!/usr/bin/env bash
# Builds the fuzz preset and runs one fuzz target for a given time.
#
#   fuzz/run.sh TARGET SECONDS [JOBS]
#   fuzz/run.sh list
#
# TARGET is q0, cmdline, or the lower-case name of a picture format of the
# format table (bmp, png, jpeg, ...); "list" prints them all. The seed corpus (fuzz/corpus/TARGET) and the
# regression inputs (fuzz/regressions/TARGET) are read, never written: what
# the fuzzer learns goes to build/fuzz/work/TARGET, and a crash, leak or
# timeout to build/fuzz/artifacts/. With JOBS above 1 that many fuzzers run
# in parallel on the same work corpus, each for SECONDS, with their logs in
# build/fuzz/logs/TARGET. Exits non-zero on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage="usage: fuzz/run.sh TARGET SECONDS [JOBS] | fuzz/run.sh list"
target=${1:?$usage}
cmake --preset fuzz >/dev/null
targets=$(cat "$root/build/fuzz/fuzz/targets.txt")
if [ "$target" = list ]; then
    echo "$targets"
    exit 0
fi
seconds=${2:?$usage}
jobs=${3:-1}
if ! grep -qx -- "$target" <<<"$targets"; then
    echo "$usage; targets:" $targets >&2
    exit 2
fi

cmake --build --preset fuzz --target "fuzz_$target" >/dev/null
# Leaks inside the decoder libraries that dithra cannot give back.
export LSAN_OPTIONS="suppressions=$root/fuzz/library_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

work=$root/build/fuzz/work/$target
artifacts=$root/build/fuzz/artifacts
logs=$root/build/fuzz/logs/$target
mkdir -p "$work" "$artifacts" "$logs"
command=("$root/build/fuzz/fuzz/fuzz_$target"
         -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -dict="$root/fuzz/dictionaries/$target.dict" -artifact_prefix="$artifacts/$target-"
         "$work" "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target")

if [ "$jobs" -le 1 ]; then
    exec "${command[@]}"
fi
# libFuzzer writes one log per job (fuzz-N.log) into the current folder
# and copies each into its own output as the job ends: that copy goes to
# jobs.log, the console gets each job's last line and any finding's report.
cd "$logs"
"${command[@]}" -jobs="$jobs" -workers="$jobs" >"$logs/jobs.log" 2>&1 || true
grep -h "^Done" "$logs"/fuzz-*.log || true
if compgen -G "$artifacts/$target-*" >/dev/null; then
    grep -h -A12 "^==[0-9]*==ERROR\|^SUMMARY\|ERROR: libFuzzer" "$logs"/fuzz-*.log >&2 || true
    echo "findings:" "$artifacts/$target-"* >&2
    exit 1
fi

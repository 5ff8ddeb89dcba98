#!/usr/bin/env bash
# Runs a Windows program under Wine: run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# PREFIX is a Wine prefix of the caller's own; it is made on first use (once,
# under a lock, since ctest starts many of these at the same time).
set -euo pipefail

prefix=$1
shift

wine=${DITHRA_WINE:-}
if [ -z "$wine" ]; then
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            wine=$candidate
            break
        fi
    done
fi
if [ -z "$wine" ]; then
    echo "run.sh: no Wine found (Debian: wine64)" >&2
    exit 127
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No desktop integration, no Mono or Gecko installer dialogs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=

if [ ! -f "$prefix/.dithra-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.dithra-ready" ]; then
            "$wine" wineboot --init >/dev/null 2>&1 || true
            touch "$prefix/.dithra-ready"
        fi
    ) 9>"$prefix.lock"
fi

exec "$wine" "$@"

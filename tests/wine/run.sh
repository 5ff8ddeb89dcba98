#!/usr/bin/env bash
# Runs a Windows program under Wine: run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# PREFIX is a Wine prefix of the caller's own; it is made on first use.
#
# Wine's server and its service processes (services.exe, winedevice.exe, ...)
# outlive a program by some seconds. Started by the program's own wine they
# would inherit its standard error, and whoever reads that (ctest, a pipe)
# would wait for them. So when no server of the prefix runs, one is started
# here, detached from every caller's output, and the services with it; the
# program then finds both running. The server ends by itself SERVER_LINGER
# seconds after its last program.
set -euo pipefail

prefix=$1
shift

SERVER_LINGER=10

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
wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No desktop integration, no Mono or Gecko installer dialogs, no display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=

# Whether a Wine server of this prefix runs: ours, or one that Wine started
# itself (it does so while it makes or updates a prefix).
server_alive() {
    local dir comm
    for dir in /proc/[0-9]*; do
        read -r comm 2>/dev/null <"$dir/comm" || continue
        [[ $comm == wineserver* ]] || continue
        tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$prefix" && return 0
    done
    return 1
}

if [ -n "$wineserver" ] && ! server_alive; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if ! server_alive; then
            setsid "$wineserver" -f -p"$SERVER_LINGER" </dev/null >/dev/null 2>&1 9>&- &
            # Makes the prefix on first use, starts the services every time.
            # Until it is done the others wait for the lock, not for Wine.
            "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
        fi
    ) 9>"$prefix.lock"
fi

exec "$wine" "$@"

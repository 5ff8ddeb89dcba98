#!/usr/bin/env bash
# Every folder of src/ is one layer, and an include may only point down:
#   core <- text <- input, geometry, tone, output <- app, host
# A phase uses no other phase; the host adapters may use the phases (the
# preview's terminal encoders) but not the driver; the driver does not know
# the host, except main.cpp, which creates it.
#
#   layering_test.sh SOURCE_DIR
set -u
src=${1:?the source folder}/src
allowed_core="core"
allowed_text="core text"
allowed_phase="core text"   # and the phase's own folder
allowed_app="core text input geometry tone output app"
allowed_host="core text input geometry tone output host"

failures=0
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort); do
    layer=${file%%/*}
    case $layer in
    core) allowed=$allowed_core ;;
    text) allowed=$allowed_text ;;
    input | geometry | tone | output) allowed="$allowed_phase $layer" ;;
    app) allowed=$allowed_app ;;
    host) allowed=$allowed_host ;;
    *) echo "FAIL: $file is in no known layer"; failures=$((failures + 1)); continue ;;
    esac
    [ "$file" = app/main.cpp ] && allowed="$allowed host"
    for included in $(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$src/$file" | sort -u); do
        case " $allowed " in
        *" $included "*) ;;
        *) echo "FAIL: $file includes $included/, a layer it may not use"; failures=$((failures + 1)) ;;
        esac
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "layers: every include points down"

#!/usr/bin/env bash
# Batches by the Linux build (its wildcards expanded by bash) and by
# dithra.exe started from cmd.exe under Wine (which expands nothing: the
# program does): the same PCX files under the same names, byte for byte,
# the same console (separators and the elapsed time aside) and the same
# exit codes.
#
#   batch.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
#
# LINUX_BUILD_DIR holds dithra and tests/dithra_wine_pictures; the
# WINDOWS_BUILD_DIR's dithra.exe runs in its wineprefix.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
linux_build=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)
work=$windows_build/batch
prefix=$windows_build/wineprefix
export LC_ALL=C.UTF-8

rm -rf "$work"
mkdir -p "$work/pictures"
"$linux_build/tests/dithra_wine_pictures" "$work/pictures"
# Names that DOS names shorten alike, and one of a picture's first bytes
# alone (no extension).
cp "$work/pictures/gray8.bmp" "$work/pictures/beach-2024-summer.bmp"
cp "$work/pictures/color24.bmp" "$work/pictures/beach-2024-winter.bmp"
cp "$work/pictures/camera.jpg" "$work/pictures/p1.jpg"
cp "$work/pictures/progressive.jpg" "$work/pictures/p2.jpg"
cp "$work/pictures/camera.jpg" "$work/pictures/p10.jpg"
cp "$work/pictures/pal4.bmp" "$work/pictures/Sub Dir/deeper.bmp"

# One case a line, the parameters separated by "|"; "/" in a name is "\"
# for dithra.exe. A parameter with a blank is quoted for cmd.exe, which
# keeps its wildcards from being expanded.
cases=(
    "*.bmp|out/"
    "*.bmp|-q|--dos-names|out/"
    "p?.jpg|out/"
    "*.jpg|-r|--jobs=2|out/"
    "--each|--dos-names|*.jpg"
    "--recursive|--dos-names|Sub Dir|*.png|out/"
    "Sub Dir/*.bmp|out/"
    "*.nothing|gray8.bmp|out/"
    "*.bmp|*.Q0|--each"
    "gray8.bmp|color24.bmp|pal4.bmp"
)

# cmd.exe gets each case from a batch file, so that its command line
# reaches dithra.exe exactly as written there.
dithra_exe=$(winepath -w "$windows_build/dithra.exe" 2>/dev/null || echo "Z:${windows_build//\//\\}\\dithra.exe")
batch_file=$(winepath -w "$work/case.bat" 2>/dev/null || echo "Z:${work//\//\\}\\case.bat")

failures=0
index=0
for case in "${cases[@]}"; do
    index=$((index + 1))
    IFS='|' read -r -a params <<<"$case"
    windows_line=""
    linux_line=""
    for param in "${params[@]}"; do
        shown=$param
        [[ $param == -* ]] || shown=${param//\//\\}
        # A blank is quoted, only the folder's part when a wildcard
        # follows: "Sub Dir"\*.bmp.
        if [[ $shown == *" "* && $shown == *[*?]* ]]; then
            shown="\"${shown%\\*}\"\\${shown##*\\}"
        elif [[ $shown == *" "* ]]; then
            shown="\"$shown\""
        fi
        windows_line+=" $shown"
        linux_line+=" ${param// /\\ }"
    done
    printf '@"%s"%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$dithra_exe" "$windows_line" >"$work/case.bat"

    for side in linux windows; do
        rm -rf "$work/$side"
        cp -R "$work/pictures" "$work/$side"
    done

    set +e
    # bash expands the wildcards here, sorted by byte and, as on Windows,
    # whatever the letters' case.
    (cd "$work/linux" && shopt -s nocaseglob && eval "\"$linux_build/dithra\"$linux_line" >../linux.console </dev/null)
    linux_code=$?
    (cd "$work/windows" && "$here/run.sh" "$prefix" cmd /c "$batch_file" >../windows.console </dev/null)
    windows_code=$?
    set -e

    problems=()
    [ "$linux_code" = "$windows_code" ] || problems+=("exit code $linux_code, under Wine $windows_code")
    for side in linux windows; do
        tr '\\' '/' <"$work/$side.console" | sed 's/, [0-9.]* s\r$/, T\r/' >"$work/$side.shown"
    done
    cmp -s "$work/linux.shown" "$work/windows.shown" || problems+=("console differs")
    linux_outputs=$(cd "$work/linux" && find . -iname '*.pcx' | sort)
    windows_outputs=$(cd "$work/windows" && find . -iname '*.pcx' | sort)
    if [ "$linux_outputs" != "$windows_outputs" ]; then
        problems+=("PCX files: [${linux_outputs//$'\n'/ }], under Wine [${windows_outputs//$'\n'/ }]")
    else
        while IFS= read -r output; do
            [ -n "$output" ] || continue
            cmp -s "$work/linux/$output" "$work/windows/$output" || problems+=("$output differs")
        done <<<"$linux_outputs"
    fi

    shown=${case//|/ }
    if [ "${#problems[@]}" -eq 0 ]; then
        echo "same: dithra $shown -> exit $linux_code, the same $(wc -l <<<"$linux_outputs") PCX files"
    else
        failures=$((failures + 1))
        echo "DIFFERENT: dithra $shown: ${problems[*]}"
        diff "$work/linux.shown" "$work/windows.shown" | head -20 || true
    fi
done

echo "$((index - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]

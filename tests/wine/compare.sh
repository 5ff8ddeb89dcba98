#!/usr/bin/env bash
# Whole conversions by the Linux build and by dithra.exe under Wine, on the
# same pictures with the same options: the PCX files, the console bytes and
# the exit codes must be equal.
#
#   compare.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
#
# LINUX_BUILD_DIR holds dithra and tests/dithra_wine_pictures (the native
# build); WINDOWS_BUILD_DIR holds dithra.exe, and its wineprefix is used.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
linux_build=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)
work=$windows_build/compare
prefix=$windows_build/wineprefix

# The formats dithra.exe is built without although the Linux build reads
# them (their libraries do not cross-build), by their files' extensions:
# those files are refused by name there. Empty: it reads every format the
# Linux build reads. DITHRA_WINDOWS_LEFT_OUT overrides it, for a Windows
# build configured without some decoder (-DDITHRA_WITH_PNG=OFF: "png").
read -r -a windows_left_out <<<"${DITHRA_WINDOWS_LEFT_OUT:-}"

rm -rf "$work"
mkdir -p "$work/pictures"
"$linux_build/tests/dithra_wine_pictures" "$work/pictures"

# The formats read through the picture libraries, in files written by the
# usual tools (tests/format_files.sh). Both builds must decode each to the
# same PCX, whatever their pixels are.
bash "$here/../format_files.sh" "$work/pictures/color24.bmp" "$work/pictures/gray8.bmp" "$work/pictures"
format_extensions=(webp gif tif heic avif jxl qoi)

# Wine turns its arguments into the Windows command line in the locale's
# character set: UTF-8, like the names on disk.
export LC_ALL=C.UTF-8

# One case a line: the parameters, separated by "|". In the Windows run
# every "/" of a file name becomes "\", so both separators are exercised.
cases=(
    "gray8"
    "gray8.bmp|-q"
    "gray8|-s|-g0.6"
    "gray8|-l|-q|-i|out1"
    "-r|gray8|-n|-b|out2.PCX"
    "gray8|-o|-t"
    "gray8|-X320|-y480|-p1.0|-q|-s"
    "gray8|-t|-x100|-y50|-q"
    "color24|-i|-q|-r"
    "color24.bmp|-g2.2|-t"
    "pal4|-p0.5"
    "mono1.bmp|-b|-n"
    "photo.Q0"
    "photo.q0|-q|-l"
    "wide|-q|-s"
    "gray8|-dfs"
    "gray8|-datkinson|-r"
    "color24|-djjn-linear|-q"
    "photo.Q0|-dstucki|-l"
    "gray8|-dbayer|-n"
    "gray8|-dblue|-s|-y480"
    "color24|-dfs-linear|-t"
    "gray8|-dnone"
    "Sub Dir/写真.bmp|-q"
    "Sub Dir/写真|Sub Dir/出力"
    "cut"
    "alpha32|-q"
    "rle8|-l"
    "wider|-q|-s"
    "photo.png|-q"
    "interlaced.png|-r"
    "camera.jpg"
    "camera.jpg|-l|-q"
    "progressive.jpg|-s"
    "lossy.webp"
    "lossless.webp|-q"
    "animated.webp|-s"
    "plain.gif"
    "transparent.gif|-q"
    "interlaced.gif|-l"
    "animated.gif"
    "none.tif"
    "lzw.tif|-q"
    "zip.tif"
    "packbits.tif|-r"
    "jpeg.tif"
    "g4.tif|-b"
    "deep16.tif|-q"
    "cmyk.tif"
    "tiled.tif|-s"
    "pages.tif"
    "photo.heic"
    "photo.avif|-q"
    "lossless.avif"
    "lossy.jxl"
    "lossless.jxl|-q"
    "alpha.qoi"
    "missing"
    "gray8|-x641"
    "gray8|-zoom"
    "-e"
    "-t"
    ""
    # What the output may not reach, and where it lands.
    "gray8.bmp|gray8.bmp"
    "gray8.bmp|./gray8.bmp"
    "gray8|color24.bmp"
    "gray8|Sub Dir/"
    "gray8|nowhere/"
    # Only PCX pictures are replaced, and no read-only one.
    "gray8|notes.txt"
    "gray8|earlier.pcx"
    "gray8|-i|earlier.pcx"
    "gray8|readonly.pcx"
    "gray8|$(printf 'n%.0s' {1..251}).pcx"
    ".hidden"
    "--help"
    "--version"
)
# Every dithering method, as the Linux build's --help lists them, and each
# that spreads an error also in linear light: the cases above mix some of
# them with other options, these reach every one. A method's line there is
# "   -dNAME", then ", -dNAME-linear" when it spreads an error, and blanks.
methods=0
while read -r method comma; do
    cases+=("pal4|-q|-d$method")
    [ "$comma" != "," ] || cases+=("pal4|-q|-d$method-linear")
    methods=$((methods + 1))
done < <("$linux_build/dithra" --help | sed -n 's/^   -d\([a-z0-9-]*\)\(,\)\{0,1\} .*/\1 \2/p')
[ "$methods" -gt 0 ] || { echo "$linux_build/dithra --help lists no dithering method" >&2; exit 1; }

failures=0
skipped=0
index=0
for case in "${cases[@]}"; do
    index=$((index + 1))
    IFS='|' read -r -a params <<<"$case"
    windows_params=()
    for param in "${params[@]}"; do
        if [[ $param == -* ]]; then
            windows_params+=("$param")
        else
            windows_params+=("${param//\//\\}")
        fi
    done

    for side in linux windows; do
        rm -rf "$work/$side"
        cp -R "$work/pictures" "$work/$side"
    done

    set +e
    (cd "$work/linux" && "$linux_build/dithra" "${params[@]}" >../linux.console </dev/null)
    linux_code=$?
    (cd "$work/windows" && "$here/run.sh" "$prefix" "$windows_build/dithra.exe" "${windows_params[@]}" \
        >../windows.console </dev/null)
    windows_code=$?
    set -e

    # The picture this case converts, and whether dithra.exe is built
    # without its format.
    input=""
    for param in "${params[@]}"; do
        [[ $param == -* ]] || { input=$param; break; }
    done
    extension=${input##*.}
    extension=${extension,,}
    left_out=false
    if [ -n "$input" ] && [ -n "$extension" ] && [[ " ${windows_left_out[*]} " == *" $extension "* ]]; then
        left_out=true
    fi

    # A file of a format whose reader the Linux build does not have yet:
    # nothing to compare.
    if [ -n "$input" ] && [ "$linux_code" = 2 ] && grep -q "Unknown picture format" "$work/linux.console" &&
        [[ " ${format_extensions[*]} " == *" $extension "* ]]; then
        skipped=$((skipped + 1))
        echo "skipped: dithra ${case//|/ }: the Linux build has no reader for .$extension"
        continue
    fi

    problems=()
    if $left_out; then
        # Converted on Linux, refused by its format's name under Wine.
        [ "$linux_code" = 0 ] || problems+=("the Linux build does not convert it (exit code $linux_code)")
        [ "$windows_code" = 2 ] || problems+=("exit code under Wine $windows_code, not 2")
        grep -qa "error: Built without [A-Z0-9/ ]* support, can't read $input" "$work/windows.console" ||
            problems+=("dithra.exe does not refuse it by its format's name")
        [ -z "$(cd "$work/windows" && find . -iname '*.pcx')" ] || problems+=("dithra.exe wrote a PCX file")
        shown=${case//|/ }
        if [ "${#problems[@]}" -eq 0 ]; then
            echo "refused by name under Wine: dithra $shown"
        else
            failures=$((failures + 1))
            echo "DIFFERENT: dithra $shown: ${problems[*]}"
            od -c "$work/windows.console" | head -5
        fi
        continue
    fi
    [ "$linux_code" = "$windows_code" ] || problems+=("exit code $linux_code, under Wine $windows_code")
    # The names stand in the console as typed: with "\" under Wine.
    if [ "${params[*]}" != "${windows_params[*]}" ]; then
        tr '\\' '/' <"$work/windows.console" >"$work/windows.console.slashes"
        mv "$work/windows.console.slashes" "$work/windows.console"
    fi
    cmp -s "$work/linux.console" "$work/windows.console" || problems+=("console bytes differ")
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
        echo "same: dithra ${shown:-(no parameters)} -> exit $linux_code, ${linux_outputs//$'\n'/ }"
    else
        failures=$((failures + 1))
        echo "DIFFERENT: dithra ${shown:-(no parameters)}: ${problems[*]}"
        diff <(od -c "$work/linux.console") <(od -c "$work/windows.console") | head -20 || true
    fi
done

echo "$((index - failures - skipped)) passed, $failures failed, $skipped skipped"
[ "$failures" -eq 0 ]

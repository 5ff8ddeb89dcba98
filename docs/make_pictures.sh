#!/bin/sh
# Regenerates the pictures of the README from dithra's own output:
#   docs/make_pictures.sh [path/to/dithra]
# Without a path it builds dithra with the default preset first. Needs netpbm
# (bmptopnm, pcxtoppm, pamscale, pnmtopng).
#
# docs/pictures/testcard.png is the sample picture at half size (320 x 240),
# the size the picture takes in the palmtop's frame; the other files are the
# PCX files of the conversions, decoded by pcxtoppm (which honours the PCX
# colour map, set bit black) and stretched to the palmtop's proportions: its
# pixels are 1.2 times as high as wide, so the 640 x 200 frame is shown at
# 640 x 240.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
    dithra=$1
else
    (cd "$root" && cmake --preset default > /dev/null && cmake --build --preset default --target dithra > /dev/null)
    dithra=$root/build/default/dithra
fi
sample=$root/samples/testcard.bmp
out=$root/docs/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

bmptopnm "$sample" 2> /dev/null | pamscale 0.5 | pnmtopng -compression 9 > "$out/testcard.png"

# name, then dithra's options
while read -r name options; do
    # shellcheck disable=SC2086  # the options are words
    "$dithra" "$sample" "$work/$name.pcx" $options > /dev/null
    pcxtoppm "$work/$name.pcx" | pamscale -xscale 1 -yscale 1.2 | pnmtopng -compression 9 > "$out/$name.png"
    echo "docs/pictures/$name.png: dithra testcard.bmp $options"
done <<'LIST'
default
quality -q
sharpen -s
threshold -b
negative -n
LIST

#!/bin/sh
# Regenerates the pictures of the README from dithra's own output:
#   docs/make_pictures.sh [path/to/dithra [path/to/make_photo]]
# Without a path it builds dithra and tools/make_photo with the default
# preset first. Needs netpbm (bmptopnm, pcxtoppm, pamscale, pnmtopng).
#
# docs/pictures/testcard.png is the sample picture at half size (320 x 240),
# the size the picture takes in the palmtop's frame; the other files are the
# PCX files of the conversions, decoded by pcxtoppm (which honours the PCX
# colour map, set bit black) and stretched to the palmtop's proportions: its
# pixels are 1.2 times as high as wide, so the 640 x 200 frame is shown at
# 640 x 240.
#
# The dithering methods (-d), as dithra's --help lists them, and fs-linear
# as the example of -linear, each convert the sample picture and the
# synthetic photograph of tools/make_photo: docs/pictures/method-NAME.png
# and photo-NAME.png, and photo.png is that photograph at half size.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
    dithra=$1
    make_photo=${2:-$root/build/default/tools/make_photo}
else
    (cd "$root" && cmake --preset default > /dev/null &&
        cmake --build --preset default --target dithra make_photo > /dev/null)
    dithra=$root/build/default/dithra
    make_photo=$root/build/default/tools/make_photo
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

# The methods, on the sample picture and on the synthetic photograph.
"$make_photo" "$work/photo.bmp"
bmptopnm "$work/photo.bmp" 2> /dev/null | pamscale 0.5 | pnmtopng -compression 9 > "$out/photo.png"
# A method's line in --help begins "   -dNAME" and a blank or a comma.
methods=$("$dithra" --help | sed -n 's/^   -d\([a-z0-9-]*\)[ ,].*/\1/p')
[ -n "$methods" ] || { echo "$dithra --help lists no dithering method" >&2; exit 1; }
# shellcheck disable=SC2086  # one word a method
for method in $methods fs-linear; do
    for picture in sample photo; do
        if [ "$picture" = sample ]; then source=$sample name=method-$method; else source=$work/photo.bmp name=photo-$method; fi
        "$dithra" "$source" "$work/$name.pcx" "-d$method" > /dev/null
        pcxtoppm "$work/$name.pcx" | pamscale -xscale 1 -yscale 1.2 | pnmtopng -compression 9 > "$out/$name.png"
        echo "docs/pictures/$name.png: dithra $(basename "$source") -d$method"
    done
done

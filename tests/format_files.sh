#!/usr/bin/env bash
# Files of the formats dithra reads through the picture libraries, written by
# the usual tools from two BMP pictures: lossless and lossy, alpha,
# animation, interlacing, TIFF's compressions, depths, tiles and pages. The
# Windows comparison (tests/wine/compare.sh) and the page's module test
# (web/tests/module_test.mjs) convert them with two builds and compare.
#
#   format_files.sh COLOUR.bmp GRAY.bmp DIR
set -euo pipefail
need_tool() {
    command -v "$1" >/dev/null || { echo "format_files.sh: $1 not found (apt-get install $2)" >&2; exit 1; }
}
for tool in "convert imagemagick" "cwebp webp" "img2webp webp" "gifsicle gifsicle" "tiffcp libtiff-tools" \
    "heif-enc libheif-examples" "cjxl libjxl-tools" "qoiconv qoi"; do
    need_tool $tool
done
make_format_files() {
    local source=$1 gray=$2 dir=$3
    convert "$source" "$dir/src.png"
    convert "$source" -alpha set -channel A -fx 'i/w' +channel "$dir/alpha.png"
    cwebp -quiet -q 70 "$dir/src.png" -o "$dir/lossy.webp"
    cwebp -quiet -lossless "$dir/alpha.png" -o "$dir/lossless.webp"
    img2webp -lossless "$dir/src.png" -lossy "$dir/alpha.png" -o "$dir/animated.webp" >/dev/null 2>&1
    convert "$source" "$dir/plain.gif"
    convert "$dir/alpha.png" -channel A -threshold 50% +channel "$dir/transparent.gif"
    gifsicle --interlace "$dir/plain.gif" -o "$dir/interlaced.gif"
    convert "$gray" "$source" -loop 0 "$dir/animated.gif"
    convert "$source" -compress none "$dir/none.tif"
    local compression
    for compression in lzw zip packbits jpeg:90; do
        tiffcp -c "$compression" -r 16 "$dir/none.tif" "$dir/${compression%%:*}.tif"
    done
    convert "$gray" -threshold 50% -compress group4 "$dir/g4.tif"
    convert "$source" -depth 16 -compress zip "$dir/deep16.tif"
    convert "$source" -colorspace CMYK -compress lzw "$dir/cmyk.tif"
    tiffcp -t -w 64 -l 64 "$dir/none.tif" "$dir/tiled.tif"
    tiffcp "$dir/none.tif" "$dir/g4.tif" "$dir/pages.tif"
    heif-enc -q 60 "$dir/src.png" -o "$dir/photo.heic" >/dev/null
    heif-enc -A -q 60 "$dir/src.png" -o "$dir/photo.avif" >/dev/null
    heif-enc -A -L "$dir/alpha.png" -o "$dir/lossless.avif" >/dev/null
    cjxl -q 80 "$dir/src.png" "$dir/lossy.jxl" >/dev/null 2>&1
    cjxl -d 0 "$dir/alpha.png" "$dir/lossless.jxl" >/dev/null 2>&1
    qoiconv "$dir/alpha.png" "$dir/alpha.qoi"
    rm "$dir/src.png" "$dir/alpha.png"
}
make_format_files "$@"

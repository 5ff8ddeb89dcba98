#!/usr/bin/env bash
# The benchmark of today's formats, in one command: bench/formats.sh
#
#   JPEG  a 4000 x 3000 baseline photo-sized file (quality 90) to PCX,
#         against libjpeg's own djpeg at the scale dithra decodes at, and
#         against the peers on the same job: Pillow with draft(),
#         ImageMagick with -define jpeg:size=, vipsthumbnail.
#   PNG   a 4000 x 3000 RGB file to PCX, against decoding its rows with
#         libspng alone (bench/floor_png.cpp); the same file with an Adobe
#         RGB profile (the colour stage, a call of Little CMS per line);
#         a valid 1-bit 65535 x 65535 file against inflating its data
#         with zlib alone (bench/floor_inflate.cpp).
#         libspng alone (bench/floor_png.cpp).
#   QOI   the photo as QOI to PCX, against libqoi alone (bench/floor_qoi.cpp)
#         and the peers that read QOI.
#   TGA, PCX, ICO  the photo as TGA (raw and run-length) and PCX (24 and 8
#         bits), a 256 x 256 icon: dithra against reading the file and the
#         peers on the same job.
#   RSS   peak resident memory of dithra on every streamed input: the JPEG,
#         the PNG, a 2048 x 32000 BMP and an 8000 x 6000 BMP that is
#         reduced on the way, the TGA and PCX files; the QOI file, held
#         whole, against libqoi alone.
#         reduced on the way.
#   HEIF, AVIF, JPEG XL  4000 x 3000 files (heif-enc, cjxl) to PCX, against
#         decoding them with libheif or libjxl alone (bench/floor_heif.cpp,
#         bench/floor_jxl.cpp) and against ImageMagick and vipsthumbnail on
#         the same job where they read the format.
#   WHOLE peak resident memory of the pictures held whole against the
#         library's own minimum for the same decode: an 8000 x 6000 HEIC
#         (48 megapixels), the AVIF and JPEG XL files, and an 8165 x 6124
#         progressive JPEG (50 megapixels) against djpeg at dithra's scale;
#         and the refusal of the 48-megapixel HEIC under an address-space
#         limit below its need.
#   TIFF  the same picture as LZW strips (with differencing, as tiffcp
#         -c lzw:2 writes them) and as Deflate tiles of 256 x 256, against
#         decoding them with libtiff alone (bench/floor_tiff.cpp), and
#         against ImageMagick, vipsthumbnail and Pillow on the strips.
#   PNM   the same picture as raw PPM, against reading the file (the
#         benchmark's floor_read, plain and summing every byte) and the
#         same peers.
#   RSS   peak resident memory of dithra on every streamed input: the JPEG,
#         the PNG, the TIFF strips and tiles, the PPM, a 2048 x 32000 BMP
#         and an 8000 x 6000 BMP that is reduced on the way; and on a TIFF
#         of one LZW strip, which libtiff holds whole, against libtiff
#         alone.
#   WEBP  a 4000 x 3000 lossy file (cwebp -q 80) to PCX, against libwebp
#         alone decoding it incrementally at the size dithra decodes it at
#         (bench/floor_webp.cpp), and against Pillow, ImageMagick and
#         vipsthumbnail on the same job; a lossless one (cwebp -lossless)
#         against libwebp alone at its full size.
#   GIF   a 4000 x 3000 file of 256 colours (ImageMagick) to PCX, against
#         giflib alone decoding its lines (bench/floor_gif.cpp), and against
#         the peers; the same file interlaced (gifsicle).
#   RSS   peak resident memory of dithra on every streamed input: the JPEG,
#         the PNG, a 2048 x 32000 BMP and an 8000 x 6000 BMP that is
#         reduced on the way, the lossy WebP and the GIF, and both again at
#         8000 x 6000; and of the inputs held whole (the lossless WebP, the
#         interlaced GIF) against the library's own minimum.
#
# Builds a dynamic Release dithra into build/bench-formats (the decoders
# have no static archives on every system), makes the pictures with the
# project's test-card generator and Debian's cjpeg and pnmtopng, times the
# commands alternating round by round with hyperfine, and writes medians
# and the ratios into build/bench/formats.md. Every ratio comes from one
# run on one machine. It never fails: what it cannot do, it says.
#
# Environment: ROUNDS (default 5) rounds; RUNS (default 5) runs a round.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SCRATCH=$ROOT/build/bench
BUILD=$ROOT/build/bench-formats
WORK=$SCRATCH/formats
ROUNDS=${ROUNDS:-5}
RUNS=${RUNS:-5}
PY=/usr/bin/python3   # Debian's, where python3-pil lives

note() { echo "bench: $*" >&2; }
for tool in hyperfine cjpeg djpeg pnmtopng bmptopnm pnmtotiff tiffcp cwebp gifsicle convert; do
    command -v "$tool" >/dev/null || { note "$tool is missing: nothing timed"; exit 0; }
done

note "building Release into $BUILD"
mkdir -p "$WORK"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DDITHRA_BUILD_BENCH=ON >"$WORK/build.log" 2>&1 &&
    cmake --build "$BUILD" >>"$WORK/build.log" 2>&1 || { note "the build failed, see $WORK/build.log"; exit 0; }
DITHRA=$BUILD/dithra
FLOOR_PNG=$BUILD/bench/floor_png
FLOOR_TIFF=$BUILD/bench/floor_tiff
FLOOR_READ=$BUILD/bench/floor_read
FLOOR_INFLATE=$BUILD/bench/floor_inflate
FLOOR_HEIF=$BUILD/bench/floor_heif
FLOOR_JXL=$BUILD/bench/floor_jxl
MAKE_TESTCARD=$BUILD/tools/make_testcard
[ -x "$FLOOR_PNG" ] || { note "built without libspng: no PNG floor"; }
[ -x "$FLOOR_HEIF" ] || { note "built without libheif: no HEIF or AVIF floor"; }
[ -x "$FLOOR_JXL" ] || { note "built without libjxl (or its thread pool): no JPEG XL floor"; }
[ -x "$FLOOR_TIFF" ] || { note "built without libtiff: no TIFF floor"; }
FLOOR_WEBP=$BUILD/bench/floor_webp
FLOOR_GIF=$BUILD/bench/floor_gif
[ -x "$FLOOR_WEBP" ] || { note "built without libwebp: no WebP floor"; }
[ -x "$FLOOR_GIF" ] || { note "built without giflib: no GIF floor"; }

note "making the pictures in $WORK"
[ -s "$WORK/card4000x3000.bmp" ] || "$MAKE_TESTCARD" 4000 3000 24 "$WORK/card4000x3000.bmp"
[ -s "$WORK/photo.jpg" ] || cjpeg -quality 90 "$WORK/card4000x3000.bmp" >"$WORK/photo.jpg"
[ -s "$WORK/photo.png" ] || bmptopnm "$WORK/card4000x3000.bmp" 2>/dev/null | pnmtopng >"$WORK/photo.png"
[ -s "$WORK/photo.ppm" ] || bmptopnm "$WORK/card4000x3000.bmp" 2>/dev/null >"$WORK/photo.ppm"
[ -s "$WORK/photo-base.tif" ] || pnmtotiff "$WORK/photo.ppm" 2>/dev/null >"$WORK/photo-base.tif"
[ -s "$WORK/photo-lzw.tif" ] || tiffcp -c lzw:2 "$WORK/photo-base.tif" "$WORK/photo-lzw.tif"
[ -s "$WORK/photo-tiles.tif" ] || tiffcp -t -c zip:2 "$WORK/photo-base.tif" "$WORK/photo-tiles.tif"
[ -s "$WORK/photo-one-strip.tif" ] || tiffcp -c lzw:2 -r 3000 "$WORK/photo-base.tif" "$WORK/photo-one-strip.tif"
# The photo again with a profile; a bilevel picture of 65535 x 65535 of
# white rows and a few marks, 1 bit a pixel, written row by row.
ADOBE_RGB=/usr/share/color/icc/ghostscript/a98.icc
[ -s "$WORK/photo-adobe.png" ] || [ ! -s "$ADOBE_RGB" ] ||
    "$PY" -c "from PIL import Image; Image.open('$WORK/photo.png').save('$WORK/photo-adobe.png', icc_profile=open('$ADOBE_RGB', 'rb').read())"
[ -s "$WORK/bilevel.png" ] || "$PY" - "$WORK/bilevel.png" 65535 <<'PYEOF'
import struct, sys, zlib
side = int(sys.argv[2])
out = open(sys.argv[1], "wb")
def chunk(kind, data):
    out.write(struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
out.write(b"\x89PNG\r\n\x1a\n")
chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
row_bytes = (side + 7) // 8
packer = zlib.compressobj(9)
data = bytearray()
white = b"\x00" + b"\xff" * row_bytes
for y in range(side):
    row = white
    if y % 512 < 8:
        marked = bytearray(white)
        marked[1 + (y * 37 % row_bytes)] = 0x0F
        row = bytes(marked)
    data += packer.compress(row)
    if len(data) > 1 << 20:
        chunk(b"IDAT", bytes(data))
        data = bytearray()
data += packer.flush()
chunk(b"IDAT", bytes(data))
chunk(b"IEND", b"")
PYEOF
[ -s "$WORK/card2048x32000.bmp" ] || "$MAKE_TESTCARD" 2048 32000 24 "$WORK/card2048x32000.bmp"
[ -s "$WORK/card8000x6000.bmp" ] || "$MAKE_TESTCARD" 8000 6000 24 "$WORK/card8000x6000.bmp"
# The same photo as QOI (qoiconv), TGA raw and run-length, PCX of 24 and 8
# bits (Pillow writes them: ImageMagick 6 stores a TGA's lines upside
# down), and an icon of 256 x 256, its 32-bit bitmap entry made by Pillow.
FLOOR_QOI=$BUILD/bench/floor_qoi
if [ ! -s "$WORK/photo.qoi" ] && command -v qoiconv >/dev/null; then
    qoiconv "$WORK/photo.png" "$WORK/photo.qoi" >/dev/null
fi
"$PY" - "$WORK" <<'PYEOF' || note "Pillow could not write the TGA, PCX and ICO pictures"
import os, sys
from PIL import Image
work = sys.argv[1]
photo = None
def make(name, save):
    global photo
    path = os.path.join(work, name)
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    if photo is None:
        photo = Image.open(os.path.join(work, "photo.png")).convert("RGB")
    save(photo, path)
make("photo.tga", lambda im, path: im.save(path, "TGA"))
make("photo-rle.tga", lambda im, path: im.save(path, "TGA", rle=True))
make("photo.pcx", lambda im, path: im.save(path, "PCX"))
make("photo8.pcx", lambda im, path: im.quantize(256).save(path, "PCX"))
make("icon.ico", lambda im, path: im.resize((256, 256)).convert("RGBA").save(path, "ICO", sizes=[(256, 256)],
                                                                                 bitmap_format="bmp"))
PYEOF
# The formats held whole, made by their libraries' own tools.
if command -v heif-enc >/dev/null; then
    [ -s "$WORK/photo.heic" ] || heif-enc -q 80 -o "$WORK/photo.heic" "$WORK/photo.png" >/dev/null
    [ -s "$WORK/photo.avif" ] || heif-enc -A -q 60 -p speed=8 -o "$WORK/photo.avif" "$WORK/photo.png" >/dev/null
    [ -s "$WORK/card8000x6000.png" ] || bmptopnm "$WORK/card8000x6000.bmp" 2>/dev/null | pnmtopng >"$WORK/card8000x6000.png"
    [ -s "$WORK/big.heic" ] || heif-enc -q 80 -o "$WORK/big.heic" "$WORK/card8000x6000.png" >/dev/null
else
    note "heif-enc is missing (libheif-examples): no HEIF or AVIF pictures"
fi
if command -v cjxl >/dev/null; then
    [ -s "$WORK/photo.jxl" ] || cjxl --quiet "$WORK/photo.png" "$WORK/photo.jxl" -d 1
    [ -s "$WORK/photo-lossless.jxl" ] || cjxl --quiet "$WORK/photo.png" "$WORK/photo-lossless.jxl" -d 0 -e 3
else
    note "cjxl is missing (libjxl-tools): no JPEG XL pictures"
fi
[ -s "$WORK/card8165x6124.bmp" ] || "$MAKE_TESTCARD" 8165 6124 24 "$WORK/card8165x6124.bmp"
[ -s "$WORK/big-progressive.jpg" ] || cjpeg -quality 90 -progressive "$WORK/card8165x6124.bmp" >"$WORK/big-progressive.jpg"
[ -s "$WORK/card4000x3000.png" ] || convert "$WORK/card4000x3000.bmp" "$WORK/card4000x3000.png"
[ -s "$WORK/card8000x6000.png" ] || convert "$WORK/card8000x6000.bmp" "$WORK/card8000x6000.png"
[ -s "$WORK/photo.webp" ] || cwebp -quiet -q 80 "$WORK/card4000x3000.png" -o "$WORK/photo.webp"
[ -s "$WORK/photo-lossless.webp" ] || cwebp -quiet -lossless "$WORK/card4000x3000.png" -o "$WORK/photo-lossless.webp"
[ -s "$WORK/large.webp" ] || cwebp -quiet -q 80 "$WORK/card8000x6000.png" -o "$WORK/large.webp"
[ -s "$WORK/photo.gif" ] || convert "$WORK/card4000x3000.png" -colors 256 "$WORK/photo.gif"
[ -s "$WORK/photo-interlaced.gif" ] || gifsicle --interlace "$WORK/photo.gif" -o "$WORK/photo-interlaced.gif"
[ -s "$WORK/large.gif" ] || convert "$WORK/card8000x6000.png" -colors 64 "$WORK/large.gif"

# The scale dithra decodes at with its default options: the smallest
# eighths whose sides still cover the 320 x 200 it places (see
# chooseJpegScale in src/input/jpeg_source.cpp); 4000 x 3000 gives 1/8.
eighths_for() {
    "$PY" -c '
import sys
w, h = int(sys.argv[1]), int(sys.argv[2])
ratio = w / (h / 1.2)
iw, ih = (640, int(640 / ratio + 0.5)) if ratio >= 3.2 else (int(200 * ratio + 0.5), 200)
print(next((m for m in range(1, 8) if -(-w * m // 8) >= iw and -(-h * m // 8) >= ih), 8))' "$1" "$2"
}
EIGHTHS=$(eighths_for 4000 3000)
BIG_EIGHTHS=$(eighths_for 8165 6124)
note "dithra decodes the JPEG at $EIGHTHS/8, the 50-megapixel one at $BIG_EIGHTHS/8"
# The size dithra decodes a lossy 4000 x 3000 WebP at: the smallest of its
# shape that covers the 320 x 200 it places (chooseWebpScale in
# src/input/webp_source.cpp): 320 x 240.
WEBP_SCALED="320 240"

OUT=$WORK/out
mkdir -p "$OUT"
JPEG_COMMANDS=(
    "dithra|$DITHRA $WORK/photo.jpg $OUT/jpeg.pcx"
    "djpeg -scale $EIGHTHS/8|djpeg -scale $EIGHTHS/8 -outfile $OUT/djpeg.ppm $WORK/photo.jpg"
)
if "$PY" -c "import PIL" 2>/dev/null; then
    JPEG_COMMANDS+=("Pillow draft()|$PY -c \"from PIL import Image; im = Image.open('$WORK/photo.jpg'); im.draft('L', (320, 240)); im.convert('L').resize((320, 200)).convert('1').save('$OUT/pil.pcx')\"")
fi
if command -v convert >/dev/null; then
    JPEG_COMMANDS+=("ImageMagick -define jpeg:size=|convert -define jpeg:size=640x480 $WORK/photo.jpg -resize 320x200! -monochrome $OUT/magick.pcx")
fi
if command -v vipsthumbnail >/dev/null; then
    JPEG_COMMANDS+=("vipsthumbnail|vipsthumbnail $WORK/photo.jpg --size 320x200 -o $OUT/vips.png")
fi
PNG_COMMANDS=("dithra|$DITHRA $WORK/photo.png $OUT/png.pcx")
[ -x "$FLOOR_PNG" ] && PNG_COMMANDS+=("libspng alone|$FLOOR_PNG $WORK/photo.png")
# The peers on a file they read whole: scaled to the 320 x 200 dithra
# places, dithered to one bit.
peers() {  # group name, file
    local name=$1 file=$2
    if "$PY" -c "import PIL" 2>/dev/null; then
        echo "Pillow|$PY -c \"from PIL import Image; Image.open('$file').convert('L').resize((320, 200)).convert('1').save('$OUT/pil-$name.pcx')\""
    fi
    if command -v convert >/dev/null; then
        echo "ImageMagick|convert $file -resize 320x200! -monochrome $OUT/magick-$name.pcx"
    fi
    if command -v vipsthumbnail >/dev/null; then
        echo "vipsthumbnail|vipsthumbnail $file --size 320x200 -o $OUT/vips-$name.png"
    fi
}
TIFF_COMMANDS=("dithra|$DITHRA $WORK/photo-lzw.tif $OUT/tiff.pcx")
[ -x "$FLOOR_TIFF" ] && TIFF_COMMANDS+=("libtiff alone|$FLOOR_TIFF $WORK/photo-lzw.tif")
mapfile -t -O "${#TIFF_COMMANDS[@]}" TIFF_COMMANDS < <(peers tiff "$WORK/photo-lzw.tif")
TILES_COMMANDS=("dithra|$DITHRA $WORK/photo-tiles.tif $OUT/tiles.pcx")
[ -x "$FLOOR_TIFF" ] && TILES_COMMANDS+=("libtiff alone|$FLOOR_TIFF $WORK/photo-tiles.tif")
PNM_COMMANDS=("dithra|$DITHRA $WORK/photo.ppm $OUT/pnm.pcx"
              "reading the file|$FLOOR_READ $WORK/photo.ppm"
              "reading and summing the file|$FLOOR_READ $WORK/photo.ppm --sum")
mapfile -t -O "${#PNM_COMMANDS[@]}" PNM_COMMANDS < <(peers pnm "$WORK/photo.ppm")
[ -s "$WORK/photo-adobe.png" ] && PNG_COMMANDS+=("dithra, Adobe RGB profile|$DITHRA $WORK/photo-adobe.png $OUT/png-adobe.pcx")
BILEVEL_COMMANDS=("dithra|$DITHRA $WORK/bilevel.png $OUT/bilevel.pcx")
[ -x "$FLOOR_INFLATE" ] && BILEVEL_COMMANDS+=("zlib alone|$FLOOR_INFLATE $WORK/bilevel.png")

# The peers on the job dithra does, each where it reads the file: a gray
# picture of the frame's size, made one bit, written.
add_peers() {  # the array to add to, the picture, a tag for the outputs
    local -n commands=$1
    local picture=$2 tag=$3
    if "$PY" -c "from PIL import Image; Image.open('$picture').load()" 2>/dev/null; then
        commands+=("Pillow|$PY -c \"from PIL import Image; Image.open('$picture').convert('L').resize((320, 200)).convert('1').save('$OUT/pil-$tag.pcx')\"")
    fi
    if convert "$picture" -resize 320x200! -monochrome "$OUT/magick-$tag.pcx" 2>/dev/null; then
        commands+=("ImageMagick|convert $picture -resize 320x200! -monochrome $OUT/magick-$tag.pcx")
    fi
    if command -v vipsthumbnail >/dev/null && vipsthumbnail "$picture" --size 320x200 -o "$OUT/vips-$tag.png" 2>/dev/null; then
        commands+=("vipsthumbnail|vipsthumbnail $picture --size 320x200 -o $OUT/vips-$tag.png")
    fi
}
QOI_COMMANDS=()
if [ -s "$WORK/photo.qoi" ]; then
    QOI_COMMANDS=("dithra|$DITHRA $WORK/photo.qoi $OUT/qoi.pcx")
    [ -x "$FLOOR_QOI" ] && QOI_COMMANDS+=("libqoi alone|$FLOOR_QOI $WORK/photo.qoi")
    add_peers QOI_COMMANDS "$WORK/photo.qoi" qoi
fi
declare -A SMALL_PICTURES=([tga]=photo.tga [tgarle]=photo-rle.tga [pcx]=photo.pcx [pcx8]=photo8.pcx [ico]=icon.ico)
declare -A SMALL_COMMANDS
for group in "${!SMALL_PICTURES[@]}"; do
    picture=$WORK/${SMALL_PICTURES[$group]}
    [ -s "$picture" ] || continue
    commands=("dithra|$DITHRA $picture $OUT/$group.pcx" "reading the file|$BUILD/bench/floor_read $picture --sum")
    add_peers commands "$picture" "$group"
    SMALL_COMMANDS[$group]=$(printf '%s\n' "${commands[@]}")
done

# The formats held whole: dithra, the library alone, and the peers that
# read the format (ImageMagick 6 reads HEIC and AVIF through libheif, not
# JPEG XL; vips reads all three).
whole_commands() {  # picture, floor
    local picture=$1 floor=$2 stem
    stem=$(basename "$picture" | tr . -)
    echo "dithra|$DITHRA $WORK/$picture $OUT/$stem.pcx"
    [ -x "$floor" ] && echo "$(basename "$floor" | sed 's/floor_heif/libheif/; s/floor_jxl/libjxl/') alone|$floor $WORK/$picture"
    case $picture in
    *.heic | *.avif)
        command -v convert >/dev/null &&
            echo "ImageMagick|convert $WORK/$picture -resize 320x200! -monochrome $OUT/$stem-magick.pcx" ;;
    esac
    command -v vipsthumbnail >/dev/null && echo "vipsthumbnail|vipsthumbnail $WORK/$picture --size 320x200 -o $OUT/$stem-vips.png"
}
WHOLE_GROUPS=()
for entry in "heif:photo.heic:$FLOOR_HEIF" "avif:photo.avif:$FLOOR_HEIF" "jxl:photo.jxl:$FLOOR_JXL" \
    "jxl-lossless:photo-lossless.jxl:$FLOOR_JXL"; do
    IFS=: read -r group picture floor <<<"$entry"
    [ -s "$WORK/$picture" ] && WHOLE_GROUPS+=("$group:$picture:$floor")
done
# The peers on a WebP or GIF: the same job, a 320 x 200 one-bit picture.
peers_of() {  # file, output stem
    local file=$1 stem=$2
    if "$PY" -c "import PIL" 2>/dev/null; then
        echo "Pillow|$PY -c \"from PIL import Image; im = Image.open('$file'); im.convert('L').resize((320, 200)).convert('1').save('$OUT/$stem-pil.pcx')\""
    fi
    echo "ImageMagick|convert $file[0] -resize 320x200! -monochrome $OUT/$stem-magick.pcx"
    if command -v vipsthumbnail >/dev/null; then
        echo "vipsthumbnail|vipsthumbnail $file --size 320x200 -o $OUT/$stem-vips.png"
    fi
}
WEBP_COMMANDS=("dithra|$DITHRA $WORK/photo.webp $OUT/webp.pcx")
[ -x "$FLOOR_WEBP" ] && WEBP_COMMANDS+=("libwebp alone|$FLOOR_WEBP $WORK/photo.webp $WEBP_SCALED")
mapfile -t peers < <(peers_of "$WORK/photo.webp" webp)
WEBP_COMMANDS+=("${peers[@]}")
LOSSLESS_COMMANDS=("dithra|$DITHRA $WORK/photo-lossless.webp $OUT/lossless.pcx")
[ -x "$FLOOR_WEBP" ] && LOSSLESS_COMMANDS+=("libwebp alone|$FLOOR_WEBP $WORK/photo-lossless.webp")
GIF_COMMANDS=("dithra|$DITHRA $WORK/photo.gif $OUT/gif.pcx")
[ -x "$FLOOR_GIF" ] && GIF_COMMANDS+=("giflib alone|$FLOOR_GIF $WORK/photo.gif")
mapfile -t peers < <(peers_of "$WORK/photo.gif" gif)
GIF_COMMANDS+=("${peers[@]}")
INTERLACED_COMMANDS=("dithra|$DITHRA $WORK/photo-interlaced.gif $OUT/interlaced.pcx")
[ -x "$FLOOR_GIF" ] && INTERLACED_COMMANDS+=("giflib alone|$FLOOR_GIF $WORK/photo-interlaced.gif")

TIMES=$WORK/times
rm -rf "$TIMES" && mkdir -p "$TIMES"
time_group() {  # group, then "name|command" pairs
    local group=$1 round args=() entry
    shift
    for entry in "$@"; do args+=(-n "${entry%%|*}" "${entry#*|}"); done
    for round in $(seq 1 "$ROUNDS"); do
        hyperfine --style none --warmup 1 --runs "$RUNS" --ignore-failure \
            --export-json "$TIMES/$group.$round.json" "${args[@]}" >/dev/null 2>&1 ||
            note "hyperfine failed on $group, round $round"
    done
}
note "timing the JPEG ($ROUNDS rounds of $RUNS runs)"
time_group jpeg "${JPEG_COMMANDS[@]}"
note "timing the PNG"
time_group png "${PNG_COMMANDS[@]}"
note "timing the TIFF strips and tiles"
time_group tiff "${TIFF_COMMANDS[@]}"
time_group tiles "${TILES_COMMANDS[@]}"
note "timing the PPM"
time_group pnm "${PNM_COMMANDS[@]}"

note "timing the WebP files"
time_group webp "${WEBP_COMMANDS[@]}"
time_group lossless "${LOSSLESS_COMMANDS[@]}"
note "timing the GIF files"
time_group gif "${GIF_COMMANDS[@]}"
time_group interlaced "${INTERLACED_COMMANDS[@]}"
note "timing the bilevel PNG"
ROUNDS_SAVED=$ROUNDS RUNS_SAVED=$RUNS
ROUNDS=2 RUNS=2
time_group bilevel "${BILEVEL_COMMANDS[@]}"
ROUNDS=$ROUNDS_SAVED RUNS=$RUNS_SAVED
if [ "${#QOI_COMMANDS[@]}" -gt 0 ]; then
    note "timing the QOI"
    time_group qoi "${QOI_COMMANDS[@]}"
fi
for group in "${!SMALL_COMMANDS[@]}"; do
    note "timing the ${SMALL_PICTURES[$group]}"
    mapfile -t commands <<<"${SMALL_COMMANDS[$group]}"
    time_group "$group" "${commands[@]}"
done
for entry in "${WHOLE_GROUPS[@]}"; do
    IFS=: read -r group picture floor <<<"$entry"
    mapfile -t commands < <(whole_commands "$picture" "$floor")
    note "timing $picture"
    time_group "$group" "${commands[@]}"
done

# Peak RSS, the largest of three runs.
peak_rss() {  # command...
    local best=0 run kib
    for run in 1 2 3; do
        /usr/bin/time -f "%M" -o "$WORK/rss.one" "$@" >/dev/null 2>&1
        kib=$(cat "$WORK/rss.one")
        [ "$kib" -gt "$best" ] && best=$kib
    done
    echo "$best"
}
RSS=$WORK/rss.txt
: >"$RSS"
for picture in photo.jpg photo.png bilevel.png card2048x32000.bmp card8000x6000.bmp photo.tga photo-rle.tga photo.pcx photo8.pcx; do
    [ -s "$WORK/$picture" ] || continue
    /usr/bin/time -f "%M" -o "$WORK/rss.one" "$DITHRA" "$WORK/$picture" "$OUT/rss.pcx" >/dev/null 2>&1
    echo "$picture $(cat "$WORK/rss.one")" >>"$RSS"
done
# A picture held whole against the library's own least: the largest of
# three runs of each.
HELD=$WORK/rss-held.txt
: >"$HELD"
largest_rss() {
    local most=0 run kib
    for run in 1 2 3; do
        /usr/bin/time -f "%M" -o "$WORK/rss.one" "$@" >/dev/null 2>&1
        kib=$(cat "$WORK/rss.one")
        [ "$kib" -gt "$most" ] && most=$kib
    done
    echo "$most"
}
if [ -s "$WORK/photo.qoi" ] && [ -x "$FLOOR_QOI" ]; then
    echo "photo.qoi $(largest_rss "$DITHRA" "$WORK/photo.qoi" "$OUT/rss.pcx") $(largest_rss "$FLOOR_QOI" "$WORK/photo.qoi") libqoi" >>"$HELD"
fi

"$PY" - "$TIMES" "$RSS" "$WORK/formats.md" "$EIGHTHS" "$HELD" <<'PYEOF'
import glob, json, os, statistics, sys
times, rss_file, out, eighths, held_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
# Held whole: the largest of three runs of dithra and of the library's own
# decode, and the refusal beyond the memory there is.
peak_kib() {  # command...
    local most=0 run kib
    for run in 1 2 3; do
        /usr/bin/time -f "%M" -o "$WORK/rss.one" "$@" >/dev/null 2>&1
        kib=$(tail -n 1 "$WORK/rss.one")
        [ "$kib" -gt "$most" ] 2>/dev/null && most=$kib
    done
    echo "$most"
}
WHOLE_RSS=$WORK/rss-whole.txt
: >"$WHOLE_RSS"
if [ -s "$WORK/big.heic" ] && [ -x "$FLOOR_HEIF" ]; then
    echo "big.heic $(peak_kib "$DITHRA" "$WORK/big.heic" "$OUT/rss.pcx") $(peak_kib "$FLOOR_HEIF" "$WORK/big.heic") libheif" >>"$WHOLE_RSS"
fi
if [ -s "$WORK/photo.avif" ] && [ -x "$FLOOR_HEIF" ]; then
    echo "photo.avif $(peak_kib "$DITHRA" "$WORK/photo.avif" "$OUT/rss.pcx") $(peak_kib "$FLOOR_HEIF" "$WORK/photo.avif") libheif" >>"$WHOLE_RSS"
fi
for picture in photo.jxl photo-lossless.jxl; do
    [ -s "$WORK/$picture" ] && [ -x "$FLOOR_JXL" ] &&
        echo "$picture $(peak_kib "$DITHRA" "$WORK/$picture" "$OUT/rss.pcx") $(peak_kib "$FLOOR_JXL" "$WORK/$picture") libjxl" >>"$WHOLE_RSS"
done
echo "big-progressive.jpg $(peak_kib "$DITHRA" "$WORK/big-progressive.jpg" "$OUT/rss.pcx")" \
    "$(peak_kib djpeg -scale "$BIG_EIGHTHS/8" -outfile /dev/null "$WORK/big-progressive.jpg") djpeg_-scale_$BIG_EIGHTHS/8" >>"$WHOLE_RSS"
REFUSAL=$WORK/refusal.txt
: >"$REFUSAL"
if [ -s "$WORK/big.heic" ]; then
    # Half of what the 48-megapixel picture needs, as an address-space limit.
    (ulimit -v 150000; "$DITHRA" "$WORK/big.heic" "$OUT/refused.pcx"; echo "exit code $?") 2>&1 | tr -d '\r\a' |
        grep -v "^BMP\|Convert" >"$REFUSAL"
fi

"$PY" - "$TIMES" "$RSS" "$WORK/formats.md" "$EIGHTHS" "$WHOLE_RSS" "$REFUSAL" <<'PYEOF'
import glob, json, os, statistics, sys
times, rss_file, out, eighths = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
whole_file, refusal_file = sys.argv[5], sys.argv[6]
for picture in photo.jpg photo.png bilevel.png photo-lzw.tif photo-tiles.tif photo.ppm card2048x32000.bmp \
    card8000x6000.bmp; do
    /usr/bin/time -f "%M" -o "$WORK/rss.one" "$DITHRA" "$WORK/$picture" "$OUT/rss.pcx" >/dev/null 2>&1
    echo "$picture $(cat "$WORK/rss.one")" >>"$RSS"
done
# A strip libtiff holds whole: dithra against the library alone.
HELD=$WORK/held.txt
: >"$HELD"
if [ -x "$FLOOR_TIFF" ]; then
    /usr/bin/time -f "%M" -o "$WORK/rss.one" "$DITHRA" "$WORK/photo-one-strip.tif" "$OUT/rss.pcx" >/dev/null 2>&1
    echo "dithra $(cat "$WORK/rss.one")" >>"$HELD"
    /usr/bin/time -f "%M" -o "$WORK/rss.one" "$FLOOR_TIFF" "$WORK/photo-one-strip.tif" >/dev/null 2>&1
    echo "libtiff $(cat "$WORK/rss.one")" >>"$HELD"
fi

"$PY" - "$TIMES" "$RSS" "$WORK/formats.md" "$EIGHTHS" "$HELD" <<'PYEOF'
import glob, json, os, statistics, sys
times, rss_file, out, eighths, held_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
for picture in photo.jpg photo.png bilevel.png card2048x32000.bmp card8000x6000.bmp photo.webp large.webp photo.gif \
    large.gif; do
    echo "$picture $(peak_rss "$DITHRA" "$WORK/$picture" "$OUT/rss.pcx")" >>"$RSS"
done
# Held whole: dithra against the library's own minimum for the same decode
# (for the interlaced GIF, giflib's lines and the frame's indices in display
# order, one byte a pixel, which giflib alone does not keep).
WHOLE=$WORK/whole.txt
: >"$WHOLE"
if [ -x "$FLOOR_WEBP" ]; then
    echo "photo-lossless.webp $(peak_rss "$DITHRA" "$WORK/photo-lossless.webp" "$OUT/rss.pcx")" \
        "$(peak_rss "$FLOOR_WEBP" "$WORK/photo-lossless.webp") 0" >>"$WHOLE"
fi
if [ -x "$FLOOR_GIF" ]; then
    echo "photo-interlaced.gif $(peak_rss "$DITHRA" "$WORK/photo-interlaced.gif" "$OUT/rss.pcx")" \
        "$(peak_rss "$FLOOR_GIF" "$WORK/photo-interlaced.gif") $((4000 * 3000 / 1024))" >>"$WHOLE"
fi

"$PY" - "$TIMES" "$RSS" "$WORK/formats.md" "$EIGHTHS" "$WHOLE" <<'PYEOF'
import glob, json, os, statistics, sys
times, rss_file, out, eighths, whole_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
runs = {}
for name in glob.glob(os.path.join(times, "*.json")):
    group = os.path.basename(name).split(".")[0]
    with open(name) as f:
        for result in json.load(f)["results"]:
            runs.setdefault((group, result["command"]), []).extend(result["times"])
median = {key: statistics.median(ts) * 1000 for key, ts in runs.items()}
lines = ["| input | command | median ms | min-max ms | runs |", "|---|---|---|---|---|"]
for (group, command), ts in sorted(runs.items()):
    lines.append(f"| {group} | {command} | {median[(group, command)]:.1f} | "
                 f"{min(ts) * 1000:.1f}-{max(ts) * 1000:.1f} | {len(ts)} |")
lines += ["", "| target | ratio | limit | result |", "|---|---|---|---|"]
def target(label, a, b, limit):
    if a not in median or b not in median:
        lines.append(f"| {label} | - | {limit} | not measured |")
        return
    r = median[a] / median[b]
    lines.append(f"| {label} | {r:.2f} | {limit} | {'met' if r <= limit else 'MISSED'} |")
d = ("jpeg", "dithra")
target(f"JPEG: dithra / djpeg -scale {eighths}/8", d, ("jpeg", f"djpeg -scale {eighths}/8"), 1.5)
for peer in ("Pillow draft()", "ImageMagick -define jpeg:size=", "vipsthumbnail"):
    target(f"JPEG: dithra / {peer}", d, ("jpeg", peer), 1.0)
target("PNG: dithra / libspng alone", ("png", "dithra"), ("png", "libspng alone"), 1.3)
target("TIFF strips: dithra / libtiff alone", ("tiff", "dithra"), ("tiff", "libtiff alone"), 1.3)
target("TIFF tiles: dithra / libtiff alone", ("tiles", "dithra"), ("tiles", "libtiff alone"), 1.3)
for peer in ("Pillow", "ImageMagick", "vipsthumbnail"):
    target(f"TIFF: dithra / {peer}", ("tiff", "dithra"), ("tiff", peer), 1.0)
target("PPM: dithra / reading the file", ("pnm", "dithra"), ("pnm", "reading the file"), 1.3)
target("PPM: dithra / reading and summing the file", ("pnm", "dithra"), ("pnm", "reading and summing the file"), 1.3)
for peer in ("Pillow", "ImageMagick", "vipsthumbnail"):
    target(f"PPM: dithra / {peer}", ("pnm", "dithra"), ("pnm", peer), 1.0)
target("WEBP lossy: dithra / libwebp alone at 320 x 240", ("webp", "dithra"), ("webp", "libwebp alone"), 1.3)
target("WEBP lossless: dithra / libwebp alone", ("lossless", "dithra"), ("lossless", "libwebp alone"), 1.3)
target("GIF: dithra / giflib alone", ("gif", "dithra"), ("gif", "giflib alone"), 1.3)
target("GIF interlaced: dithra / giflib alone", ("interlaced", "dithra"), ("interlaced", "giflib alone"), 1.3)
for group, label in (("webp", "WEBP lossy"), ("gif", "GIF")):
    for peer in ("Pillow", "ImageMagick", "vipsthumbnail"):
        target(f"{label}: dithra / {peer}", (group, "dithra"), (group, peer), 1.0)
# The colour stage is measured, not held to a ratio: its cost is Little
# CMS's per pixel, a call per line.
if ("png", "dithra, Adobe RGB profile") in median and ("png", "dithra") in median:
    with_profile, without = median[("png", "dithra, Adobe RGB profile")], median[("png", "dithra")]
    lines.append(f"| PNG: the colour stage, dithra with a profile / without | {with_profile / without:.2f} | - | measured |")
    lines.append(f"| the colour stage per line of 4000 pixels | {(with_profile - without) / 3000 * 1000:.1f} us | - | measured |")
target("bilevel 65535 x 65535 PNG: dithra / zlib alone", ("bilevel", "dithra"), ("bilevel", "zlib alone"), 3.0)
target("QOI: dithra / libqoi alone", ("qoi", "dithra"), ("qoi", "libqoi alone"), 1.3)
for group, label in (("qoi", "QOI"), ("tga", "TGA"), ("tgarle", "TGA run-length"), ("pcx", "PCX 24-bit"),
                     ("pcx8", "PCX 8-bit"), ("ico", "ICO 256 x 256")):
    for peer in ("Pillow", "ImageMagick", "vipsthumbnail"):
        if (group, peer) in median:
            target(f"{label}: dithra / {peer}", (group, "dithra"), (group, peer), 1.0)
for group, library in (("heif", "libheif"), ("avif", "libheif"), ("jxl", "libjxl"), ("jxl-lossless", "libjxl")):
    d = (group, "dithra")
    target(f"{group}: dithra / {library} alone", d, (group, f"{library} alone"), 1.3)
    for peer in ("ImageMagick", "vipsthumbnail"):
        if (group, peer) in median:
            target(f"{group}: dithra / {peer}", d, (group, peer), 1.0)
lines += ["", "| streamed input | peak RSS MiB | limit | result |", "|---|---|---|---|"]
with open(rss_file) as f:
    for line in f:
        name, kib = line.split()
        mib = int(kib) / 1024
        lines.append(f"| {name} | {mib:.1f} | 8 | {'met' if mib <= 8 else 'MISSED'} |")
lines += ["", "| held whole | dithra peak RSS MiB | library alone MiB | ratio | limit | result |",
          "|---|---|---|---|---|---|"]
with open(held_file) as f:
    for line in f:
        name, ours, theirs, library = line.split()
        r = int(ours) / int(theirs)
        lines.append(f"| {name} ({library}) | {int(ours) / 1024:.1f} | {int(theirs) / 1024:.1f} | {r:.2f} | 1.3 | "
                     f"{'met' if r <= 1.3 else 'MISSED'} |")
with open(whole_file) as f:
    for line in f:
        name, ours, floor, label = line.split()
        ratio = int(ours) / int(floor)
        lines.append(f"| {name} | {int(ours) / 1024:.1f} | {int(floor) / 1024:.1f} ({label.replace('_', ' ')}) | "
                     f"{ratio:.2f} | 1.3 | {'met' if ratio <= 1.3 else 'MISSED'} |")
with open(refusal_file) as f:
    refusal = " ".join(f.read().split())
if refusal:
    lines += ["", f"big.heic under `ulimit -v 150000`: `{refusal}`"]
held = {}
with open(held_file) as f:
    for line in f:
        who, kib = line.split()
        held[who] = int(kib) / 1024
if len(held) == 2:
    r = held["dithra"] / held["libtiff"]
    lines += ["", "| held whole | dithra MiB | library alone MiB | ratio | limit | result |", "|---|---|---|---|---|---|",
              f"| TIFF of one LZW strip | {held['dithra']:.1f} | {held['libtiff']:.1f} | {r:.2f} | 1.3 | "
              f"{'met' if r <= 1.3 else 'MISSED'} |"]
lines += ["", "| input held whole | dithra peak RSS MiB | library's minimum MiB | ratio | limit | result |",
          "|---|---|---|---|---|---|"]
with open(whole_file) as f:
    for line in f:
        name, ours, floor, extra = line.split()
        minimum = (int(floor) + int(extra)) / 1024
        ratio = int(ours) / 1024 / minimum
        lines.append(f"| {name} | {int(ours) / 1024:.1f} | {minimum:.1f} | {ratio:.2f} | 1.3 | "
                     f"{'met' if ratio <= 1.3 else 'MISSED'} |")
text = "\n".join(lines) + "\n"
with open(out, "w") as f:
    f.write(text)
print(text)
PYEOF
note "table in $WORK/formats.md"

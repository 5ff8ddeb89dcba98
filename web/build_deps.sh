#!/usr/bin/env bash
# The picture libraries of the page, compiled to WebAssembly from Debian's
# own source packages, the same versions (and Debian's patches) as the
# native build links, so the page decodes exactly as the command line does.
# One recipe per library, shared with dithra.exe's build:
# tools/picture_libraries.sh.
#
#   web/build_deps.sh [CACHE] [LIBRARY...]   (CACHE defaults to build/web-deps)
#
# Leaves a static prefix in CACHE/prefix (include/, lib/, lib/pkgconfig/,
# lib/cmake/) for the "web" preset: by default every library dithra reads
# through (the page's small module links zlib, libspng and libjpeg-turbo,
# its full one all). Each library is built once; a second run finds its
# stamp and does nothing. The sources are unpacked in build/picture-sources
# (or PICTURE_SOURCES). Fetching them needs root (a deb-src entry is added
# beside the machine's own deb entries) and dpkg-dev; building needs Debian's
# emscripten, cmake, ninja and meson.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$repo/build/web-deps}
[ "$#" -eq 0 ] || shift
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

for tool in emcc emcmake emconfigure emmake cmake ninja meson; do
    if ! command -v "$tool" >/dev/null; then
        echo "build_deps: $tool not found (apt-get install emscripten cmake ninja-build meson)" >&2
        exit 1
    fi
done

PICTURE_TOOLCHAIN=web
PICTURE_PREFIX=$cache/prefix
PICTURE_BUILD=$cache/build
PICTURE_SOURCES=${PICTURE_SOURCES:-$repo/build/picture-sources}
source "$repo/tools/picture_libraries.sh"

libraries=("$@")
[ "${#libraries[@]}" -gt 0 ] || libraries=(libspng libjpeg-turbo libwebp giflib tiff lcms2 qoi libheif jpeg-xl)
build_picture_libraries "${libraries[@]}"
for library in $(picture_closure "${libraries[@]}"); do
    echo "build_deps: $(cat "$PICTURE_PREFIX/.$library.stamp") in $PICTURE_PREFIX"
done

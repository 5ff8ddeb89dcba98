#!/usr/bin/env bash
# Cross-builds the decoders of dithra.exe as static libraries for 64-bit
# Windows from Debian's own source packages (tools/picture_libraries.sh has
# one recipe per library, shared with the page's build), so that the Windows
# program decodes with the same library versions and patches as the Debian
# one. zlib comes from Debian's libz-mingw-w64-dev.
#
#   tools/windows_decoders.sh [PREFIX] [LIBRARY...]
#
# PREFIX defaults to build/windows-deps/prefix, where the windows preset's
# toolchain file looks for them; the libraries default to every one dithra
# reads through. A library built before (its stamp is in PREFIX) is not
# built again. Needs apt-get source (deb-src entries are derived from the
# machine's own Debian entries when there are none, which takes root;
# tools/debian_sources.sh), dpkg-dev, cmake, ninja, meson and mingw-w64;
# nasm, when present, gives libjpeg-turbo and dav1d their x86 assembly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PICTURE_TOOLCHAIN=windows
PICTURE_PREFIX=${1:-$root/build/windows-deps/prefix}
[ "$#" -eq 0 ] || shift
PICTURE_BUILD=${PICTURE_BUILD:-$root/build/windows-deps/build}
PICTURE_SOURCES=${PICTURE_SOURCES:-$root/build/picture-sources}
source "$root/tools/picture_libraries.sh"

libraries=("$@")
[ "${#libraries[@]}" -gt 0 ] || libraries=(libspng libjpeg-turbo libwebp giflib tiff lcms2 qoi libheif jpeg-xl)
build_picture_libraries "${libraries[@]}"
echo "windows decoders in $PICTURE_PREFIX"

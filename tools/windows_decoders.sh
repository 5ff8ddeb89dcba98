#!/usr/bin/env bash
# Cross-builds the decoders of dithra.exe, libspng and libjpeg-turbo, as
# static libraries for 64-bit Windows from Debian's own source packages, so
# that the Windows program decodes with the same library versions as the
# Debian one. zlib comes from Debian's libz-mingw-w64-dev.
#
#   tools/windows_decoders.sh [PREFIX]
#
# PREFIX defaults to build/windows-deps/prefix, where the windows preset's
# toolchain file looks for them. Needs apt-get source (deb-src entries are
# derived from the machine's own Debian entries when there are none, which
# takes root; tools/debian_sources.sh), dpkg-dev, cmake, ninja and mingw-w64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build/windows-deps/prefix}
work=$root/build/windows-deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$work/src" "$prefix"
cd "$work/src"

source "$root/tools/debian_sources.sh"
if ! apt-cache showsrc libspng 2>/dev/null | grep -q '^Package:'; then
    write_source_entries
    apt-get update -qq
fi
ls -d libspng-*/ >/dev/null 2>&1 || apt-get source -qq libspng
ls -d libjpeg-turbo-*/ >/dev/null 2>&1 || apt-get source -qq libjpeg-turbo

common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")
# Without nasm libjpeg-turbo builds its C code paths, which give the same
# pixels as its SIMD ones.
simd=OFF
command -v nasm >/dev/null && simd=ON
cmake -S libjpeg-turbo-*/ -B build-jpeg "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD="$simd" >/dev/null
cmake --build build-jpeg --target install >/dev/null
# libspng 0.7.3 builds its static library only beside the shared one;
# dithra links the static one (libspng_static.a).
cmake -S libspng-*/ -B build-spng "${common[@]}" -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF \
    -DENABLE_OPT=ON >/dev/null
cmake --build build-spng --target install >/dev/null
echo "windows decoders in $prefix"
